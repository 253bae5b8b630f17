/*
 * Takes a presentation from request to close: it fits and centres a window, simulates loading
 * progress until the content reports itself ready, then reveals it with or without the tutorial.
 * Starting first stops whatever ran before, and stopping puts back the desktop options and resets
 * the published state. Reports from the content carry a presentation id and are refused when it is
 * not the active one. Coroutine tasks drive the loading, self-rescheduling steps the entrance and
 * the zoom, and they check again after a wait because the session may have ended meanwhile. Until
 * the user moves the window, placement_ lets it be centred again when its size changes.
 */
#include "presentation/PresentationSessionController.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "core/Curves.h"
#include "core/UserDefaults.h"
#include "presentation/GtkPresentationEnvironment.h"
#include "presentation/PresentationSurface.h"
#include "ui/ViewAnimation.h"

namespace velra {

namespace {

// Seconds between two steps of a window animation. The steps take their position from the clock,
// so a late one skips ahead instead of stretching the animation.
constexpr double kAnimationStep = 1.0 / 60;

class SystemRandomSource final : public PresentationRandomSource {
public:
    // Both ends can come up, so integer(0, 150) may return 150. lo must not exceed hi.
    int integer(int lo, int hi) override { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
    // The standard distribution leaves its upper bound out, so it is given the next double above
    // hi.
    double real(double lo, double hi) override {
        // The upper end belongs to the interval.
        return std::uniform_real_distribution<double>(lo, std::nextafter(hi, hi + 1))(engine_);
    }

private:
    std::mt19937 engine_{std::random_device{}()};
};

// Drops a task: a suspended task ends where it is, one that is running finishes on its own.
void dropTask(Task& task) {
    task.cancel();
    // The member is given up as well as cancelled, because markContentReady takes a set
    // contentReadyTask_ for a reveal already under way.
    Task dropped = std::move(task);
}

// Zero and negative sides become 1 and 20000 becomes 16384. The finite check has to come first,
// since std::clamp would hand a NaN straight back.
double sanitisedSide(double side) {
    if (!std::isfinite(side)) return 1;
    return std::clamp(side, 1.0, PresentationSessionController::kMaximumWindowSide);
}

Rect interpolate(const Rect& a, const Rect& b, double t) {
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.width, b.width, t), lerp(a.height, b.height, t)};
}

}  // namespace

std::shared_ptr<PresentationRandomSource> makeSystemPresentationRandomSource() {
    return std::make_shared<SystemRandomSource>();
}

// The instance is never deleted, so its destructor does not run at process exit and late callers
// still find a live controller.
PresentationSessionController& PresentationSessionController::shared() {
    static auto* controller = new PresentationSessionController(GtkPresentationEnvironment::shared());
    return *controller;
}

PresentationSessionController::PresentationSessionController(std::shared_ptr<PresentationEnvironment> environment,
                                                             std::shared_ptr<PresentationRandomSource> random,
                                                             UserDefaults* defaults)
    : environment_(std::move(environment)),
      random_(random ? std::move(random) : makeSystemPresentationRandomSource()),
      defaults_(defaults ? defaults : &UserDefaults::standard()) {
    // A setting that was never stored counts as false, so tutorials show. The store is read only
    // here; afterwards the observable is the value in use and the toggle writes both.
    suppressesPresentationTutorials.set(defaults_->boolValue(kSuppressesTutorialsKey).value_or(false));
}

PresentationSessionController::~PresentationSessionController() = default;

// Rounds in device pixels and converts back to points. On a 1921 wide area starting at 0, an 800
// wide window belongs at 560.5: scale 1 gives 561, scale 2 keeps 560.5, which is pixel 1121. A
// scale below 1 counts as 1, which also rules out dividing by zero.
Point PresentationSessionController::centredOrigin(const Rect& area, Size size, double backingScale) {
    const double s = std::max(backingScale, 1.0);
    return {std::round((area.midX() - size.width * 0.5) * s) / s, std::round((area.midY() - size.height * 0.5) * s) / s};
}

Size PresentationSessionController::fittedWindowSize(Size requested, Size room, bool keepsAspect, double backingScale) {
    // An empty room means the limit is unknown, so the request passes unchanged.
    if (room.isEmpty() || (requested.width <= room.width && requested.height <= room.height)) return requested;
    const double s = std::max(backingScale, 1.0);
    // Rounds down so that the result cannot outgrow the room. The small addition keeps a product
    // such as 1279.9999999 at 1280 instead of losing a whole pixel to floating-point error, and no
    // side falls below 1.
    auto alignedDown = [s](double side) { return std::max(std::floor(side * s + 1e-6) / s, 1.0); };
    if (!keepsAspect)
        return {alignedDown(std::min(requested.width, room.width)), alignedDown(std::min(requested.height, room.height))};
    // The tighter side decides. For 1600 x 900 in a room of 1280 x 800 the ratios are 0.8 and
    // 0.889, so 0.8 gives 1280 x 720; without the aspect rule the result is 1280 x 800.
    const double f = std::min(room.width / requested.width, room.height / requested.height);
    return {alignedDown(requested.width * f), alignedDown(requested.height * f)};
}

// y grows downwards, so up subtracts and down adds. The result is not held inside the screen.
Point PresentationSessionController::nudgedOrigin(Point origin, PresentationArrowKey key) {
    switch (key) {
        case PresentationArrowKey::left: return {origin.x - kNudge, origin.y};
        case PresentationArrowKey::right: return {origin.x + kNudge, origin.y};
        case PresentationArrowKey::down: return {origin.x, origin.y + kNudge};
        case PresentationArrowKey::up: return {origin.x, origin.y - kNudge};
    }
    return origin;
}

void PresentationSessionController::startPresentation(std::shared_ptr<PresentationSurface> content,
                                                      const Uuid& presentationID, PresentationLoadingKind kind,
                                                      bool hasShadow, bool fullScreen, bool showsDock, bool canZoom,
                                                      double width, double height, double cornerRadius) {
    // Must come before the desktop options are read below: it puts back those a full-screen
    // session replaced, which would otherwise be saved as the ones to restore.
    stopPresentation(false);

    const auto screen = environment_->preferredPresentationScreen();
    if (!screen) return;

    velraWindow_ = environment_->mainWindow();
    presentationWindowCanZoom_ = canZoom;
    beginLoading(presentationID, kind);
    if (content) {
        // The callback carries the id of its own presentation, so a late report from earlier
        // content is refused once another one is active. The token covers the case that the
        // controller itself is gone.
        content->onContentTerminated = [this, alive = lifetime_.token(), presentationID](bool reloading) {
            if (alive) markContentTerminated(presentationID, reloading);
        };
        content->onLoadFailed = [this, alive = lifetime_.token(), presentationID](const std::string& reason,
                                                                                  bool requestWentOut) {
            if (alive) markContentFailed(presentationID, reason, requestWentOut);
        };
    }

    if (fullScreen) {
        // The options are saved before they are changed; stopPresentation restores them, also when
        // no window can be made further down.
        const PresentationOptions current = environment_->presentationOptions();
        previousPresentationOptions_ = current;
        environment_->setPresentationOptions(presentationModeOptions(current, showsDock));
    }

    // A size the X server cannot map (zero, negative, not a number, beyond its limits) is brought
    // into range rather than taking the window down. One larger than the work area would be cut
    // down by the desktop behind our back, and centred from the size asked for it would stand off
    // the screen: it is fitted here, and the surfaces lay their content out in what the window has.
    const double scale = std::max(screen->backingScale, 1.0);
    // The work area limits the size even in full screen; the whole screen stands in only when no
    // work area is known.
    const Size room = screen->visibleFrame.isEmpty() ? screen->frame.size() : screen->visibleFrame.size();
    // Only a website may have its sides cut independently, the other kinds shrink uniformly.
    // Sanitising first also keeps the ratios in fittedWindowSize free of a division by zero.
    const Size size = fittedWindowSize({sanitisedSide(width), sanitisedSide(height)}, room,
                                       kind != PresentationLoadingKind::website, scale);
    PresentationWindowConfiguration configuration;
    configuration.size = size;
    configuration.room = room;
    configuration.cornerRadius = std::isfinite(cornerRadius) ? std::max(cornerRadius, 0.0) : 0.0;
    configuration.hasShadow = hasShadow;
    configuration.contentsScale = scale;
    auto window = environment_->makePresentationWindow(*this, std::move(content), configuration);
    // The loading tasks and perhaps the full-screen options are already in effect here, so the
    // failure goes through the full stop to undo them.
    if (!window) {
        stopPresentation(false);
        return;
    }
    auto token = lifetime_.token();
    window->onCommandQ = [this, token] {
        if (token) stopPresentation(true);
    };
    window->onCommandArrow = [this, token](PresentationArrowKey key) {
        if (token) nudgePresentationWindow(key);
    };
    window->usesUnconstrainedPresentationFrame = fullScreen;
    window->onFrameSizeChanged = [this, token] {
        if (token) windowSizeChanged();
    };

    const Rect area = fullScreen ? screen->frame : screen->visibleFrame;
    const Point origin = centredOrigin(area, size, scale);
    // Remembered so that windowSizeChanged can centre again on the same area and scale.
    placement_ = Placement{area, scale, origin};
    window->setFrameOrigin(origin);

    presentationWindow_ = window;
    // Set after presentationWindow_, so an observer that reacts to it already finds the window.
    isPresenting.set(true);

    // Enter from 12 points below the final place (y grows downwards here).
    const Point below{origin.x, origin.y + kEntranceRise};
    // Transparent and lowered before it is ordered front, otherwise it could flash at full opacity
    // before the entrance begins.
    window->setAlphaValue(0);
    window->setFrameOrigin(below);
    window->makeKeyAndOrderFront();
    invalidatePresentationWindowShadow(window);

    // Without a compositor the window cannot fade: it appears at once, as with reduced motion.
    if (environment_->reduceMotion() || !environment_->canFadeWindows()) {
        window->setFrameOrigin(origin);
        window->setAlphaValue(1);
        invalidatePresentationWindowShadow(window);
        return;
    }
    runEntrance(below, origin);
    // Held weakly, so the pending callback does not keep a closed window alive.
    std::weak_ptr<PresentationWindowPort> weakWindow = window;
    // Runs 0.02 s after the 0.3 s entrance is due to end and sets full opacity and the exact
    // place, however late the animation steps came.
    Scheduler::main().post(kEntranceSettle, [this, token, weakWindow, origin] {
        auto w = weakWindow.lock();
        if (!token || !w) return;
        // Centred again meanwhile when the desktop changed the window's size.
        w->setFrameOrigin(placement_ && w == presentationWindow_ ? placement_->origin : origin);
        w->setAlphaValue(1);
        invalidatePresentationWindowShadow(w);
    });
}

// Does nothing once a drag, nudge or zoom has cleared placement_, so a window the user has moved
// is not pulled back to the centre.
void PresentationSessionController::windowSizeChanged() {
    if (!presentationWindow_ || !placement_) return;
    const Point origin = centredOrigin(placement_->area, presentationWindow_->frame().size(), placement_->scale);
    // If the desktop narrows a centred window from 800 to 700 points, its origin has to move 50 to
    // the right.
    const Point shift{origin.x - placement_->origin.x, origin.y - placement_->origin.y};
    if (shift.x == 0 && shift.y == 0) return;
    placement_->origin = origin;
    if (entrance_.step) {
        // Mid-entrance: the rise continues towards the new place.
        entrance_.from = {entrance_.from.x + shift.x, entrance_.from.y + shift.y, 0, 0};
        // Both ends move by the same shift and the start time stays, so the rise keeps its pace
        // and finishes at the new centre.
        entrance_.to = {origin.x, origin.y, 0, 0};
        return;
    }
    const Point current = presentationWindow_->frame().origin();
    presentationWindow_->setFrameOrigin({current.x + shift.x, current.y + shift.y});
}

void PresentationSessionController::runEntrance(Point from, Point to) {
    entrance_.window = presentationWindow_;
    entrance_.startedAt = Scheduler::main().now();
    entrance_.duration = kEntranceDuration;
    // Only the origin is animated; the zero width and height let interpolate serve the entrance
    // and the zoom alike.
    entrance_.from = {from.x, from.y, 0, 0};
    entrance_.to = {to.x, to.y, 0, 0};
    entrance_.fadesIn = true;
    entrance_.step = Scheduler::main().schedule(kAnimationStep, [this] { stepEntrance(); });
}

// One step of the rise and fade, which schedules the next until the time is up. When the window is
// gone the chain simply ends.
void PresentationSessionController::stepEntrance() {
    auto window = entrance_.window.lock();
    if (!window) return;
    // 0.15 s into the 0.3 s entrance t is 0.5. The clamp keeps a late step from overshooting.
    const double t = std::clamp((Scheduler::main().now() - entrance_.startedAt) / entrance_.duration, 0.0, 1.0);
    const double eased = kEaseOut.value(t);
    const Rect r = interpolate(entrance_.from, entrance_.to, eased);
    window->setFrameOrigin({r.x, r.y});
    window->setAlphaValue(eased);
    if (t < 1) entrance_.step = Scheduler::main().schedule(kAnimationStep, [this] { stepEntrance(); });
}

void PresentationSessionController::stopPresentation(bool restoreMainWindow) {
    // The tasks go first, so that none of them publishes progress or a reveal into a session being
    // taken down.
    cancelLoadingTasks();

    dragStartOrigin_.reset();
    dragStartMouseLocation_.reset();
    presentationRestoreFrame_.reset();
    presentationWindowCanZoom_ = false;
    // Taken out of the member before the window is ordered out, so code that runs during the
    // teardown sees no presentation window.
    auto window = std::move(presentationWindow_);
    presentationWindow_.reset();
    placement_.reset();
    captureHolds_ = 0;
    // Capture holds of this session may still be alive; the new generation makes their release
    // count for nothing in the next one.
    ++captureHoldGeneration_;
    activePresentationID_.reset();
    entrance_.step.cancel();
    zoom_.step.cancel();

    if (window) {
        window->onCommandQ = nullptr;
        window->onCommandArrow = nullptr;
        window->onFrameSizeChanged = nullptr;
        window->orderOut();
        window->releaseContent();
    }

    // Set only by a full-screen start and cleared after use, so a repeated stop does not restore
    // old options a second time.
    if (previousPresentationOptions_) {
        environment_->setPresentationOptions(*previousPresentationOptions_);
        previousPresentationOptions_.reset();
    }

    withoutViewAnimation([this] {
        isPresentationContentReady.set(false);
        presentationLoadingProgress.set(0);
        presentationLoadingError.set(std::nullopt);
        isPresentationTutorialVisible.set(false);
        presentationTutorialStep.set(PresentationTutorialStep::capture);
        presenterNotice.set(std::nullopt);
        // Last in the group: an observer told that the presentation ended finds the other
        // published values already reset.
        isPresenting.set(false);
    });

    if (restoreMainWindow && velraWindow_ && velraWindow_->exists()) velraWindow_->makeKeyAndOrderFront();
}

// A reveal still filling its bar is dropped as well, so content that fails in that moment is not
// shown after all.
void PresentationSessionController::cancelLoadingTasks() {
    dropTask(contentReadyTask_);
    dropTask(loadingProgressTask_);
    dropTask(loadingTimeoutTask_);
}

void PresentationSessionController::beginLoading(const Uuid& presentationID, PresentationLoadingKind kind) {
    cancelLoadingTasks();
    dragStartOrigin_.reset();
    dragStartMouseLocation_.reset();
    presentationRestoreFrame_.reset();

    tutorialVisibleBeforeTermination_.reset();
    contentEnded_ = false;
    captureHolds_ = 0;
    ++captureHoldGeneration_;
    // The reference point for the minimum loading time of an image in runContentReady.
    presentationStartedAt_ = Scheduler::main().now();
    activePresentationID_ = presentationID;
    presentationLoadingKind_ = kind;

    resetPresentationLoadingState();

    // Only these two kinds get the slow-loading notice; for the others just the progress task
    // runs.
    if (kind == PresentationLoadingKind::website || kind == PresentationLoadingKind::figma)
        loadingTimeoutTask_ = runLoadingTimeout();
    loadingProgressTask_ = runLoadingProgress();
}

void PresentationSessionController::resetPresentationLoadingState() {
    // Without animation, so the bar starts afresh instead of sliding back from where the last
    // session left it.
    withoutViewAnimation([this] {
        presentationTutorialStep.set(PresentationTutorialStep::capture);
        isPresentationContentReady.set(false);
        isPresentationTutorialVisible.set(false);
        presentationLoadingProgress.set(kProgressStart);
        presentationLoadingError.set(std::nullopt);
    });
}

// Puts up a notice and nothing more: loading goes on, and content that becomes ready later clears
// the notice and is still revealed.
Task PresentationSessionController::runLoadingTimeout() {
    co_await sleepFor(kSlowLoadingTimeout);
    if (Task::currentIsCancelled()) co_return;
    if (!isPresenting.get() || isPresentationContentReady.get()) co_return;
    withoutViewAnimation([this] { presentationLoadingError.set(std::string(kSlowLoadingNotice)); });
}

// Simulated progress: after each random pause the bar covers part of the distance left to the
// ceiling, so it slows down but does not look finished. It runs until it is cancelled or the
// content is ready.
Task PresentationSessionController::runLoadingProgress() {
    for (;;) {
        if (Task::currentIsCancelled() || isPresentationContentReady.get()) co_return;
        const int r = random_->integer(0, 150);
        // Pauses between 0.135 and 0.285 s.
        co_await sleepFor((135 + r) / 1000.0);
        if (Task::currentIsCancelled() || isPresentationContentReady.get()) co_return;
        const double p = presentationLoadingProgress.get();
        const double u = random_->real(0.1, 0.26);
        // From 0.06 with u = 0.2 the step is 0.85 * 0.2 = 0.17, giving 0.23; the next is 0.136.
        // Near the ceiling the minimum takes over: at 0.90 the share would be only 0.002, so 0.006
        // is added.
        const double step = std::max(std::max(kProgressCeiling - p, 0.0) * u, kMinimumProgressStep);
        // Lasts a third longer than the pause, 0.18 to 0.38 s, so the next step normally starts
        // while this one still moves and the bar does not halt in between.
        withViewAnimation(Animation::easeInOut((r + 135) / 750.0), [&] {
            presentationLoadingProgress.set(std::min(presentationLoadingProgress.get() + step, kProgressCeiling));
        });
    }
}

void PresentationSessionController::markContentReady(const Uuid& presentationID) {
    if (!activePresentationID_ || *activePresentationID_ != presentationID) return;
    // Refuses a second report once the content is shown or its reveal is under way, and any report
    // after the content ended for good.
    if (isPresentationContentReady.get() || contentReadyTask_ || contentEnded_) return;
    contentReadyTask_ = runContentReady();
}

// Fills the bar, waits for the fill to be seen, then swaps the loading layer for the content. Both
// waits are followed by a check, because a stop or a content notice may have cancelled the task.
Task PresentationSessionController::runContentReady() {
    if (presentationLoadingKind_ == PresentationLoadingKind::image) {
        // An image is never revealed earlier than 0.3 s after loading began.
        const double wait = presentationStartedAt_ + kImageMinimumLoading - Scheduler::main().now();
        // An image ready 0.1 s after loading began waits another 0.2 s; one that took longer than
        // 0.3 s does not wait.
        if (wait > 0) co_await sleepFor(wait);
    }
    if (Task::currentIsCancelled() || !isPresenting.get()) co_return;

    // The progress task has to end before the bar is set to 1, or its next step would pull it back
    // to the 0.91 ceiling.
    dropTask(loadingProgressTask_);
    dropTask(loadingTimeoutTask_);
    presentationLoadingError.set(std::nullopt);
    withViewAnimation(Animation::easeOut(kReadyFill), [this] { presentationLoadingProgress.set(1); });
    co_await sleepFor(kReadyFill);
    if (Task::currentIsCancelled() || !isPresenting.get()) co_return;

    // A page that was showing before it ended gets its tutorial back as it was; a first reveal
    // follows the stored setting.
    const bool tutorial =
        tutorialVisibleBeforeTermination_.value_or(!suppressesPresentationTutorials.get());
    tutorialVisibleBeforeTermination_.reset();
    withoutViewAnimation([this, tutorial] {
        isPresentationContentReady.set(true);
        isPresentationTutorialVisible.set(tutorial);
    });
    // Emptying the member lets markContentReady accept the report of a page that reloads later.
    Task self = std::move(contentReadyTask_);  // runs to its end without a handle
}

// A tutorial that a capture is holding off the screen counts as showing when its state is
// recorded, since it was hidden only for the picture.
void PresentationSessionController::markContentTerminated(const Uuid& presentationID, bool reloading) {
    if (!activePresentationID_ || *activePresentationID_ != presentationID || !isPresenting.get()) return;
    // A page that ends before it was ever revealed leaves the tutorial to its first reveal.
    if (isPresentationContentReady.get() && !tutorialVisibleBeforeTermination_)
        tutorialVisibleBeforeTermination_ = isPresentationTutorialVisible.get() || captureHolds_ > 0;
    showContentNotice(WebContentTermination::notice(reloading), reloading);
}

void PresentationSessionController::markContentFailed(const Uuid& presentationID, const std::string& reason,
                                                      bool requestWentOut) {
    if (!activePresentationID_ || *activePresentationID_ != presentationID || !isPresenting.get()) return;
    // The first final notice stays; a failure reported after it does not replace its text.
    if (contentEnded_) return;
    showContentNotice(loadFailureNotice(reason, requestWentOut), false);
}

std::string PresentationSessionController::loadFailureNotice(const std::string& reason, bool requestWentOut) {
    // Trailing full stops, spaces and line breaks go, because the sentence gets its own full stop:
    // "Could not connect. " becomes "This page could not be loaded: Could not connect. Check the
    // address...". A reason with nothing else in it leaves no colon behind.
    std::string why = reason;
    while (!why.empty() && (why.back() == '.' || why.back() == ' ' || why.back() == '\n')) why.pop_back();
    std::string notice = "This page could not be loaded";
    if (!why.empty()) notice += ": " + why;
    if (!requestWentOut) return notice + ". Close the window and start the presentation again.";
    return notice + ". Check the address and your connection, or close the window.";
}

void PresentationSessionController::showContentNotice(const std::string& notice, bool reloading) {
    cancelLoadingTasks();
    // From here markContentReady refuses reports until the next beginLoading, unless the page is
    // reloading.
    contentEnded_ = !reloading;
    withoutViewAnimation([this, &notice, reloading] {
        isPresentationContentReady.set(false);
        isPresentationTutorialVisible.set(false);
        presentationLoadingProgress.set(reloading ? kProgressStart : 0);
        presentationLoadingError.set(notice);
    });
    // Started only after readiness was cleared above, since the loop ends at once while the
    // content counts as ready. The slow-loading timeout is not started again.
    if (reloading) loadingProgressTask_ = runLoadingProgress();
}

void PresentationSessionController::advancePresentationTutorial() {
    // Clicks that arrive while the last step fades out must not advance anything. The step stays
    // at move after that and goes back to capture with the next loading or stop.
    if (!isPresentationTutorialVisible.get()) return;
    switch (presentationTutorialStep.get()) {
        case PresentationTutorialStep::capture:
            withViewAnimation(Animation::easeInOut(0.28),
                              [this] { presentationTutorialStep.set(PresentationTutorialStep::close); });
            break;
        case PresentationTutorialStep::close:
            withViewAnimation(Animation::easeInOut(0.28),
                              [this] { presentationTutorialStep.set(PresentationTutorialStep::move); });
            break;
        case PresentationTutorialStep::move:
            withViewAnimation(Animation::easeOut(0.22), [this] { isPresentationTutorialVisible.set(false); });
            break;
    }
}

namespace {
// Runs its release when the last holder lets go.
struct CaptureHoldRelease {
    std::function<void()> release;
    // CaptureHold is a shared_ptr<void>, but the pointer keeps the deleter of the type it was made
    // with, so this destructor still runs.
    ~CaptureHoldRelease() {
        if (release) release();
    }
};
}  // namespace

// Hides what does not belong in the picture, then hands over a hold through ready. The hold is
// null when there was no tutorial to bring back, including when only a notice was cleared.
void PresentationSessionController::clearTutorialForCapture(bool fullScreen,
                                                            std::function<void(CaptureHold hold)> ready) {
    if (!ready) return;
    const bool shows = isPresentationTutorialVisible.get();
    const bool noticeShown = presenterNotice.get().has_value();
    // With nothing to hide, ready runs before this call returns, so callers must cope with both an
    // immediate and a later callback.
    if (!presentationWindow_ || (!shows && captureHolds_ == 0 && !noticeShown)) {
        ready(nullptr);
        return;
    }
    // A notice is no part of the picture either: it ends here (a failing capture brings its own).
    if (noticeShown) presenterNotice.set(std::nullopt);
    CaptureHold hold;
    if (shows || captureHolds_ > 0) {
        // At once, without the fade: the next frame must already be the plain content.
        withoutViewAnimation([this, fullScreen] {
            isPresentationTutorialVisible.set(false);
            if (fullScreen && presentationTutorialStep.get() == PresentationTutorialStep::capture)
                presentationTutorialStep.set(PresentationTutorialStep::close);
        });
        // Counted before waiting for the frame, so a second capture in the meantime sees the
        // tutorial as held. The waiting callback owns the hold: if it is destroyed without
        // running, the hold is released too.
        ++captureHolds_;
        auto release = std::make_shared<CaptureHoldRelease>();
        release->release = [this, token = lifetime_.token(), generation = captureHoldGeneration_] {
            if (token) releaseCaptureHold(generation);
        };
        hold = std::move(release);
    }
    // Also a capture that comes while an earlier one holds the tutorial off waits for the frame:
    // the earlier one's may not have been shown yet.
    presentationWindow_->whenFramePresented(
        [ready = std::move(ready), hold = std::move(hold)]() mutable { ready(std::move(hold)); });
}

void PresentationSessionController::releaseCaptureHold(int generation) {
    // A hold taken before the last start or stop has an older generation and must not lower the
    // count of the current session.
    if (generation != captureHoldGeneration_ || captureHolds_ <= 0) return;
    // With two overlapping captures the first release goes from 2 to 1 and changes nothing; the
    // second reaches 0 and lets the tutorial fade back in.
    if (--captureHolds_ > 0) return;
    // A page that ended meanwhile brings the tutorial back with its next readiness.
    if (!isPresenting.get() || !isPresentationContentReady.get() || contentEnded_) return;
    withViewAnimation(Animation::easeOut(0.38), [this] { isPresentationTutorialVisible.set(true); });
}

void PresentationSessionController::showPresenterNotice(const std::string& message) {
    if (!isPresenting.get() || !presentationWindow_ || message.empty()) return;
    presenterNotice.set(message);
    // The notice's row has faded by then; kept, every later capture would wait for a frame
    // without it although nothing of it shows.
    presenterNoticeExpiry_ = Scheduler::main().schedule(kPresenterNoticeLifetime, [this, message] {
        if (presenterNotice.get() == message) presenterNotice.set(std::nullopt);
    });
}

// Takes effect at the next first reveal; a tutorial already on screen is not hidden here.
void PresentationSessionController::toggleSuppressesPresentationTutorials() {
    const bool value = !suppressesPresentationTutorials.get();
    suppressesPresentationTutorials.set(value);
    defaults_->setBool(kSuppressesTutorialsKey, value);
}

void PresentationSessionController::nudgePresentationWindow(PresentationArrowKey key) {
    if (!presentationWindow_) return;
    // The user has chosen a place, so a later size change must not centre the window again.
    placement_.reset();
    presentationWindow_->setFrameOrigin(nudgedOrigin(presentationWindow_->frame().origin(), key));
}

void PresentationSessionController::beginPresentationWindowDrag() {
    // Repeated calls within one drag keep the first records, from which the whole travel is
    // measured.
    if (dragStartOrigin_ && dragStartMouseLocation_) return;
    if (!presentationWindow_) return;
    placement_.reset();
    dragStartOrigin_ = presentationWindow_->frame().origin();
    dragStartMouseLocation_ = environment_->pointerLocation();
}

// Works from the start of the drag, not from the last move, so skipped events leave no error: with
// the origin at x 100 and the pointer gone from 500 to 530, the window stands at 130.
void PresentationSessionController::movePresentationWindowWithPointer() {
    if (!presentationWindow_ || !dragStartOrigin_ || !dragStartMouseLocation_) return;
    const Point pointer = environment_->pointerLocation();
    presentationWindow_->setFrameOrigin({dragStartOrigin_->x + (pointer.x - dragStartMouseLocation_->x),
                                         dragStartOrigin_->y + (pointer.y - dragStartMouseLocation_->y)});
}

void PresentationSessionController::endPresentationWindowDrag() {
    dragStartOrigin_.reset();
    dragStartMouseLocation_.reset();
}

// The first call remembers the frame and grows the window to the work area, the next returns it to
// that frame. A set presentationRestoreFrame_ is what marks the window as zoomed.
void PresentationSessionController::togglePresentationZoom() {
    if (!presentationWindowCanZoom_ || !presentationWindow_) return;
    const auto screen = presentationWindow_->screen();
    if (!screen) return;
    placement_.reset();
    const Rect current = presentationWindow_->frame();
    Rect target;
    if (!presentationRestoreFrame_) {
        presentationRestoreFrame_ = current;
        target = screen->visibleFrame;
    } else {
        target = *presentationRestoreFrame_;
        presentationRestoreFrame_.reset();
    }
    zoom_.window = presentationWindow_;
    zoom_.startedAt = Scheduler::main().now();
    zoom_.duration = kZoomDuration;
    // Starts from the frame the window has now, so toggling in mid-zoom turns round without a
    // jump.
    zoom_.from = current;
    zoom_.to = target;
    zoom_.step = Scheduler::main().schedule(kAnimationStep, [this] { stepZoom(); });
}

void PresentationSessionController::stepZoom() {
    auto window = zoom_.window.lock();
    if (!window) return;
    const double t = std::clamp((Scheduler::main().now() - zoom_.startedAt) / zoom_.duration, 0.0, 1.0);
    // The last step sets the target itself, so the final frame does not depend on how exactly the
    // curve ends.
    window->setFrame(t >= 1 ? zoom_.to : interpolate(zoom_.from, zoom_.to, kZoomCurve.value(t)));
    if (t < 1) zoom_.step = Scheduler::main().schedule(kAnimationStep, [this] { stepZoom(); });
}

// Invalidates the shadow now and once more from the scheduler. By then the window may be closed or
// hidden, hence the weak pointer and the second check.
void PresentationSessionController::invalidatePresentationWindowShadow(
    const std::shared_ptr<PresentationWindowPort>& window) {
    if (!window || !window->hasShadow()) return;
    window->invalidateShadow();
    std::weak_ptr<PresentationWindowPort> weak = window;
    Scheduler::main().post(0, [weak] {
        auto w = weak.lock();
        if (w && w->isVisible() && w->hasShadow()) w->invalidateShadow();
    });
}

}  // namespace velra
