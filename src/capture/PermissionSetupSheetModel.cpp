/*
 * Picks the fixed texts, icons and colours for a permission and turns the granted flags into the
 * home card's wording and ring values. The sheet contents are built once and handed out by
 * reference; the card, reminder and ring functions work from their arguments alone. A portal flag
 * selects between two sets of wording, and the one-argument lookup asks the preflight code for it.
 */
#include "capture/PermissionSetupSheetModel.h"

#include "capture/PermissionPreflight.h"

namespace velra {

namespace {
// What the desktops call the permission their Screenshot portal asks for.
constexpr const char* kDesktopScreenPermission = "Screenshots";
}  // namespace

const PermissionSetupSheetContent& permissionSetupSheetContent(PermissionSetupKind kind) {
    return permissionSetupSheetContent(kind, permissionsGrantedByDesktopPortals());
}

const PermissionSetupSheetContent& permissionSetupSheetContent(PermissionSetupKind kind, bool desktopPortals) {
    // Built on the first call and kept until exit, so the returned reference stays valid for
    // callers that hold it.
    static const PermissionSetupSheetContent screen{
        "Keep full-screen captures in\nRecents.",
        "This permission is called Screen Recording. Velra stores native screenshot captures in My Velra Shots; "
        "only Shift+Super+3 full-screen captures appear in the in-app viewer.",
        "No audio or video is recorded or stored",
        {{"permission_no_audio", "waveform"}, {"permission_no_video", "video"}},
        "Active only while presenting",
        {"permission_active_presentation", "rectangle.inset.filled"},
        {"permission_screen_capture", "clock.arrow.circlepath"},
        "092A55",
        0.58,
        "2F87FF",
    };
    static const PermissionSetupSheetContent input{
        "Recognize native desktop\nscreenshot shortcuts.",
        "Velra uses Input Monitoring only during an active presentation to recognize native desktop screenshot "
        "shortcuts. Typed text is never read or stored.",
        "Never reads or stores what you type",
        {{"permission_keyboard_privacy", "keyboard"}},
        "Active only during presentations",
        {"permission_active_presentation", "rectangle.inset.filled"},
        {"permission_input_monitoring", "command"},
        "003F2A",
        0.72,
        "00E78A",
    };
    // Starts as a copy of the screen content, so it must stay below it; edits made there carry
    // over, except to the body.
    static const PermissionSetupSheetContent desktopScreen = [] {
        PermissionSetupSheetContent c = screen;
        c.body = "Your desktop calls this permission Screenshots. Velra stores native screenshot captures in My Velra "
                 "Shots; only Shift+Super+3 full-screen captures appear in the in-app viewer.";
        return c;
    }();
    // The input texts are the same with or without portals; the flag matters only for the screen
    // kind.
    if (kind == PermissionSetupKind::inputMonitoring) return input;
    return desktopPortals ? desktopScreen : screen;
}

PermissionCardLines permissionCardLines(bool screenGranted, bool inputGranted, bool desktopPortals,
                                        bool screenRefused) {
    // Without portals the granted and refused flags are not looked at.
    if (!desktopPortals)
        return {"Velra needs two permissions. Allow both, then restart once.",
                "Click restart after allowing both permissions."};
    // The order of the cases matters: a refused screen with input also missing counts 2 and gets
    // the two-permission text, not the refusal.
    const int missing = (screenGranted ? 0 : 1) + (inputGranted ? 0 : 1);
    // After a Deny the desktop does not ask again by itself: the sheet's Allow is the way back.
    if (!screenGranted && inputGranted && screenRefused)
        return {std::string(kDesktopScreenPermission) + " were refused for Velra.",
                "Allow them again here. No restart needed."};
    if (missing == 0) return {"Velra has what it needs.", "No restart needed."};
    if (missing == 2) return {"Velra needs two permissions.", "Allow both. No restart needed."};
    if (!screenGranted)
        return {std::string("Velra needs one permission: ") + kDesktopScreenPermission + ".",
                "Allow it when your desktop asks. No restart needed."};
    // Reached only with the screen granted and input missing; the other cases have returned.
    return {"Velra can\u2019t hear the screenshot shortcuts.", "Open Velra from your desktop session."};
}

std::string permissionReminder(bool screenGranted, bool inputGranted, bool desktopPortals) {
    if (!desktopPortals)
        return screenGranted && inputGranted ? "Restart Velra to finish permission setup."
                                             : "Allow both permissions to use Velra.";
    // Tested first, or the next line would name the screen permission alone.
    if (!screenGranted && !inputGranted) return "Allow both permissions to use Velra.";
    if (!screenGranted) return std::string("Allow ") + kDesktopScreenPermission + " to use Velra.";
    if (!inputGranted) return "Open Velra from your desktop session to use it.";
    return "Velra has what it needs.";
}

// The escape takes exactly four hex digits, so the last 2 is plain text: a count of 1 gives "1·2".
std::string permissionProgressRingLabel(int grantedCount) { return std::to_string(grantedCount) + "\u00B72"; }

std::pair<double, double> permissionProgressRingOpacities(int grantedCount) {
    // Right half first, then left: a count of 1 gives 0.82 and 0.12.
    return {grantedCount >= 1 ? 0.82 : 0.12, grantedCount >= 2 ? 0.82 : 0.12};
}

}  // namespace velra
