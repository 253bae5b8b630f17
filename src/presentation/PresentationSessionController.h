#pragma once
// Runs one presentation at a time: opens the borderless presentation window on the presentation
// screen, drives the loading progress, the slow-loading notice and the readiness hand-over, runs the
// in-presentation tutorial, and moves, nudges and zooms the window. Everything lives on the main
// thread; the desktop is reached through PresentationEnvironment so tests can drive it headless.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Curves.h"
#include "core/Geometry.h"
#include "core/Observable.h"
#include "core/Scheduler.h"
#include "core/Task.h"
#include "core/Uuid.h"
#include "presentation/PresentationEnvironment.h"
#include "web/WebContentTermination.h"
#include "presentation/PresentationTypes.h"

namespace velra {

class PresentationSurface;
class UserDefaults;

class PresentationSessionController {
public:
    static constexpr const char* kSuppressesTutorialsKey = "velra.suppressesPresentationTutorials";
    static constexpr const char* kSlowLoadingNotice =
        "This is taking longer than expected. Check your connection or close the window.";
    static constexpr const char* kContentReloadingNotice = WebContentTermination::kReloadingNotice;
    static constexpr const char* kContentEndedNotice = WebContentTermination::kEndedNotice;
    static constexpr double kProgressStart = 0.06;
    static constexpr double kProgressCeiling = 0.91;
    static constexpr double kMinimumProgressStep = 0.006;
    static constexpr double kSlowLoadingTimeout = 15;
    static constexpr double kImageMinimumLoading = 0.3;
    static constexpr double kReadyFill = 0.2;
    static constexpr double kEntranceRise = 12;
    static constexpr double kEntranceDuration = 0.3;
    static constexpr double kEntranceSettle = 0.32;
    static constexpr double kNudge = 12;
    static constexpr double kZoomDuration = 0.28;
    static constexpr CubicBezierCurve kZoomCurve{0.22, 0.76, 0.26, 1.0};
    // X cannot map a window beyond 32767 pixels; 16384 points leaves room for a scale of 2.
    static constexpr double kMaximumWindowSide = 16384;

    // The process's controller on the GTK environment, made on first use.
    static PresentationSessionController& shared();

    // `defaults` null: the standard store. `random` null: the system source.
    explicit PresentationSessionController(std::shared_ptr<PresentationEnvironment> environment,
                                           std::shared_ptr<PresentationRandomSource> random = nullptr,
                                           UserDefaults* defaults = nullptr);
    ~PresentationSessionController();
    PresentationSessionController(const PresentationSessionController&) = delete;
    PresentationSessionController& operator=(const PresentationSessionController&) = delete;

    // Published state.
    Observable<bool> isPresenting{false};
    Observable<bool> isPresentationContentReady{false};
    Observable<double> presentationLoadingProgress{0};
    Observable<std::optional<std::string>> presentationLoadingError;
    Observable<bool> isPresentationTutorialVisible{false};
    Observable<PresentationTutorialStep> presentationTutorialStep{PresentationTutorialStep::capture};
    Observable<bool> suppressesPresentationTutorials{false};
    // A short word to the presenter, who sees only the presentation (a screenshot that could not be
    // saved): set anew for every notice, the root view shows it as a toast for a few seconds.
    Observable<std::optional<std::string>> presenterNotice;

    // Sizes in points. The content's onReady should lead to markContentReady(presentationID).
    void startPresentation(std::shared_ptr<PresentationSurface> content, const Uuid& presentationID,
                           PresentationLoadingKind kind, bool hasShadow, bool fullScreen, bool showsDock,
                           bool canZoom, double width, double height, double cornerRadius);
    // Ends the session; safe when nothing runs.
    void stopPresentation(bool restoreMainWindow);
    // Accepted only for the active presentation, once.
    void markContentReady(const Uuid& presentationID);
    // The presented page ended with its web process (the surfaces report it through
    // onContentTerminated). The loading layer comes back with a notice: `reloading`, the page is
    // loading again and the next readiness report reveals it; otherwise it stays, with its Close
    // button. Accepted only for the active presentation.
    void markContentTerminated(const Uuid& presentationID, bool reloading);
    // The content could not be loaded (the surfaces report it through onLoadFailed): the loading
    // layer stays (or comes back over an empty view) with the reason and its Close button, as for a
    // page that ended for good. Accepted only for the active presentation.
    void markContentFailed(const Uuid& presentationID, const std::string& reason, bool requestWentOut = true);
    // The notice of a load that failed for `reason` (the web engine's words, possibly empty). A
    // page that was never requested sends nobody to check the address or the connection.
    static std::string loadFailureNotice(const std::string& reason, bool requestWentOut = true);
    void advancePresentationTutorial();
    void beginPresentationWindowDrag();
    void togglePresentationZoom();
    // A display capture is about to read the screen. Velra's own tutorial layer (the card or the
    // move tutorial, the dimming and the blur) leaves it at once, as does a presenter notice, and
    // `ready` runs once the window has shown a frame without them (at once when none shows), with
    // a hold: letting go of the last hold brings the tutorial back. A full-screen capture at the capture step is that
    // step done: the tutorial comes back at the next one.
    using CaptureHold = std::shared_ptr<void>;
    void clearTutorialForCapture(bool fullScreen, std::function<void(CaptureHold hold)> ready);
    bool isTutorialHeldForCapture() const { return captureHolds_ > 0; }
    // Tells the presenter `message` inside the presentation; nothing while none runs. The notice
    // shows for a few seconds and is gone after kPresenterNoticeLifetime: no later capture waits for
    // it to leave the screen.
    void showPresenterNotice(const std::string& message);
    static constexpr double kPresenterNoticeLifetime = 6.0;
    // "Do not show instructions again": flips the setting and stores it at once.
    void toggleSuppressesPresentationTutorials();

    // The drag hotspot's moves: every drag change (after beginPresentationWindowDrag) moves the window
    // from the recorded origin by the pointer's travel; the end clears both records.
    void movePresentationWindowWithPointer();
    void endPresentationWindowDrag();

    // Read by the views and tests.
    PresentationWindowPort* presentationWindow() const { return presentationWindow_.get(); }
    const std::optional<Uuid>& activePresentationID() const { return activePresentationID_; }
    PresentationLoadingKind presentationLoadingKind() const { return presentationLoadingKind_; }
    const std::optional<Point>& dragStartOrigin() const { return dragStartOrigin_; }
    const std::optional<Point>& dragStartMouseLocation() const { return dragStartMouseLocation_; }
    const std::optional<Rect>& presentationRestoreFrame() const { return presentationRestoreFrame_; }
    bool presentationWindowCanZoom() const { return presentationWindowCanZoom_; }
    const std::optional<PresentationOptions>& previousPresentationOptions() const {
        return previousPresentationOptions_;
    }
    bool isMoveTutorialShowing() const {
        return isPresentationTutorialVisible.get() &&
               presentationTutorialStep.get() == PresentationTutorialStep::move;
    }
    PresentationEnvironment& environment() { return *environment_; }

    // The window origin for a window of `size` centred on `area`, on whole device pixels.
    static Point centredOrigin(const Rect& area, Size size, double backingScale);
    // The size a window asked for at `requested` gets on a screen whose work area is `room`: the
    // desktop holds a toplevel inside its work area, so a larger one is shrunk here, where the
    // content can follow: uniformly when the content keeps its aspect (an image, a prototype),
    // else side by side (a page). On whole device pixels; unchanged when it fits.
    static Size fittedWindowSize(Size requested, Size room, bool keepsAspect, double backingScale);
    // The origin after a Ctrl+arrow nudge.
    static Point nudgedOrigin(Point origin, PresentationArrowKey key);

private:
    void beginLoading(const Uuid& presentationID, PresentationLoadingKind kind);
    void resetPresentationLoadingState();
    void nudgePresentationWindow(PresentationArrowKey key);
    void invalidatePresentationWindowShadow(const std::shared_ptr<PresentationWindowPort>& window);
    void cancelLoadingTasks();
    // The loading layer back over the content with `notice`; `reloading`: the content is loading
    // again and its next readiness report reveals it, else it stays until the user closes.
    void showContentNotice(const std::string& notice, bool reloading);
    void runEntrance(Point from, Point to);
    // The desktop gave the window another size: centred again while it stands where it was put.
    void windowSizeChanged();
    void stepEntrance();
    void releaseCaptureHold(int generation);
    void stepZoom();

    Task runLoadingProgress();
    Task runLoadingTimeout();
    Task runContentReady();

    std::shared_ptr<PresentationEnvironment> environment_;
    std::shared_ptr<PresentationRandomSource> random_;
    UserDefaults* defaults_;

    std::shared_ptr<PresentationWindowPort> presentationWindow_;
    std::shared_ptr<PresentationMainWindow> velraWindow_;
    std::optional<PresentationOptions> previousPresentationOptions_;
    double presentationStartedAt_ = 0;
    std::optional<Uuid> activePresentationID_;
    Task contentReadyTask_, loadingProgressTask_, loadingTimeoutTask_;
    PresentationLoadingKind presentationLoadingKind_ = PresentationLoadingKind::image;
    std::optional<Point> dragStartOrigin_;
    std::optional<Point> dragStartMouseLocation_;
    std::optional<Rect> presentationRestoreFrame_;
    bool presentationWindowCanZoom_ = false;
    // Whether the tutorial showed when the page ended: the reloaded page brings it back as it was.
    std::optional<bool> tutorialVisibleBeforeTermination_;
    // The page ended for good: a late readiness report must not reveal what is left of it.
    bool contentEnded_ = false;
    // Captures holding the tutorial off the screen; holds of an earlier session count for nothing.
    int captureHolds_ = 0;
    int captureHoldGeneration_ = 0;
    StepHandle presenterNoticeExpiry_;

    // Window animations, stepped on the main scheduler (about 60 steps a second).
    struct WindowAnimation {
        std::weak_ptr<PresentationWindowPort> window;
        double startedAt = 0;
        double duration = 0;
        Rect from, to;
        bool fadesIn = false;
        StepHandle step;
    };
    WindowAnimation entrance_;
    WindowAnimation zoom_;

    // Where the window was put, on which area, until the user moves it (drag, nudge, zoom).
    struct Placement {
        Rect area;
        double scale = 1;
        Point origin;
    };
    std::optional<Placement> placement_;

    Lifetime lifetime_;
};

}  // namespace velra
