// The home toast (a capsule that drops in, widens to one line, narrows and leaves in about 4.27 s)
// and the Figma option's one-off sweep.

#include "home/FreeHomeView.h"
#include "ui/FreeHomeToastRow.h"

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
    // A replaced sequence stops before it touches the toast again (its successor owns it).
    return FreeHomeToastRow::runPhases(3.2, [this](std::optional<ScreenshotDeletionToastPhase> phase) {
        sourceToastPhase = phase;
        if (!phase) sourceToastTask = Task();
    });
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
