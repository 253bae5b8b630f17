#pragma once
// The path from a missing permission to a process in which both work: the Allow action of the
// set-up sheet, the request, the desktop's privacy settings, the re-check when the user comes
// back to Velra, and the launch-time bookkeeping of the two set-up defaults.
//
// On X11 the "permissions" are capabilities of the display (platform/X11Session): a request
// cannot grant them, and neither can any settings panel, so a refused one opens the desktop's
// privacy settings where there are any and always explains what is missing.

#include <functional>
#include <optional>
#include <string>

#include "capture/PermissionSetupKind.h"
#include "core/Observable.h"
#include "core/Task.h"

namespace velra {

class SystemScreenshotSessionTracker;

// At launch and when the root view first shows, once the user has reached the home screen:
// records whether both permissions are granted and clears a pending restart.
void refreshPermissionSetupState();

// What the desktop answered a request made again after a refusal: whether screenshots are allowed
// now, and else what the set-up sheet tells the user.
using DesktopAnswered = std::function<void(bool allowed, std::string help)>;

// What a request can do on this platform: look again (on Wayland, see below).
bool requestScreenCaptureAccess(DesktopAnswered answered = {});
// The request on Wayland: false without a Screenshot portal, true when the user has not refused
// Velra. After a refusal it clears the answer the desktop stored for Velra and asks the desktop
// again (its question shows anew) and gives false: the answer arrives later, through `answered`
// and the permission polling that follows the Allow action.
bool requestScreenshotsFromDesktop(DesktopAnswered answered = {});
bool requestListenEventAccess();

// The pane anchor of each permission ("Privacy_ScreenCapture", "Privacy_ListenEvent").
const char* privacySettingsAnchor(PermissionSetupKind kind);

// Opens the desktop's privacy settings for the permission; false when the desktop has none we
// know how to open.
using PrivacySettingsOpener = std::function<bool(PermissionSetupKind)>;
bool openPrivacySettingsPane(PermissionSetupKind kind);
void setPrivacySettingsOpenerForTesting(PrivacySettingsOpener opener);

// Why the permission is missing and what the user can do (no settings pane can grant it).
std::string missingPermissionExplanation(PermissionSetupKind kind);

// What the set-up sheet says on Wayland once the desktop answered again.
namespace desktopAnswerHelp {
inline constexpr const char* refused =
    "You chose Deny. Press Allow Permission again and choose Allow when your desktop asks about screenshots.";
inline constexpr const char* failed =
    "Your desktop couldn\u2019t ask: its screenshot service failed or didn\u2019t answer. Press Allow Permission to "
    "try again.";
inline constexpr const char* storeUnchangeable =
    "Velra couldn\u2019t change the answer your desktop keeps. Allow screenshots for Velra in your desktop\u2019s "
    "privacy settings, then come back to Velra.";
}  // namespace desktopAnswerHelp

// The root view's part of the set-up: it owns one, hands its Allow action to the sheet and
// forwards the application's activation changes.
class PermissionSetupFlow {
public:
    PermissionSetupFlow(SystemScreenshotSessionTracker& tracker,
                        Observable<std::optional<PermissionSetupKind>>& activePermissionSheet);
    ~PermissionSetupFlow();
    PermissionSetupFlow(const PermissionSetupFlow&) = delete;
    PermissionSetupFlow& operator=(const PermissionSetupFlow&) = delete;

    // The permission whose settings the user may come back from, and whether Velra lost the focus
    // since.
    std::optional<PermissionSetupKind> permissionSettingsReturnCandidate;
    bool permissionSettingsDidDeactivateVelra = false;
    // Shown by the sheet after a refused request: what is missing and what the user can do.
    Observable<std::string> missingPermissionHelp;

    // The sheet's Allow Permission button.
    void allowPermission();
    void handleAppDidResignActive();
    void handleAppDidBecomeActive();
    // The signed-in account changed: the re-check stops and the flow forgets where it was.
    void resetForAccountChange();

    bool isRecognizingPermission() const { return !permissionRecognitionTask.isFinished(); }

    static constexpr int kRecognitionChecks = 20;
    static constexpr double kRecognitionInterval = 0.5;

private:
    // The token travels with the task from its creation: a replaced re-check has no handle left
    // and may first run after the flow is gone.
    Task runPermissionRecognition(Lifetime::Token alive, PermissionSetupKind kind);

    SystemScreenshotSessionTracker& tracker_;
    Observable<std::optional<PermissionSetupKind>>& activePermissionSheet_;
    Task permissionRecognitionTask;
    sigc::connection sheetChange_;
    Lifetime lifetime_;
};

}  // namespace velra
