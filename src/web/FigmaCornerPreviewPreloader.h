#pragma once
// Loads the Figma prototype of the option page's corner preview before the page shows it: a locked
// live preview at 1440 × 900 points, rendered offscreen, which the option page's live preview then
// adopts instead of loading the prototype a second time. From snapshots of the page's top-left
// corner it measures the dark band a prototype may begin with (the strip top inset, in points) and
// makes strip images: 390 × 60-point crops of the page's top edge just below that band.
//
// Main thread only. Every inset request is answered exactly once: with the measured or the known
// inset, or with none (another link, nothing preloaded, torn down, or no usable measurement).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "core/Image.h"
#include "core/Scheduler.h"
#include "core/Task.h"
#include "core/Url.h"
#include "web/FigmaCornerPreviewPage.h"

namespace velra {

class FigmaPrototypeLivePreviewCoordinator;
class FigmaPrototypePreviewHostView;

class FigmaCornerPreviewPreloader {
public:
    using Coordinator = FigmaPrototypeLivePreviewCoordinator;
    using InsetCompletion = std::function<void(std::optional<double> inset)>;
    using StripCompletion = std::function<void(ImageRef strip)>;

    static constexpr Size kPreloadRenderSize{1440, 900};
    static constexpr double kReferenceWidth = 390;
    // As deep as the strip's: a shallower snapshot could not see a band the strip is cut below,
    // and the live stage would show the band the strip leaves out.
    static constexpr Rect kMeasuringSnapshotRect{0, 0, 390, 114};
    static constexpr Rect kStripSnapshotRect{0, 0, 390, 114};
    static constexpr int kSnapshotWidth = 780;
    static constexpr double kStripHeight = 60;
    static constexpr double kMaximumDarkBand = 48;
    static constexpr double kSearchDepth = 54;
    static constexpr double kLookAhead = 4;
    static constexpr int kMeasuringSnapshots = 4;
    static constexpr double kMeasuringRetryDelay = 0.25;
    static constexpr double kProgressiveRefreshWaits[] = {0.25, 0.35, 0.6, 1.0, 2.0, 3.0, 5.0, 8.0};

    // With the real pages (live previews in offscreen render windows).
    FigmaCornerPreviewPreloader();
    explicit FigmaCornerPreviewPreloader(FigmaCornerPreviewPageFactory makePage);
    // Releases what it holds without the tear-down steps; waiting callbacks are not called.
    ~FigmaCornerPreviewPreloader();
    FigmaCornerPreviewPreloader(const FigmaCornerPreviewPreloader&) = delete;
    FigmaCornerPreviewPreloader& operator=(const FigmaCornerPreviewPreloader&) = delete;

    // Starts preloading `url` unless it is already preloaded; another link's preload is torn down.
    void preload(const Url& url);
    // Retires the preload and every pending snapshot, retry and refresh. Waiting inset requests
    // are answered with none.
    void tearDown();

    // The strip top inset of the preloaded `url`: at once when known and no refresh is forced,
    // else after a measurement (up to 4 snapshots 0.25 s apart; a changed inset must be measured
    // twice). A request while a measurement runs joins it.
    void requestPreviewStripTopInset(const Url& url, bool forceRefresh, InsetCompletion completion);
    // Strip images of the preloaded `url`: one now and, when progressive, after waits of 0.25,
    // 0.35, 0.6, 1, 2, 3, 5 and 8 s (a new progressive request restarts them). None, at once,
    // when `url` is not the preloaded link. A request while a strip snapshot runs gets its strip;
    // a snapshot that gives no strip reports nothing.
    void refreshVisibleSnapshot(const Url& url, bool progressive, StripCompletion completion);

    // The hand-over to a live preview of the same link: its coordinator (not yet taken), and its
    // host view, taken out of the render window; the preload counts as taken. None for another
    // link or once taken.
    std::shared_ptr<Coordinator> takePreloadedCoordinator(const Url& url);
    std::shared_ptr<FigmaPrototypePreviewHostView> takePreloadedHost(const Url& url);

    // The height in points of the dark band at the top of a measuring snapshot `image` (its width
    // spans the 390-point reference width), 0 when there is no band, or none when the image is
    // unusable or the page shows no paint yet.
    static std::optional<double> measureStripTopInset(const ImageRef& image);
    // The 390 × 60-point strip just below the measured band of a strip snapshot, or null.
    static ImageRef makeVisibleStripImage(const ImageRef& image);
    // The luminances (0..1) of `row` at the seven sample columns of `image`.
    // How a transparent pixel reads: as black (a page that has not painted), or as the stage's
    // white behind the live preview (a page whose background was made transparent for it).
    enum class Transparency { black, stage };
    static std::vector<double> sampleRowLuminances(const Image& image, int row,
                                                   Transparency transparency = Transparency::black);

    // State, for tests and the option page.
    const std::optional<Url>& sourceURL() const { return sourceURL_; }
    bool hasPreload() const { return page_ != nullptr; }
    bool hasRenderingWindow() const { return page_ && page_->hasRenderingWindow(); }
    bool wasTaken() const { return wasTaken_; }
    std::shared_ptr<FigmaPrototypePreviewHostView> host() const { return page_ ? page_->host() : nullptr; }
    const std::shared_ptr<Coordinator>& previewCoordinator() const { return previewCoordinator_; }
    std::optional<double> previewStripTopInset() const { return previewStripTopInset_; }
    bool snapshotInFlight() const { return snapshotInFlight_; }
    bool visibleSnapshotInFlight() const { return visibleSnapshotInFlight_; }
    int snapshotGeneration() const { return snapshotGeneration_; }

private:
    // Tear-down without answering: gives the inset requests that were waiting.
    std::vector<InsetCompletion> retirePreload();
    static void answer(std::vector<InsetCompletion> callbacks, std::optional<double> inset);
    void answerWaiting(std::optional<double> inset);

    void requestStripInsetWhenReady(const Url& url);
    void captureStripInsetSnapshot(const Url& url, int generation);
    void handleStripInsetSnapshot(const ImageRef& image, const Url& url, int generation);

    void takeStripSnapshot(const Url& url, StripCompletion completion);
    void handleVisibleSnapshot(const ImageRef& image, const Url& url, int generation);
    Task runProgressiveRefresh(Lifetime::Token alive, Url url, int generation, StripCompletion completion);

    bool isCurrent(const Url& url, int generation) const {
        return sourceURL_ && *sourceURL_ == url && snapshotGeneration_ == generation;
    }

    FigmaCornerPreviewPageFactory makePage_;

    std::optional<Url> sourceURL_;
    std::unique_ptr<FigmaCornerPreviewPage> page_;  // the host view (with its render window until taken)
    std::shared_ptr<Coordinator> previewCoordinator_;
    bool wasTaken_ = false;
    std::optional<double> previewStripTopInset_;
    bool visibleSnapshotInFlight_ = false;
    bool snapshotInFlight_ = false;
    int snapshotAttempt_ = 0;
    int snapshotGeneration_ = 0;
    std::vector<InsetCompletion> snapshotCallbacks_;
    std::optional<double> pendingTopInset_;
    Task progressiveRefreshTask_;

    std::vector<StripCompletion> stripCallbacks_;  // requests sharing the strip snapshot in flight
    StepHandle measuringRetry_;
    Lifetime lifetime_;
};

}  // namespace velra
