#include "capture/PermissionSetupSheetModel.h"

namespace velra {

const PermissionSetupSheetContent& permissionSetupSheetContent(PermissionSetupKind kind) {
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
    return kind == PermissionSetupKind::screenCapture ? screen : input;
}

std::string permissionProgressRingLabel(int grantedCount) { return std::to_string(grantedCount) + "\u00B72"; }

std::pair<double, double> permissionProgressRingOpacities(int grantedCount) {
    return {grantedCount >= 1 ? 0.82 : 0.12, grantedCount >= 2 ? 0.82 : 0.12};
}

}  // namespace velra
