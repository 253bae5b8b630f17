#pragma once
// The thumbnail of a Figma prototype link on the home screen: the picture the prototype's page names
// for link previews. Three sources are asked at once and the first image to arrive wins: the page's
// HTML (its meta tags, then data embedded in it), a link preview lookup of the link, and, from one
// second after the start, the page rendered offscreen and asked by a script. When all three have
// answered without an image, the shared fallback photo stands in. Thumbnails from a source are
// cached by link, eight at the most. While the home's slide to the option page runs, what is found
// is held back until the home reports the end of that transition.
//
// Main thread only. The loader drives its render web view through FigmaThumbnailPage, so its rules
// run headless in tests with a fake page, a fake HTTP client and the virtual scheduler.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Image.h"
#include "core/Observable.h"
#include "core/Task.h"
#include "core/Url.h"
#include "web/HttpClient.h"
#include "web/NavigationPolicy.h"

namespace velra {

// What the loader needs of its render web view (a preview web view in an offscreen renderer).
class FigmaThumbnailPage {
public:
    virtual ~FigmaThumbnailPage() = default;
    // Putting into service: the page takes `size` points at page zoom 1 and its window is ordered in.
    virtual void putIntoService(Size size) = 0;
    // Loads `url` with the fixed user agent and "Accept: text/html,application/xhtml+xml"; without a
    // response after `timeout` seconds the navigation fails.
    virtual void load(const Url& url, double timeout) = 0;
    // Runs thumbnailLookupScript in the page; `done` gets its string answer, or none (null, another
    // kind of answer, a failed script). Not called once the page is gone.
    virtual void runThumbnailLookup(std::function<void(std::optional<std::string>)> done) = 0;
    virtual bool isRendererActive() const = 0;
    // Retiring: inactive, loading stopped, the window ordered out and, only when it was active, the
    // blank page loaded.
    virtual void retire() = 0;
};

class FigmaPrototypeThumbnailLoader {
public:
    using ThumbnailCallback = std::function<void(ImageRef)>;
    // Builds the render page; it reports its navigations to the loader it is given.
    using PageFactory = std::function<std::unique_ptr<FigmaThumbnailPage>(FigmaPrototypeThumbnailLoader&)>;

    static constexpr Size kRenderSize{1200, 675};
    static constexpr double kRenderStartDelay = 1.0;   // after load
    static constexpr double kFirstLookupDelay = 1.25;  // after the render starts
    static constexpr double kFinalLookupDelay = 0.8;   // after the page finished loading
    // The render's page request time-out, and when the render ends at the latest.
    static constexpr double kRenderTimeout = 25;
    static constexpr double kFallbackCheckInterval = 0.12;
    static constexpr std::size_t kMaxCachedThumbnails = 8;

    // The home's loader: the shared HTTP client and an offscreen preview web view on the shared
    // Figma data store. Nothing is loaded until the first load.
    FigmaPrototypeThumbnailLoader();
    FigmaPrototypeThumbnailLoader(HttpClient& client, const PageFactory& makePage);
    ~FigmaPrototypeThumbnailLoader();
    FigmaPrototypeThumbnailLoader(const FigmaPrototypeThumbnailLoader&) = delete;
    FigmaPrototypeThumbnailLoader& operator=(const FigmaPrototypeThumbnailLoader&) = delete;

    // A load runs and no thumbnail has been handed over or held; false again once nothing more can
    // come.
    Observable<bool> isThumbnailLoading{false};

    // Starts a load for a Figma prototype link; when the same link is loading already, only the
    // callback is replaced, and what the load holds or finds goes to the new one. The callback runs
    // on the main thread, never inside this call, with the thumbnail from a source or the cache, or
    // the fallback photo; a thumbnail from a source that arrives after the fallback photo is handed
    // over too.
    void load(const Url& url, ThumbnailCallback onThumbnail);
    // A load whose callback does nothing, unless `url` is the one loading or its thumbnail is cached.
    void preloadIfNeeded(const Url& url);
    ImageRef cachedThumbnail(const Url& url) const;
    // The home's slide to the option page has ended: what is held back is handed over.
    void pageTransitionDidComplete();
    // Ends the current load: nothing of it is handed over afterwards. The cache stays.
    void cancel();

    // Navigation events of the render page's main frame.
    void didCommitNavigation();
    void didFinishNavigation();
    void didFailNavigation();
    // The render page's web process ended.
    void didTerminateWebContent();
    // Adult sites are refused; nothing goes to the desktop.
    NavigationDecision decidePolicy(const NavigationRequest& request) const;

    bool isCancelled() const { return isCancelled_; }
    const std::optional<Url>& currentSourceURL() const { return currentSourceURL_; }
    FigmaThumbnailPage& page() { return *page_; }

private:
    bool isCurrent(int generation) const { return !isCancelled_ && generation == renderGeneration_; }
    // Runs `step` after `delay` on the main loop while the loader lives and `generation` is current.
    void later(double delay, int generation, std::function<void()> step);
    bool allSourcesAnswered() const {
        return metadataLookupFinished_ && documentLookupFinished_ && systemLinkLookupFinished_;
    }

    void fetchPrototypeMetadata(const Url& url);
    void fetchLinkMetadata(const Url& url);
    void startFallbackTask(int generation);
    Task runFallbackTask(int generation);
    void startThumbnailRender(const Url& url, int generation);
    void lookUpDocumentThumbnail(int generation);
    void requestThumbnailImage(const Url& imageURL, const Url& pageURL);
    void resolveThumbnail(ImageRef image, const Url& sourceURL);
    void sourceDidAnswer();
    void handOver(ImageRef image);
    void cancelRequests();

    HttpClient& client_;
    Lifetime lifetime_;
    HttpRequestHandle metadataRequest_;
    std::vector<HttpRequestHandle> thumbnailRequests_;  // every image request of this load
    HttpRequestHandle linkMetadataRequest_;
    ThumbnailCallback onThumbnail_;
    ImageRef pendingThumbnail_;
    ImageRef latestThumbnail_;  // the last image this load handed over or held
    std::optional<int> committedGeneration_;
    std::optional<Url> currentSourceURL_;
    int renderGeneration_ = 0;
    bool isCancelled_ = true;
    bool isPageTransitionComplete_ = false;
    Task fallbackTask_;
    bool thumbnailResolved_ = false;
    bool metadataLookupFinished_ = false;
    bool documentLookupFinished_ = false;
    bool documentLookupMayFinish_ = false;
    bool systemLinkLookupFinished_ = false;
    int pendingOriginalImages_ = 0;
    std::map<std::string, ImageRef> cachedThumbnails_;  // by link
    // Last, so it goes first: its web view reports nothing to a loader that is being destroyed.
    std::unique_ptr<FigmaThumbnailPage> page_;
};

}  // namespace velra
