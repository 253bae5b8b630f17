#include "capture/PermissionPreflight.h"

#include <atomic>

#include "platform/PortalClient.h"
#include "platform/WaylandSession.h"
#include "platform/X11Session.h"

namespace velra {

namespace {

class X11PermissionBackend final : public PermissionBackend {
public:
    bool screenCaptureAccess() override { return x11::canCaptureScreen(); }
    bool listenEventAccess() override { return x11::canRecordInput(); }
};

// On Wayland the screen is the desktop's to hand over: granted while its Screenshot portal exists
// and has not refused Velra. The chords need no permission there: Velra's own windows hear them
// (and the GlobalShortcuts portal where the desktop has one), so that route always exists.
class PortalPermissionBackend final : public PermissionBackend {
public:
    bool screenCaptureAccess() override {
        // A portal does not go away while the session runs: once found, it is not asked again.
        if (!portalFound_) portalFound_ = portal::interfaceVersion(portal::kScreenshotInterface).has_value();
        if (!portalFound_) return false;
        return !portal::screenshotRefusalRemembered() && !portal::permissionStoreRefusesScreenshots();
    }
    bool listenEventAccess() override { return wayland::displayReachable(); }

private:
    std::atomic<bool> portalFound_ = false;
};

PermissionBackend* gBackend = nullptr;

}  // namespace

PermissionBackend& systemPermissionBackend() {
    static X11PermissionBackend x11Backend;
    static PortalPermissionBackend portalBackend;
    if (wayland::runsOnWayland()) return portalBackend;
    return x11Backend;
}

PermissionBackend& permissionBackend() { return gBackend ? *gBackend : systemPermissionBackend(); }
void setPermissionBackendForTesting(PermissionBackend* backend) { gBackend = backend; }

}  // namespace velra
