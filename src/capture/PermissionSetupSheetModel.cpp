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

void PermissionSetupOverlayModel::apply(std::optional<PermissionSetupKind> kind, bool visible, bool animated) {
    displayedKind_ = kind;
    isSheetVisible_ = visible;
    changed_.emit(animated);
}

void PermissionSetupOverlayModel::handlePermissionKindChange(std::optional<PermissionSetupKind> kind) {
    retirementTask_.cancel();
    ++generation_;
    if (!kind) {
        // Slide down and fade the backdrop; the sheet itself goes once the motion is over.
        apply(displayedKind_, false, true);
        retirementTask_ = retire(lifetime_.token());
        return;
    }
    // Built at once below the edge, then slid up after one turn of the loop.
    apply(kind, false, false);
    enter(lifetime_.token(), generation_).detach();
}

Task PermissionSetupOverlayModel::retire(Lifetime::Token alive) {
    const bool slept = co_await sleepFor(kRetirementDelay);
    if (!slept || Task::currentIsCancelled() || !alive) co_return;
    apply(std::nullopt, isSheetVisible_, false);
}

Task PermissionSetupOverlayModel::enter(Lifetime::Token alive, unsigned long generation) {
    // The task starts on a later turn: that is the yield. It is detached, so the model may be gone
    // by then: its token was taken when the task was made.
    // A close (or another kind) that came in before this turn wins: sliding up now would leave a
    // dimmed backdrop that takes every click once the sheet is retired.
    if (!alive || generation != generation_) co_return;
    apply(displayedKind_, true, true);
    co_return;
}

std::string permissionProgressRingLabel(int grantedCount) { return std::to_string(grantedCount) + "\u00B72"; }

std::pair<double, double> permissionProgressRingOpacities(int grantedCount) {
    return {grantedCount >= 1 ? 0.82 : 0.12, grantedCount >= 2 ? 0.82 : 0.12};
}

}  // namespace velra
