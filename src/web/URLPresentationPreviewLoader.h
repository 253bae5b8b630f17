#pragma once
// The two pictures the option page shows for a chosen website: the page's social image (or the
// shared fallback photo when the page names none that loads) and a snapshot of the page rendered
// offscreen at 1450 × 900 points. While the home's slide to the option page runs, everything found
// is held back; pageTransitionDidComplete releases it and lets snapshots begin. The last good pair
// stays cached for one address.
//
// The loader drives its render web view through WebsitePreviewPage, so its rules run headless in
// tests with a fake page, a fake HTTP client and the virtual scheduler. Main thread only; every
// piece of deferred work carries the generation it started in and does nothing once it is stale.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Image.h"
#include "core/Observable.h"
#include "core/Task.h"
#include "core/Url.h"
#include "web/HttpClient.h"

namespace velra {

// What the loader needs of its render web view and the offscreen window around it.
class WebsitePreviewPage {
public:
    // Tells one of our page loads from another (and from the blank page between renders).
    using NavigationID = std::uint64_t;

    // What the page reports about the main frame's navigations, each with the load it belongs to.
    class Events {
    public:
        virtual ~Events() = default;
        virtual void pageDidCommitNavigation(NavigationID navigation) = 0;
        virtual void pageDidFinishNavigation(NavigationID navigation) = 0;
        // Any failure but a cancellation of our own (a stop, or a load that a newer one replaced),
        // and the end of the page's web process.
        virtual void pageDidFailNavigation(NavigationID navigation) = 0;
    };

    virtual ~WebsitePreviewPage() = default;
    virtual void setEvents(Events* events) = 0;

    // Putting into service (1450 × 900 points at two pixels a point) and retiring, as the
    // offscreen renderer has them; `isRendererActive` in between.
    virtual void putIntoService() = 0;
    virtual void retire() = 0;
    virtual bool isRendererActive() const = 0;

    // Loads `url` with the fixed user agent and the preview's time-out.
    virtual NavigationID loadRequest(const Url& url) = 0;
    virtual bool isLoading() const = 0;
    // Stops the page's load where it got to; the page stays, its scripts still run.
    virtual void stopLoading() = 0;
    // While a failure is reported: whether the address's host name could not be resolved.
    virtual bool lastFailureWasUnresolvedHost() const { return false; }

    // The social image lookup script: its string answer, or none (failure, null, anything else).
    virtual void lookUpSocialImage(std::function<void(std::optional<std::string>)> done) = 0;
    // The paint readiness script: whether it answered the Boolean true; none when it failed.
    virtual void checkPaintReadiness(std::function<void(std::optional<bool>)> done) = 0;
    // The preview snapshot (the page's first 1450 × 900 points, 2900 pixels wide); null for none.
    virtual void takeSnapshot(std::function<void(ImageRef)> done) = 0;
};

class URLPresentationPreviewLoader final : private WebsitePreviewPage::Events {
public:
    // Receives an image and the address it belongs to (load's `url`), on the main thread.
    using ImageHandler = std::function<void(ImageRef image, const Url& url)>;

    struct CachedPreview {
        ImageRef socialImage;
        ImageRef websiteSnapshot;
    };

    static constexpr double kRenderWidth = 1450;
    static constexpr double kRenderHeight = 900;
    // The render's page request time-out, and its deadline: a page still loading then is stopped
    // where it got to and counts as looked up. From then on, a page that has answered no script
    // and no snapshot for kRenderGrace is done with, whatever is outstanding (one that never stops
    // sending, or keeps its process too busy to answer, would otherwise render, and grow, for as
    // long as it likes); one that still answers finishes its snapshots as usual.
    static constexpr double kRenderRequestTimeout = 25;
    static constexpr double kRenderGrace = 5;
    static constexpr double kFirstSnapshotDelay = 0.9;
    static constexpr double kEarlySnapshotDelay = 0.45;
    static constexpr double kSnapshotCheckDelay = 1.8;
    static constexpr double kSnapshotRetryDelay = 0.25;
    static constexpr double kReadinessSettleDelay = 0.04;
    // The readiness script waits well under a second; past this it is taken as failed.
    static constexpr double kReadinessCheckTimeout = 3;
    static constexpr double kFallbackPollInterval = 0.12;
    static constexpr int kMaxSnapshotAttempts = 8;
    // A snapshot after a settled readiness check ends the render from this attempt on.
    static constexpr int kMinimumSettledAttempt = 3;

    // The application's loader: its own offscreen preview web view and the shared HTTP client.
    URLPresentationPreviewLoader();
    URLPresentationPreviewLoader(std::shared_ptr<WebsitePreviewPage> page, HttpClient& client);
    ~URLPresentationPreviewLoader() override;
    URLPresentationPreviewLoader(const URLPresentationPreviewLoader&) = delete;
    URLPresentationPreviewLoader& operator=(const URLPresentationPreviewLoader&) = delete;

    // A load runs and has no snapshot yet.
    Observable<bool> isWebsiteLoading{false};
    // A snapshot of the current address is there: delivered, or cached and waiting for the page
    // transition.
    Observable<bool> hasWebsiteContent{false};
    // A load runs and has given the home no social image yet, while one may still come.
    Observable<bool> isSocialImageLoading{false};
    // The current address's host could not be found: the page was never asked for.
    Observable<bool> addressNotFound{false};

    // Starts a new load for `url` (the render shows `renderURL` when given) and replaces both
    // handlers. The handlers may run several times in one load: the social image one for the
    // fallback photo and later for the page's own image, the snapshot one for each accepted
    // snapshot.
    void load(const Url& url, std::optional<Url> renderURL, ImageHandler onSocialImage, ImageHandler onWebsiteSnapshot);
    // The cached pair when both images are cached for exactly `url`.
    std::optional<CachedPreview> cachedPreview(const Url& url) const;
    // The home's slide to the option page has ended: held images go out, snapshots begin.
    void pageTransitionDidComplete();
    // Ends the current load; nothing of it is delivered afterwards. The cache stays.
    void cancel();
    // The page is on show elsewhere (a presentation of it started): a render still running ends
    // now with what it has, as at its deadline, and its web view goes. The load's images that
    // need no render still arrive.
    void endRender();

    WebsitePreviewPage& page() { return *page_; }
    // For tests: how far the current load has got.
    int snapshotAttempt() const { return snapshotAttempt_; }
    bool isCancelled() const { return isCancelled_; }

private:
    // WebsitePreviewPage::Events
    void pageDidCommitNavigation(WebsitePreviewPage::NavigationID navigation) override;
    void pageDidFinishNavigation(WebsitePreviewPage::NavigationID navigation) override;
    void pageDidFailNavigation(WebsitePreviewPage::NavigationID navigation) override;

    bool isCurrent(int generation) const { return !isCancelled_ && generation == renderGeneration_; }
    // Runs `step` after `delay` on the main loop while the loader lives and `generation` is current.
    void after(double delay, int generation, std::function<void()> step);

    void fetchPageMetadata(const Url& url);
    void requestSocialImage(const Url& imageURL, const Url& pageURL);
    void startFallbackTask(int generation);
    Task runFallbackTask(int generation);
    bool fallbackMayCome() const;
    void lookUpDocumentSocialImage(int generation);
    void startSnapshotPreparation(int generation);
    void takeWebsiteSnapshot(int generation);
    void finishOrRetrySnapshots(int generation);
    void deliverPendingWebsiteSnapshot();
    void scheduleSnapshotChecks(int generation);
    void retireRenderer();
    void renderDeadlinePassed(int generation);
    void endRenderIfUnanswered(int generation);
    void endRenderNow();
    void pageAnswered();
    void endRenderWithoutSnapshot();
    void deliverSocialImage(const ImageRef& image);
    void offerSnapshotAsSocialImage(const ImageRef& snapshot);

    std::shared_ptr<WebsitePreviewPage> page_;
    HttpClient& client_;

    ImageHandler onSocialImage_;
    ImageHandler onWebsiteSnapshot_;
    HttpRequestHandle metadataRequest_;
    // Every social image request of the current load (the latest last); cancel ends them all.
    std::vector<HttpRequestHandle> socialImageRequests_;
    ImageRef pendingSocialImage_;
    ImageRef latestSocialImage_;
    ImageRef pendingWebsiteSnapshot_;
    ImageRef provisionalWebsiteSnapshot_;
    bool isPageTransitionComplete_ = false;
    int snapshotAttempt_ = 0;
    bool isWebsiteSnapshotInFlight_ = false;
    bool websitePaintSettled_ = false;
    bool snapshotPreparationStarted_ = false;
    bool snapshotPreparationQueued_ = false;
    Task natureFallbackTask_;
    bool socialImageResolved_ = false;
    bool metadataLookupFinished_ = false;
    bool documentLookupFinished_ = false;
    int pendingOriginalImages_ = 0;
    bool rendererRetirementRequested_ = false;
    int renderGeneration_ = 0;
    bool isCancelled_ = true;
    std::optional<WebsitePreviewPage::NavigationID> currentNavigation_;
    std::optional<int> committedGeneration_;
    std::optional<Url> currentURL_;
    std::optional<Url> cachedSnapshotURL_;
    ImageRef cachedWebsiteSnapshot_;
    ImageRef cachedSocialImage_;
    // Neither the page nor the fallback photo gave a social image: the page's own snapshots stand
    // in for it, so the home shows the website rather than an empty card.
    bool snapshotStandsIn_ = false;
    ImageRef lastDeliveredSnapshot_;
    // A snapshot reached the home in this load (cached or rendered): the content flag stays up
    // whatever becomes of the render.
    bool deliveredWebsiteSnapshot_ = false;
    // The render began kRenderRequestTimeout ago: a page still loading counts as looked up.
    bool renderDeadlinePassed_ = false;
    // When the page last answered a script or a snapshot of ours (scheduler time).
    double lastPageAnswerAt_ = 0;
    Lifetime lifetime_;
};

}  // namespace velra
