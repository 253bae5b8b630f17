// The home's permission gate: the source inputs stay closed until both permissions are granted and
// the set-up has been finished by a relaunch. A revoked permission closes the gate again at once.
// Where the desktop's portals give the permissions a grant works at once: the gate opens as soon as
// both are there, with no restart.

#include "account/OnboardingSequence.h"
#include "capture/PermissionPreflight.h"
#include "capture/PermissionSetupKind.h"
#include "capture/PermissionSetupSheetModel.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeView.h"
#include "recents/RecentsModel.h"
#include "ui/WindowSizeManager.h"

namespace velra {

namespace {

// Both permissions came from the desktop's portals during the run: nothing waits for a restart.
void completePermissionSetupWithoutRestart(FreeHomeView& home) {
    home.permissionSetupCompleted = true;
    UserDefaults::standard().setBool("velra.permissionSetupCompleted", true);
    UserDefaults::standard().setBool("velra.permissionRestartPending", false);
    // The card goes: a home at rest takes the height it has without it.
    const bool isResting = home.hasStarted.get() && home.sequence.homeAnimationReady.get() &&
                           home.hasCompletedOptionsEntrance.get() && !home.isShowingImageSelection.get() &&
                           !home.recents().selectedRecentSessionID.get();
    if (isResting)
        home.windowSizeManager.resizeToHeight(
            home.homeTrayHeight(static_cast<int>(home.homeRecentSessions().size())), 0.82, true);
}

}  // namespace

int FreeHomeView::grantedPermissionCount() const {
    return (systemScreenshotTracker.screenRecordingGranted.get() ? 1 : 0) +
           (systemScreenshotTracker.inputMonitoringGranted.get() ? 1 : 0);
}

bool FreeHomeView::isPermissionGateOpen() const {
    return permissionSetupCompleted.get() && grantedPermissionCount() == 2;
}

void FreeHomeView::handleGrantedPermissionCountChange() {
    if (grantedPermissionCount() == 2 && !permissionSetupCompleted.get() && permissionsGrantedByDesktopPortals())
        completePermissionSetupWithoutRestart(*this);
    if (grantedPermissionCount() <= 1) {
        // During a run the home only ever clears the set-up; a relaunch completes it again.
        permissionSetupCompleted = false;
        UserDefaults::standard().setBool("velra.permissionSetupCompleted", false);
        UserDefaults::standard().setBool("velra.permissionRestartPending", false);

        // The card comes back: grow the window for it when the home is at rest and too short.
        const bool isResting = hasStarted.get() && sequence.homeAnimationReady.get() &&
                               hasCompletedOptionsEntrance.get() && !isShowingImageSelection.get() &&
                               !recents_->selectedRecentSessionID.get();
        if (!permissionSetupCompleted.get() && isResting && visibleHeight.get() < permissionSetupHomeHeight() - 1)
            revealPermissionSection().detach();
    }
    // A sheet whose permission has just been granted closes; the other one stays.
    const auto sheet = activePermissionSheet.get();
    const bool granted = (sheet == PermissionSetupKind::screenCapture && systemScreenshotTracker.screenRecordingGranted.get()) ||
                         (sheet == PermissionSetupKind::inputMonitoring && systemScreenshotTracker.inputMonitoringGranted.get());
    if (granted) activePermissionSheet = std::nullopt;
}

void FreeHomeView::presentPermissionSetup() {
    if (trackerCalls.refreshPermissionStatus) trackerCalls.refreshPermissionStatus();
    if (grantedPermissionCount() == 2) {
        if (permissionsGrantedByDesktopPortals())
            completePermissionSetupWithoutRestart(*this);
        else if (relaunchToFinishPermissionSetup)
            relaunchToFinishPermissionSetup();
        return;
    }
    // Screen recording is always asked for first.
    activePermissionSheet = systemScreenshotTracker.screenRecordingGranted.get() ? PermissionSetupKind::inputMonitoring
                                                                                  : PermissionSetupKind::screenCapture;
}

void FreeHomeView::showPermissionReminder() {
    if (trackerCalls.refreshPermissionStatus) trackerCalls.refreshPermissionStatus();
    showToast(permissionReminder(systemScreenshotTracker.screenRecordingGranted.get(),
                                 systemScreenshotTracker.inputMonitoringGranted.get(),
                                 permissionsGrantedByDesktopPortals()),
              true, false);
}

bool FreeHomeView::showsPermissionSetupInputBlocker(bool isRowShown) const {
    return isRowShown && !isPermissionGateOpen();
}

std::string FreeHomeView::permissionSetupCardTitle() const {
    return grantedPermissionCount() == 2 && !permissionsGrantedByDesktopPortals() ? permissionCardTitleRestart
                                                                                   : permissionCardTitleMissing;
}

void FreeHomeView::permissionMarkDidAppear() {
    // The widget turns the mark once every 6 s while this is true; a second appearance adds no
    // second turn.
    if (isPermissionMarkSpinning.get()) return;
    withViewAnimation(Animation::linear(6), [&] { isPermissionMarkSpinning = true; });
}

}  // namespace velra
