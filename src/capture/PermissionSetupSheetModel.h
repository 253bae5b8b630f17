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
#include "ui/PopupSheetModels.h"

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

// The words for the session Velra runs in: where the desktop's portals give the permissions, the
// screen permission goes by the desktop's name for it.
const PermissionSetupSheetContent& permissionSetupSheetContent(PermissionSetupKind kind);
const PermissionSetupSheetContent& permissionSetupSheetContent(PermissionSetupKind kind, bool desktopPortals);

// The home card's two lines and the blocked rows' reminder, for what is granted. Where the desktop's
// portals give the permissions they count only what is missing and ask for no restart.
struct PermissionCardLines {
    std::string primary;
    std::string secondary;
};
// `screenRefused`: a capture of this run was refused (the desktop's stored "no").
PermissionCardLines permissionCardLines(bool screenGranted, bool inputGranted, bool desktopPortals,
                                        bool screenRefused = false);
std::string permissionReminder(bool screenGranted, bool inputGranted, bool desktopPortals);

// When the overlay's sheet exists and whether it is up. The root view owns the active kind; the
// overlay only follows it.
class PermissionSetupOverlayModel : public PopupSheetOverlayModel<PermissionSetupKind> {
public:
    static constexpr double kSheetHeight = 322;

    PermissionSetupOverlayModel() : PopupSheetOverlayModel(kSheetHeight) {}

    // The overlay was first shown with this kind, or the active kind changed to it.
    void handlePermissionKindChange(std::optional<PermissionSetupKind> kind) { follow(kind); }
    const std::optional<PermissionSetupKind>& displayedKind() const { return displayed(); }
};

// The home card's ring: "1·2" and the opacities of its right and left halves.
std::string permissionProgressRingLabel(int grantedCount);
std::pair<double, double> permissionProgressRingOpacities(int grantedCount);

}  // namespace velra
