#pragma once
// What the permission set-up sheet says for each permission, when the overlay builds, slides and
// removes it, and what the home card's two-segment ring shows. No widgets: the sheet, overlay and
// ring widgets (PermissionSetupSheet.h) draw from these.

#include <sigc++/sigc++.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/PermissionSetupKind.h"
#include "core/Task.h"

namespace velra {

struct PermissionIconName {
    const char* asset;
    const char* fallback;  // the symbol shown when the bundle has no such asset
};

struct PermissionSetupSheetContent {
    const char* title;
    const char* body;
    const char* row1Text;
    std::vector<PermissionIconName> row1Icons;
    const char* row2Text;
    PermissionIconName row2Icon;
    PermissionIconName badgeIcon;
    const char* badgeFill;
    double badgeFillOpacity;
    const char* badgeAccent;
};

const PermissionSetupSheetContent& permissionSetupSheetContent(PermissionSetupKind kind);

// When the overlay's sheet exists and whether it is up. The root view owns the active kind; the
// overlay only follows it.
class PermissionSetupOverlayModel {
public:
    static constexpr double kSheetWidth = 404;
    static constexpr double kSheetHeight = 322;
    static constexpr double kOverlayWidth = 420;
    static constexpr double kRetirementDelay = 0.84;

    PermissionSetupOverlayModel() = default;
    PermissionSetupOverlayModel(const PermissionSetupOverlayModel&) = delete;
    PermissionSetupOverlayModel& operator=(const PermissionSetupOverlayModel&) = delete;

    // The overlay was first shown with this kind, or the active kind changed to it.
    void handlePermissionKindChange(std::optional<PermissionSetupKind> kind);

    const std::optional<PermissionSetupKind>& displayedKind() const { return displayedKind_; }
    bool isSheetVisible() const { return isSheetVisible_; }
    // The overlay takes clicks (its backdrop's, its sheet's) only while the sheet is up.
    bool takesHits() const { return isSheetVisible_; }
    // How far the sheet sits below its resting place: wholly below the overlay's bottom edge while
    // it is not visible.
    double sheetOffset(double bottomInset) const { return isSheetVisible_ ? 0 : bottomInset + kSheetHeight; }

    // After every change; `animated` says whether it moves with the sheet motion or lands at once.
    sigc::signal<void(bool animated)>& signalChanged() { return changed_; }

private:
    Task retire(Lifetime::Token alive);
    Task enter(Lifetime::Token alive, unsigned long generation);
    void apply(std::optional<PermissionSetupKind> kind, bool visible, bool animated);

    std::optional<PermissionSetupKind> displayedKind_;
    bool isSheetVisible_ = false;
    Task retirementTask_;
    unsigned long generation_ = 0;
    sigc::signal<void(bool)> changed_;
    Lifetime lifetime_;
};

// The home card's ring: "1·2" and the opacities of its right and left halves.
std::string permissionProgressRingLabel(int grantedCount);
std::pair<double, double> permissionProgressRingOpacities(int grantedCount);

}  // namespace velra
