#include "web/FigmaPrototypeThumbnailLoader.h"

#include <algorithm>
#include <utility>

#include "core/Scheduler.h"
#include "web/FigmaEmbedURL.h"
#include "web/OffscreenRenderWindow.h"
#include "web/SharedFallbackPresentationImage.h"
#include "web/SocialImageDiscovery.h"
#include "web/VelraNoSafeAreaWebView.h"
#include "web/WebNetworkSessions.h"
#include "web/WebRequestDefaults.h"

namespace velra {

namespace {

// The render page: a preview web view on the shared Figma data store, in an offscreen renderer at
// one pixel a point (nothing of it is ever snapshotted).
class FigmaThumbnailWebPage final : public FigmaThumbnailPage {
public:
    explicit FigmaThumbnailWebPage(FigmaPrototypeThumbnailLoader& loader) : delegate_(std::make_shared<Delegate>(loader)) {
        VelraNoSafeAreaWebView::Configuration configuration;
        configuration.networkSession = sharedFigmaWebsiteDataStore();
        configuration.preview = true;
        auto view = std::make_unique<VelraNoSafeAreaWebView>(configuration);
        view->setCustomUserAgent(kVelraUserAgent);
        view->setNavigationDelegate(delegate_);
        renderer_ = std::make_unique<OffscreenRenderer>(std::move(view), FigmaPrototypeThumbnailLoader::kRenderSize);
    }
    ~FigmaThumbnailWebPage() override {
        // Stopping the view on its way out may report a failure: not to a loader that is going.
        renderer_->webView().clearDelegates();
    }

    void putIntoService(Size size) override { renderer_->putIntoService(size, 1.0); }
    void load(const Url& url, double timeout) override {
        renderer_->webView().loadRequest(url.string(), timeout, {{"Accept", "text/html,application/xhtml+xml"}});
    }
    void runThumbnailLookup(std::function<void(std::optional<std::string>)> done) override {
        renderer_->webView().evaluateJavaScript(
            thumbnailLookupScript,
            [done = std::move(done)](std::optional<ScriptValue> value) {
                if (value && value->kind == ScriptValue::Kind::string)
                    done(std::move(value->string));
                else
                    done(std::nullopt);
            },
            VelraNoSafeAreaWebView::ScriptWorld::page);
    }
    bool isRendererActive() const override { return renderer_->isRendererActive(); }
    void retire() override { renderer_->retire(); }

private:
    struct Delegate final : WebNavigationDelegate {
        explicit Delegate(FigmaPrototypeThumbnailLoader& l) : loader(l) {}
        void webViewDidCommitNavigation(VelraNoSafeAreaWebView&) override { loader.didCommitNavigation(); }
        void webViewDidFinishNavigation(VelraNoSafeAreaWebView&) override { loader.didFinishNavigation(); }
        void webViewDidFailNavigation(VelraNoSafeAreaWebView&, bool) override { loader.didFailNavigation(); }
        void webViewWebContentProcessDidTerminate(VelraNoSafeAreaWebView&) override {
            loader.didTerminateWebContent();
        }
        NavigationDecision webViewDecidePolicy(VelraNoSafeAreaWebView&, const NavigationRequest& request) override {
            return loader.decidePolicy(request);
        }
        FigmaPrototypeThumbnailLoader& loader;
    };

    std::shared_ptr<Delegate> delegate_;
    std::unique_ptr<OffscreenRenderer> renderer_;
};

}  // namespace

FigmaPrototypeThumbnailLoader::FigmaPrototypeThumbnailLoader()
    : FigmaPrototypeThumbnailLoader(HttpClient::shared(), [](FigmaPrototypeThumbnailLoader& loader) {
          return std::make_unique<FigmaThumbnailWebPage>(loader);
      }) {}

FigmaPrototypeThumbnailLoader::FigmaPrototypeThumbnailLoader(HttpClient& client, const PageFactory& makePage)
    : client_(client), page_(makePage(*this)) {}

FigmaPrototypeThumbnailLoader::~FigmaPrototypeThumbnailLoader() {
    // Answers nobody waits for are not downloaded to the end.
    cancelRequests();
}

void FigmaPrototypeThumbnailLoader::later(double delay, int generation, std::function<void()> step) {
    Scheduler::main().post(delay, [alive = lifetime_.token(), this, generation, step = std::move(step)] {
        if (alive && isCurrent(generation)) step();
    });
}

void FigmaPrototypeThumbnailLoader::load(const Url& url, ThumbnailCallback onThumbnail) {
    if (!isCancelled_ && currentSourceURL_ == url) {
        onThumbnail_ = std::move(onThumbnail);
        isPageTransitionComplete_ = false;
        // What the load already handed to the earlier callback goes to this one too at the end of
        // the transition: the fallback photo is not cached, so the caller has no other way to it,
        // and a load that has answered may have nothing more to give.
        pendingThumbnail_ = latestThumbnail_;
        return;
    }
    cancel();
    isCancelled_ = false;
    isThumbnailLoading = true;
    isPageTransitionComplete_ = false;
    thumbnailResolved_ = false;
    metadataLookupFinished_ = false;
    documentLookupFinished_ = false;
    documentLookupMayFinish_ = false;
    systemLinkLookupFinished_ = false;
    pendingOriginalImages_ = 0;
    const int generation = ++renderGeneration_;
    currentSourceURL_ = url;
    onThumbnail_ = std::move(onThumbnail);

    if (ImageRef cached = cachedThumbnail(url)) {
        thumbnailResolved_ = true;
        isThumbnailLoading = false;
        pendingThumbnail_ = latestThumbnail_ = cached;
        return;
    }
    if (!mayLoadFigmaPrototypeLink(url)) {
        // Only prototype links are fetched or rendered: a link that is none has no thumbnail of its
        // own, and the fallback photo stands in as for any other.
        metadataLookupFinished_ = documentLookupFinished_ = systemLinkLookupFinished_ = true;
        startFallbackTask(generation);
        return;
    }
    fetchPrototypeMetadata(url);
    fetchLinkMetadata(url);
    startFallbackTask(generation);
    later(kRenderStartDelay, generation, [this, url, generation] {
        if (!thumbnailResolved_) startThumbnailRender(url, generation);
    });
}

void FigmaPrototypeThumbnailLoader::preloadIfNeeded(const Url& url) {
    if (currentSourceURL_ == url || cachedThumbnails_.contains(url.string())) return;
    load(url, [](ImageRef) {});
}

ImageRef FigmaPrototypeThumbnailLoader::cachedThumbnail(const Url& url) const {
    auto it = cachedThumbnails_.find(url.string());
    return it == cachedThumbnails_.end() ? nullptr : it->second;
}

void FigmaPrototypeThumbnailLoader::fetchPrototypeMetadata(const Url& url) {
    const int generation = renderGeneration_;
    metadataRequest_ = fetchPageImageURL(client_, url, PageImageScan::metaTagsThenEmbeddedJSON,
                                         [alive = lifetime_.token(), this, generation](PageImageLookup lookup) {
                                             if (!alive || !isCurrent(generation)) return;
                                             if (lookup.imageURL) requestThumbnailImage(*lookup.imageURL, lookup.baseURL);
                                             metadataLookupFinished_ = true;
                                             sourceDidAnswer();
                                         });
}

void FigmaPrototypeThumbnailLoader::fetchLinkMetadata(const Url& url) {
    const int generation = renderGeneration_;
    linkMetadataRequest_ =
        fetchLinkPreviewImage(client_, url, [alive = lifetime_.token(), this, generation, url](ImageRef image) {
            if (!alive || !isCurrent(generation)) return;
            systemLinkLookupFinished_ = true;
            // Resolving hands the image over last: its callback may already have started another load.
            if (image && !thumbnailResolved_)
                resolveThumbnail(std::move(image), url);
            else
                sourceDidAnswer();
        });
}

void FigmaPrototypeThumbnailLoader::startFallbackTask(int generation) { fallbackTask_ = runFallbackTask(generation); }

Task FigmaPrototypeThumbnailLoader::runFallbackTask(int generation) {
    const Lifetime::Token alive = lifetime_.token();
    auto stillWanted = [&] {
        return alive && !Task::currentIsCancelled() && isCurrent(generation) && !thumbnailResolved_;
    };
    auto nothingMoreToCome = [&] { return allSourcesAnswered() && pendingOriginalImages_ < 1; };
    for (;;) {
        co_await sleepFor(kFallbackCheckInterval);  // cut short by cancellation: checked just below
        if (!stillWanted()) co_return;
        if (!nothingMoreToCome()) continue;
        ImageRef image = co_await sharedFallbackPresentationImage();
        if (!stillWanted()) co_return;
        // A source may have started an image request while the photo was on its way.
        if (!nothingMoreToCome()) continue;
        // Without the photo nothing more can come either: the load is over, not loading for ever.
        isThumbnailLoading = false;
        if (image) handOver(std::move(image));
        co_return;
    }
}

void FigmaPrototypeThumbnailLoader::startThumbnailRender(const Url& url, int generation) {
    page_->putIntoService(kRenderSize);
    page_->load(url, kRenderTimeout);
    later(kFirstLookupDelay, generation, [this, generation] {
        if (!thumbnailResolved_) lookUpDocumentThumbnail(generation);
    });
    // A page that never stops loading would hold the fallback photo back for ever and keep the
    // renderer in service, its page growing all the while: by now the page has had its chance,
    // and the render ends whatever the other sources are doing.
    later(kRenderTimeout, generation, [this] {
        if (page_->isRendererActive()) page_->retire();
        if (documentLookupFinished_) return;
        documentLookupFinished_ = true;
        sourceDidAnswer();
    });
}

void FigmaPrototypeThumbnailLoader::lookUpDocumentThumbnail(int generation) {
    if (isCancelled_ || thumbnailResolved_ || committedGeneration_ != generation || generation != renderGeneration_ ||
        !page_->isRendererActive())
        return;
    page_->runThumbnailLookup([alive = lifetime_.token(), this, generation](std::optional<std::string> answer) {
        if (!alive) return;
        later(0, generation, [this, answer = std::move(answer)] {
            if (documentLookupMayFinish_) documentLookupFinished_ = true;
            if (!thumbnailResolved_ && answer && currentSourceURL_)
                if (auto imageURL = Url::parse(*answer)) requestThumbnailImage(*imageURL, *currentSourceURL_);
            sourceDidAnswer();
        });
    });
}

void FigmaPrototypeThumbnailLoader::requestThumbnailImage(const Url& imageURL, const Url& pageURL) {
    if (isCancelled_ || thumbnailResolved_ || !currentSourceURL_) return;
    const int generation = renderGeneration_;
    ++pendingOriginalImages_;
    thumbnailRequests_.push_back(fetchSocialImage(
        client_, imageURL, pageURL,
        [alive = lifetime_.token(), this, generation, sourceURL = *currentSourceURL_](ImageRef image) {
            if (!alive || !isCurrent(generation)) return;
            pendingOriginalImages_ = std::max(pendingOriginalImages_ - 1, 0);
            if (!thumbnailResolved_ && image) resolveThumbnail(std::move(image), sourceURL);
        }));
}

void FigmaPrototypeThumbnailLoader::resolveThumbnail(ImageRef image, const Url& sourceURL) {
    thumbnailResolved_ = true;
    isThumbnailLoading = false;
    // The first image wins: the other sources stop.
    cancelRequests();
    page_->retire();
    if (cachedThumbnails_.size() >= kMaxCachedThumbnails && !cachedThumbnails_.contains(sourceURL.string()))
        cachedThumbnails_.clear();
    cachedThumbnails_[sourceURL.string()] = image;
    handOver(std::move(image));
}

// The renderer serves the page script alone: once every source has answered it has nothing more
// to do, and a live page nobody looks at would run on until the next load.
void FigmaPrototypeThumbnailLoader::sourceDidAnswer() {
    if (allSourcesAnswered() && page_->isRendererActive()) page_->retire();
}

// Last in every path that calls it: the callback may start another load or cancel this one.
void FigmaPrototypeThumbnailLoader::handOver(ImageRef image) {
    latestThumbnail_ = image;
    if (!isPageTransitionComplete_) {
        pendingThumbnail_ = std::move(image);
        return;
    }
    if (auto callback = onThumbnail_) callback(std::move(image));
}

void FigmaPrototypeThumbnailLoader::pageTransitionDidComplete() {
    if (isCancelled_ || isPageTransitionComplete_) return;
    isPageTransitionComplete_ = true;
    if (!pendingThumbnail_) return;
    ImageRef image = std::move(pendingThumbnail_);
    pendingThumbnail_ = nullptr;
    isThumbnailLoading = false;
    if (auto callback = onThumbnail_) callback(std::move(image));
}

void FigmaPrototypeThumbnailLoader::cancelRequests() {
    metadataRequest_.cancel();
    linkMetadataRequest_.cancel();
    for (auto& request : thumbnailRequests_) request.cancel();
    thumbnailRequests_.clear();
}

void FigmaPrototypeThumbnailLoader::cancel() {
    {
        // Dropped, not only cancelled: the task's frame ends here.
        Task dropped = std::move(fallbackTask_);
    }
    isCancelled_ = true;
    committedGeneration_.reset();
    ++renderGeneration_;
    cancelRequests();
    metadataRequest_ = {};
    linkMetadataRequest_ = {};
    pendingThumbnail_ = nullptr;
    latestThumbnail_ = nullptr;
    currentSourceURL_.reset();
    onThumbnail_ = nullptr;
    isPageTransitionComplete_ = false;
    thumbnailResolved_ = false;
    isThumbnailLoading = false;
    page_->retire();
}

void FigmaPrototypeThumbnailLoader::didCommitNavigation() {
    // The render page has no other navigation of ours while it is in service.
    if (!isCancelled_ && page_->isRendererActive()) committedGeneration_ = renderGeneration_;
}

void FigmaPrototypeThumbnailLoader::didFinishNavigation() {
    if (isCancelled_ || !page_->isRendererActive() || committedGeneration_ != renderGeneration_) return;
    const int generation = renderGeneration_;
    lookUpDocumentThumbnail(generation);
    later(kFinalLookupDelay, generation, [this, generation] {
        if (thumbnailResolved_) return;
        documentLookupMayFinish_ = true;
        lookUpDocumentThumbnail(generation);
    });
}

void FigmaPrototypeThumbnailLoader::didFailNavigation() {
    if (isCancelled_ || !page_->isRendererActive()) return;
    documentLookupFinished_ = true;
    sourceDidAnswer();
}

// The page died with its process: as a failed load, and nothing more can be read from it.
void FigmaPrototypeThumbnailLoader::didTerminateWebContent() {
    if (isCancelled_ || !page_->isRendererActive()) return;
    page_->retire();
    if (documentLookupFinished_) return;
    documentLookupFinished_ = true;
    sourceDidAnswer();
}

NavigationDecision FigmaPrototypeThumbnailLoader::decidePolicy(const NavigationRequest& request) const {
    return decideNavigationPolicy(request, NavigationPolicyOptions{.mayOpenExternally = false});
}

}  // namespace velra
