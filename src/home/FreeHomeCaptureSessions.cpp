/*
 * Answers the capture model's questions about the home and passes its requests on to the
 * FreeHomeView, reading the home's state afresh at each call and keeping none of its own.
 */
#include "home/FreeHomeCaptureSessions.h"

#include "account/OnboardingSequence.h"
#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "platform/X11ScreenCapture.h"
#include "recents/RecentsModel.h"
#include "ui/PreferredPresentationScreen.h"
#include "ui/WindowSizeManager.h"

namespace velra {

// Empty when there is no preferred screen, so a caller must cope with having no display.
std::optional<std::uint32_t> FreeHomeCaptureSessions::presentationDisplayID() {
    auto screen = preferredPresentationScreen();
    return screen ? x11::displayIDOfMonitor(screen->gobj()) : std::nullopt;
}

bool FreeHomeCaptureSessions::showsCursor() const { return home_.options().isShowCursorEnabled.get(); }

void FreeHomeCaptureSessions::showToast(const std::string& message, bool isPermissionReminder, bool isSuccess) {
    home_.showToast(message, isPermissionReminder, isSuccess);
}

bool FreeHomeCaptureSessions::isAtRest() const {
    // An open image picker or a selected recent session makes this false even after start-up and
    // the entrance are done.
    return home_.hasStarted.get() && home_.sequence.homeAnimationReady.get() &&
           home_.hasCompletedOptionsEntrance.get() && !home_.options().isShowingImageSelection.get() &&
           !home_.recents().selectedRecentSessionID.get();
}

void FreeHomeCaptureSessions::resizeWithoutPermissionCard() {
    home_.windowSizeManager.resizeToHeight(home_.homeTrayHeight(static_cast<int>(home_.homeRecentSessions().size())),
                                           0.82, true);
}

void FreeHomeCaptureSessions::revealPermissionCardIfShort() {
    // One point of slack ignores rounding: for a setup height of 500, a visible 499.2 stays as it
    // is and 498 reveals the card.
    if (home_.visibleHeight.get() < home_.permissionSetupHomeHeight() - 1) home_.revealPermissionSection().detach();
}

}  // namespace velra
