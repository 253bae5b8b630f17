// The home toast: a capsule that drops in, widens to one line, narrows and leaves in about 4.27 s.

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

}  // namespace velra
