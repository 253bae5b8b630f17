#include "web/URLPresentationPreviewLoader.h"

#include <algorithm>
#include <utility>

#include "core/Scheduler.h"
#include "web/AdultSiteGuard.h"
#include "web/OffscreenWebsitePreviewPage.h"
#include "web/SharedFallbackPresentationImage.h"
#include "web/SocialImageDiscovery.h"
#include "web/WebsitePreviewPageScripts.h"

namespace velra {

namespace {

// A completion that acts only the first time it is called: a page or client that answered twice
// must not take a second snapshot attempt or count a request down twice.
template <class... Args>
std::function<void(Args...)> once(std::function<void(Args...)> fn) {
    auto called = std::make_shared<bool>(false);
    return [called, fn = std::move(fn)](Args... args) {
        if (std::exchange(*called, true)) return;
        fn(std::move(args)...);
    };
}

}  // namespace

URLPresentationPreviewLoader::URLPresentationPreviewLoader()
    : URLPresentationPreviewLoader(OffscreenWebsitePreviewPage::make(), HttpClient::shared()) {}

URLPresentationPreviewLoader::URLPresentationPreviewLoader(std::shared_ptr<WebsitePreviewPage> page, HttpClient& client)
    : page_(std::move(page)), client_(client) {
    page_->setEvents(this);
}

URLPresentationPreviewLoader::~URLPresentationPreviewLoader() {
    page_->setEvents(nullptr);
    // Requests in flight would answer into nothing; they need not go on.
    metadataRequest_.cancel();
    for (auto& request : socialImageRequests_) request.cancel();
}

void URLPresentationPreviewLoader::after(double delay, int generation, std::function<void()> step) {
    Scheduler::main().post(delay, [alive = lifetime_.token(), this, generation, step = std::move(step)] {
        if (alive && isCurrent(generation)) step();
    });
}

// ---- Interface ----

void URLPresentationPreviewLoader::load(const Url& url, std::optional<Url> renderURL, ImageHandler onSocialImage,
                                        ImageHandler onWebsiteSnapshot) {
    cancel();

    isCancelled_ = false;
    isPageTransitionComplete_ = false;
    isWebsiteSnapshotInFlight_ = false;
    websitePaintSettled_ = false;
    snapshotPreparationStarted_ = false;
    snapshotPreparationQueued_ = false;
    socialImageResolved_ = false;
    metadataLookupFinished_ = false;
    documentLookupFinished_ = false;
    rendererRetirementRequested_ = false;
    deliveredWebsiteSnapshot_ = false;
    snapshotStandsIn_ = false;
    lastDeliveredSnapshot_ = nullptr;
    renderDeadlinePassed_ = false;
    snapshotAttempt_ = 0;
    pendingOriginalImages_ = 0;
    latestSocialImage_ = nullptr;
    provisionalWebsiteSnapshot_ = nullptr;
    const int generation = ++renderGeneration_;
    currentURL_ = url;

    if (cachedSnapshotURL_ == url && cachedWebsiteSnapshot_) {
        pendingWebsiteSnapshot_ = cachedWebsiteSnapshot_;
        isWebsiteLoading = false;
        hasWebsiteContent = true;
    } else {
        isWebsiteLoading = true;
        hasWebsiteContent = false;
    }
    addressNotFound.setIfChanged(false);
    isSocialImageLoading.setIfChanged(!cachedPreview(url));
    if (!isCurrent(generation)) return;  // an observer of the flags moved on

    onSocialImage_ = std::move(onSocialImage);
    onWebsiteSnapshot_ = std::move(onWebsiteSnapshot);

    // Both cached: nothing to fetch or render. The home took the social image from cachedPreview;
    // the snapshot goes out at the end of the page transition.
    if (auto cached = cachedPreview(url)) {
        socialImageResolved_ = true;
        latestSocialImage_ = cached->socialImage;
        return;
    }

    fetchPageMetadata(url);
    startFallbackTask(generation);
    page_->putIntoService();
    currentNavigation_ = page_->loadRequest(renderURL.value_or(url));
    after(kFirstSnapshotDelay, generation, [this, generation] {
        if (!isPageTransitionComplete_) return;
        startSnapshotPreparation(generation);
        if (isCurrent(generation)) lookUpDocumentSocialImage(generation);
    });
    after(kRenderRequestTimeout, generation, [this, generation] { renderDeadlinePassed(generation); });
}

std::optional<URLPresentationPreviewLoader::CachedPreview> URLPresentationPreviewLoader::cachedPreview(
    const Url& url) const {
    if (cachedSnapshotURL_ != url || !cachedSocialImage_ || !cachedWebsiteSnapshot_) return std::nullopt;
    return CachedPreview{cachedSocialImage_, cachedWebsiteSnapshot_};
}

void URLPresentationPreviewLoader::pageTransitionDidComplete() {
    if (isCancelled_ || isPageTransitionComplete_) return;
    isPageTransitionComplete_ = true;
    const int generation = renderGeneration_;
    if (ImageRef held = std::exchange(pendingSocialImage_, nullptr)) {
        deliverSocialImage(held);
        if (!isCurrent(generation)) return;
    }
    deliverPendingWebsiteSnapshot();
    if (!isCurrent(generation) || !page_->isRendererActive()) return;
    lookUpDocumentSocialImage(generation);
    startSnapshotPreparation(generation);
    scheduleSnapshotChecks(generation);
}

void URLPresentationPreviewLoader::cancel() {
    natureFallbackTask_.cancel();
    { Task dropped = std::move(natureFallbackTask_); }

    isCancelled_ = true;
    currentNavigation_.reset();
    committedGeneration_.reset();
    ++renderGeneration_;

    metadataRequest_.cancel();
    metadataRequest_ = {};
    for (auto& request : socialImageRequests_) request.cancel();
    socialImageRequests_.clear();
    pendingSocialImage_ = nullptr;
    latestSocialImage_ = nullptr;
    pendingWebsiteSnapshot_ = nullptr;
    provisionalWebsiteSnapshot_ = nullptr;
    currentURL_.reset();

    retireRenderer();

    onSocialImage_ = nullptr;
    onWebsiteSnapshot_ = nullptr;
    isPageTransitionComplete_ = false;
    snapshotAttempt_ = 0;
    isWebsiteLoading = false;
    hasWebsiteContent = false;
    isSocialImageLoading.setIfChanged(false);
    addressNotFound.setIfChanged(false);
}

void URLPresentationPreviewLoader::endRender() {
    if (!isCancelled_) endRenderNow();
}

// ---- Social image ----

void URLPresentationPreviewLoader::deliverSocialImage(const ImageRef& image) {
    const int generation = renderGeneration_;
    // A copy: the handler may start another load, which replaces the stored one.
    if (auto handler = onSocialImage_; handler && currentURL_) handler(image, Url(*currentURL_));
    if (isCurrent(generation)) isSocialImageLoading.setIfChanged(false);
}

// Without a picture of the page's own or the fallback photo (no network), the card would show
// nothing of the website; its snapshot does. It is never cached as the social image, and the
// page's own image still replaces it when one turns up.
void URLPresentationPreviewLoader::offerSnapshotAsSocialImage(const ImageRef& snapshot) {
    if (!snapshotStandsIn_ || socialImageResolved_ || !snapshot || !isPageTransitionComplete_) return;
    deliverSocialImage(snapshot);
}

void URLPresentationPreviewLoader::fetchPageMetadata(const Url& url) {
    const int generation = renderGeneration_;
    metadataRequest_ = fetchPageImageURL(
        client_, url, PageImageScan::metaTags,
        once(std::function<void(PageImageLookup)>(
            [alive = lifetime_.token(), this, generation](PageImageLookup lookup) {
                if (!alive || !isCurrent(generation)) return;
                // The lookup may have been redirected: its final address is checked against the
                // blocked-host list, once that is parsed (never waited for here).
                whenAdultHostSetReady([alive, this, generation, lookup = std::move(lookup)] {
                    if (!alive || !isCurrent(generation)) return;
                    if (!isAdultURL(lookup.baseURL.string(), *adultHostSetIfReady()) && lookup.imageURL)
                        requestSocialImage(*lookup.imageURL, lookup.baseURL);
                    if (isCurrent(generation)) metadataLookupFinished_ = true;
                });
            })));
}

void URLPresentationPreviewLoader::requestSocialImage(const Url& imageURL, const Url& pageURL) {
    if (isCancelled_ || socialImageResolved_) return;
    const int generation = renderGeneration_;
    const AdultHostSet* hosts = adultHostSetIfReady();
    if (!hosts) {
        // The blocked-host list is still being parsed: ask again when it is, rather than wait for it
        // on the main thread. Counted as pending so no fallback photo is offered meanwhile.
        ++pendingOriginalImages_;
        whenAdultHostSetReady([alive = lifetime_.token(), this, generation, imageURL, pageURL] {
            if (!alive || !isCurrent(generation)) return;
            pendingOriginalImages_ = std::max(pendingOriginalImages_ - 1, 0);
            requestSocialImage(imageURL, pageURL);
        });
        return;
    }
    if (isAdultURL(imageURL.string(), *hosts)) return;
    ++pendingOriginalImages_;
    socialImageRequests_.push_back(fetchSocialImage(
        client_, imageURL, pageURL,
        once(std::function<void(ImageRef)>([alive = lifetime_.token(), this, generation](ImageRef image) {
            if (!alive || !isCurrent(generation)) return;
            pendingOriginalImages_ = std::max(pendingOriginalImages_ - 1, 0);
            if (socialImageResolved_ || !image) return;
            socialImageResolved_ = true;
            latestSocialImage_ = image;
            if (cachedSnapshotURL_ == currentURL_) cachedSocialImage_ = image;
            if (isPageTransitionComplete_)
                deliverSocialImage(image);
            else
                pendingSocialImage_ = image;  // replaces a held fallback photo
        }))));
}

bool URLPresentationPreviewLoader::fallbackMayCome() const {
    return metadataLookupFinished_ && documentLookupFinished_ && pendingOriginalImages_ < 1;
}

void URLPresentationPreviewLoader::startFallbackTask(int generation) {
    natureFallbackTask_ = runFallbackTask(generation);
}

Task URLPresentationPreviewLoader::runFallbackTask(int generation) {
    // The task may outlive the loader once it has been replaced: nothing is touched before this
    // token says the loader is still there.
    const Lifetime::Token alive = lifetime_.token();
    co_await sleepFor(kFallbackPollInterval);
    for (;;) {
        if (!alive || Task::currentIsCancelled() || !isCurrent(generation) || socialImageResolved_) co_return;
        if (!fallbackMayCome()) {
            co_await sleepFor(kFallbackPollInterval);
            continue;
        }
        ImageRef fallback = co_await sharedFallbackPresentationImage();
        if (!alive || Task::currentIsCancelled() || !isCurrent(generation) || socialImageResolved_) co_return;
        if (!fallbackMayCome()) continue;  // a request started while the photo was fetched
        if (!fallback) {
            // No photo to be had: the page's snapshot stands in, now or when one comes; a render
            // already over without one leaves nothing to wait for.
            snapshotStandsIn_ = true;
            if (lastDeliveredSnapshot_)
                offerSnapshotAsSocialImage(lastDeliveredSnapshot_);
            else if (!page_->isRendererActive() && !pendingWebsiteSnapshot_ && !isWebsiteLoading.get())
                isSocialImageLoading.setIfChanged(false);
            co_return;
        }
        latestSocialImage_ = fallback;
        if (isPageTransitionComplete_)
            deliverSocialImage(fallback);
        else
            pendingSocialImage_ = fallback;
        co_return;
    }
}

void URLPresentationPreviewLoader::lookUpDocumentSocialImage(int generation) {
    // A retired renderer shows the blank page, not the page that committed.
    if (isCancelled_ || socialImageResolved_ || committedGeneration_ != generation || generation != renderGeneration_ ||
        !page_->isRendererActive())
        return;
    page_->lookUpSocialImage(once(std::function<void(std::optional<std::string>)>(
        [alive = lifetime_.token(), this, generation](std::optional<std::string> result) {
            // Handled on a later turn, as a script's answer would be.
            if (!alive) return;
            pageAnswered();
            after(0, generation, [this, generation, result = std::move(result)] {
                // Once finished it stays so: a later answer while the page loads again (or a
                // lookup on the blank page) must not hold the fallback back for good.
                documentLookupFinished_ = documentLookupFinished_ || !page_->isLoading() || renderDeadlinePassed_;
                if (!socialImageResolved_ && result && currentURL_)
                    if (auto imageURL = Url::parse(*result)) requestSocialImage(*imageURL, *currentURL_);
                if (isCurrent(generation) && rendererRetirementRequested_ && documentLookupFinished_) retireRenderer();
            });
        })));
}

// ---- Snapshots ----

void URLPresentationPreviewLoader::startSnapshotPreparation(int generation) {
    if (isCancelled_ || generation != renderGeneration_ || committedGeneration_ != generation ||
        !page_->isRendererActive())
        return;
    if (snapshotPreparationStarted_) {
        snapshotPreparationQueued_ = true;
        return;
    }
    snapshotPreparationStarted_ = true;
    auto finished = once(std::function<void(std::optional<bool>)>(
        [alive = lifetime_.token(), this, generation](std::optional<bool> settled) {
            if (!alive) return;
            after(kReadinessSettleDelay, generation, [this, generation, settled] {
                if (settled) websitePaintSettled_ = *settled;
                snapshotPreparationStarted_ = false;
                takeWebsiteSnapshot(generation);
                if (isCurrent(generation) && std::exchange(snapshotPreparationQueued_, false))
                    startSnapshotPreparation(generation);
            });
        }));
    // WebKit never answers a script still waiting when its document goes (a page that navigates
    // itself away): without an answer no check or snapshot would ever follow. An answer this late
    // counts as a failed check.
    after(kReadinessCheckTimeout, generation, [finished] { finished(std::nullopt); });
    page_->checkPaintReadiness([alive = lifetime_.token(), this, finished](std::optional<bool> settled) {
        if (alive) pageAnswered();
        finished(settled);
    });
}

void URLPresentationPreviewLoader::takeWebsiteSnapshot(int generation) {
    if (isCancelled_ || !page_->isRendererActive() || isWebsiteSnapshotInFlight_ ||
        committedGeneration_ != generation || generation != renderGeneration_)
        return;
    if (snapshotAttempt_ >= kMaxSnapshotAttempts) {
        finishOrRetrySnapshots(generation);
        return;
    }
    ++snapshotAttempt_;
    isWebsiteSnapshotInFlight_ = true;
    page_->takeSnapshot(
        once(std::function<void(ImageRef)>([alive = lifetime_.token(), this, generation](ImageRef image) {
            if (alive) pageAnswered();
            if (!alive || !isCurrent(generation) || !page_->isRendererActive()) return;
            isWebsiteSnapshotInFlight_ = false;
            if (!snapshotHasVisibleContent(image)) {
                finishOrRetrySnapshots(generation);
                return;
            }
            provisionalWebsiteSnapshot_ = image;
            pendingWebsiteSnapshot_ = image;
            deliverPendingWebsiteSnapshot();
            if (!isCurrent(generation)) return;
            if (snapshotAttempt_ < kMinimumSettledAttempt || !websitePaintSettled_) {
                finishOrRetrySnapshots(generation);
                return;
            }
            provisionalWebsiteSnapshot_ = nullptr;
            retireRenderer();
        })));
}

void URLPresentationPreviewLoader::finishOrRetrySnapshots(int generation) {
    if (snapshotAttempt_ >= kMaxSnapshotAttempts) {
        if (provisionalWebsiteSnapshot_) {
            pendingWebsiteSnapshot_ = std::exchange(provisionalWebsiteSnapshot_, nullptr);
            deliverPendingWebsiteSnapshot();
            if (!isCurrent(generation)) return;
        } else if (isPageTransitionComplete_) {
            endRenderWithoutSnapshot();
        }
        retireRenderer();
        return;
    }
    after(kSnapshotRetryDelay, generation, [this, generation] { startSnapshotPreparation(generation); });
}

void URLPresentationPreviewLoader::deliverPendingWebsiteSnapshot() {
    if (!isPageTransitionComplete_ || !pendingWebsiteSnapshot_) return;
    ImageRef snapshot = std::exchange(pendingWebsiteSnapshot_, nullptr);
    const int generation = renderGeneration_;
    if (auto handler = onWebsiteSnapshot_; handler && currentURL_) handler(snapshot, Url(*currentURL_));
    if (!isCurrent(generation)) return;
    deliveredWebsiteSnapshot_ = true;
    lastDeliveredSnapshot_ = snapshot;
    if (currentURL_ && websitePaintSettled_ && snapshotAttempt_ >= kMinimumSettledAttempt) {
        cachedSnapshotURL_ = currentURL_;
        cachedWebsiteSnapshot_ = snapshot;
        cachedSocialImage_ = socialImageResolved_ ? latestSocialImage_ : nullptr;
    }
    isWebsiteLoading = false;
    hasWebsiteContent = true;
    if (isCurrent(generation)) offerSnapshotAsSocialImage(snapshot);
}

void URLPresentationPreviewLoader::scheduleSnapshotChecks(int generation) {
    after(kEarlySnapshotDelay, generation, [this, generation] {
        if (isWebsiteLoading && page_->isRendererActive()) takeWebsiteSnapshot(generation);
    });
    after(kSnapshotCheckDelay, generation, [this, generation] {
        if (isWebsiteLoading) finishOrRetrySnapshots(generation);
    });
}

// Nothing more will be rendered. A snapshot that already reached the home (or waits for the page
// transition) is still there, so the content flag follows it rather than dropping.
void URLPresentationPreviewLoader::endRenderWithoutSnapshot() {
    const int generation = renderGeneration_;
    isWebsiteLoading = false;
    if (!isCurrent(generation)) return;
    hasWebsiteContent = deliveredWebsiteSnapshot_ || pendingWebsiteSnapshot_ != nullptr;
    // A snapshot that was to stand in for the social image will not come.
    if (snapshotStandsIn_ && !lastDeliveredSnapshot_ && !pendingWebsiteSnapshot_)
        isSocialImageLoading.setIfChanged(false);
}

// ---- Renderer ----

void URLPresentationPreviewLoader::retireRenderer() {
    // Without a social image of its own the page stays in service until its lookup has answered
    // after the page loaded: the fallback waits for that answer.
    if (!isCancelled_ && !socialImageResolved_ && !documentLookupFinished_ && committedGeneration_ == renderGeneration_ &&
        page_->isRendererActive()) {
        rendererRetirementRequested_ = true;
        lookUpDocumentSocialImage(*committedGeneration_);
        return;
    }
    page_->retire();
}

// A page that never stops loading would otherwise keep its lookup unfinished, so no fallback
// would come and the renderer would stay in service for good, its page growing all the while; and
// a page that commits after the first snapshot checks gave up and never finishes would get no
// snapshot. At the render's time-out its load is stopped and it is taken as it is: looked up once
// more, which now counts, and snapshotted. While its load ran, its process may have been too busy
// to answer either, so a little later the render ends whatever is still outstanding.
void URLPresentationPreviewLoader::renderDeadlinePassed(int generation) {
    renderDeadlinePassed_ = true;
    if (!page_->isRendererActive()) return;
    page_->stopLoading();
    lastPageAnswerAt_ = Scheduler::main().now();
    endRenderIfUnanswered(generation);
    if (committedGeneration_ != generation) {
        // Nothing committed: nothing to look up (the page request's own time-out fails it).
        documentLookupFinished_ = true;
        return;
    }
    if (!isPageTransitionComplete_) return;  // the transition's own lookup will count
    lookUpDocumentSocialImage(generation);
    if (isCurrent(generation)) startSnapshotPreparation(generation);
}

void URLPresentationPreviewLoader::pageAnswered() { lastPageAnswerAt_ = Scheduler::main().now(); }

void URLPresentationPreviewLoader::endRenderIfUnanswered(int generation) {
    after(kRenderGrace, generation, [this, generation] {
        if (!page_->isRendererActive()) return;
        if (Scheduler::main().now() - lastPageAnswerAt_ >= kRenderGrace)
            endRenderNow();
        else
            endRenderIfUnanswered(generation);
    });
}

// The render ends with what it has: the last accepted snapshot goes out, else the flags say that
// nothing more will come. The renderer retires without waiting for any answer.
void URLPresentationPreviewLoader::endRenderNow() {
    if (!page_->isRendererActive()) return;
    documentLookupFinished_ = true;
    const int generation = renderGeneration_;
    if (provisionalWebsiteSnapshot_) {
        pendingWebsiteSnapshot_ = std::exchange(provisionalWebsiteSnapshot_, nullptr);
        deliverPendingWebsiteSnapshot();
        if (!isCurrent(generation)) return;
    } else {
        endRenderWithoutSnapshot();
    }
    page_->retire();
}

// ---- Navigation ----

void URLPresentationPreviewLoader::pageDidCommitNavigation(WebsitePreviewPage::NavigationID navigation) {
    if (isCancelled_ || navigation != currentNavigation_) return;
    committedGeneration_ = renderGeneration_;
}

void URLPresentationPreviewLoader::pageDidFinishNavigation(WebsitePreviewPage::NavigationID navigation) {
    if (isCancelled_ || !page_->isRendererActive() || navigation != currentNavigation_ ||
        committedGeneration_ != renderGeneration_ || !isPageTransitionComplete_)
        return;
    const int generation = renderGeneration_;
    lookUpDocumentSocialImage(generation);
    if (isCurrent(generation)) startSnapshotPreparation(generation);
}

void URLPresentationPreviewLoader::pageDidFailNavigation(WebsitePreviewPage::NavigationID navigation) {
    if (isCancelled_ || navigation != currentNavigation_) return;
    documentLookupFinished_ = true;
    if (page_->lastFailureWasUnresolvedHost()) {
        const int generation = renderGeneration_;
        addressNotFound.setIfChanged(true);
        if (!isCurrent(generation)) return;
    }
    // Nothing more can be rendered, before the page transition as after it.
    const int generation = renderGeneration_;
    endRenderWithoutSnapshot();
    if (isCurrent(generation)) retireRenderer();
}

}  // namespace velra
