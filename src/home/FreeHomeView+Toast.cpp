// The home toast (a capsule that drops in, widens to one line, narrows and leaves in about 4.27 s)
// and the Figma option's one-off sweep.

#include "home/FreeHomeView.h"

namespace velra {

// ---- Home toast ----

void FreeHomeView::showToast(const std::string& message, bool isPermissionReminder, bool isSuccess) {
    if (isSuccess) {
        sourceToastTask.cancel();
    } else if (sourceToastPhase.get()) {
        return;  // dropped, not queued
    }
    withoutViewAnimation([&] { showHomeToast(message, isPermissionReminder, isSuccess); });
    sourceToastTask = runToastPhases();
}

void FreeHomeView::showHomeToast(const std::string& message, bool isPermissionReminder, bool isSuccess) {
    sourceToastMessage = message;
    sourceToastIsPermissionReminder = isPermissionReminder;
    sourceToastIsSuccess = isSuccess;
    sourceToastPhase = ScreenshotDeletionToastPhase::entering;
}

Task FreeHomeView::runToastPhases() {
    // The task starts on a later turn, so the entering state is drawn before anything moves. The
    // waits count from the start of each step's animation. A replaced sequence stops before it
    // touches the toast again (its successor owns it).
    struct Step {
        std::optional<ScreenshotDeletionToastPhase> phase;
        CubicBezierCurve curve;
        double animation;
        double wait;
    };
    static constexpr Step kSteps[] = {
        {ScreenshotDeletionToastPhase::icon, kRevealEasing, 0.42, 0.36},
        {ScreenshotDeletionToastPhase::expanded, kRevealEasing, 0.44, 3.2},
        {ScreenshotDeletionToastPhase::icon, kRevealEasing, 0.28, 0.32},
        {ScreenshotDeletionToastPhase::exiting, kSharedEasing, 0.36, 0.39},
    };
    for (const auto& step : kSteps) {
        if (Task::currentIsCancelled()) co_return;
        withViewAnimation(Animation::timingCurve(step.curve, step.animation), [&] { sourceToastPhase = step.phase; });
        co_await sleepFor(step.wait);
    }
    if (Task::currentIsCancelled()) co_return;
    sourceToastPhase = std::nullopt;
    sourceToastTask = Task();
}

// ---- Figma option hint ----

void FreeHomeView::startFigmaOptionShimmer() {
    figmaOptionShimmerTask.cancel();
    withoutViewAnimation([&] {
        isFigmaOptionShimmerActive = true;
        figmaOptionShimmerProgress = 0;
    });
    figmaOptionShimmerTask = runFigmaOptionShimmer();
}

Task FreeHomeView::runFigmaOptionShimmer() {
    // Starts on a later turn: the outline is drawn at 0 before the sweep moves.
    if (Task::currentIsCancelled()) co_return;
    withViewAnimation(Animation::timingCurve(kSharedEasing, 1.16), [&] { figmaOptionShimmerProgress = 1.115; });
    co_await sleepFor(1.19);
    if (Task::currentIsCancelled()) co_return;
    withoutViewAnimation([&] { isFigmaOptionShimmerActive = false; });
    // The progress stays at its end until the next hint sets it back to 0.
    figmaOptionShimmerTask = Task();
}

}  // namespace velra
