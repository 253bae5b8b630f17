#include "capture/PermissionPreflight.h"

#include <atomic>

#include "platform/PortalClient.h"
#include "platform/WaylandSession.h"
#include "platform/X11Session.h"

namespace velra {

namespace {

class X11PermissionBackend final : public PermissionBackend {
public:
    // The probe opens a connection of its own, which a loaded machine makes slow, and the chords ask
    // on every shot. An X server that let Velra read the screen once does so for the whole run.
    bool screenCaptureAccess() override {
        if (screenGranted_.load()) return true;
        const bool granted = x11::canCaptureScreen();
        if (granted) screenGranted_.store(true);
        return granted;
    }
    bool listenEventAccess() override { return x11::canRecordInput(); }

private:
    std::atomic<bool> screenGranted_ = false;
};

// On Wayland the screen is the desktop's to hand over: granted while its Screenshot portal exists
// and the user has not refused Velra (a "no" in the desktop's permission store; a failing portal
// service is no refusal). The chords need no permission there: Velra's own windows hear them
// (and the GlobalShortcuts portal where the desktop has one), so that route always exists.
class PortalPermissionBackend final : public PermissionBackend {
public:
    bool screenCaptureAccess() override {
        // A portal does not go away while the session runs: once found on a bus, it is not asked
        // again there.
        const unsigned bus = portal::connectionGeneration();
        if (portalFoundOn_.load() != bus) {
            if (!portal::interfaceVersion(portal::kScreenshotInterface)) return false;
            portalFoundOn_ = bus;
        }
        return !portal::screenshotsRefused();
    }
    bool listenEventAccess() override { return wayland::displayReachable(); }
    bool grantedByDesktopPortals() override { return true; }

private:
    // The bus the portal was found on (0: none yet).
    std::atomic<unsigned> portalFoundOn_ = 0;
};

PermissionBackend* gBackend = nullptr;

}  // namespace

PermissionBackend& portalPermissionBackend() {
    static PortalPermissionBackend backend;
    return backend;
}

PermissionBackend& systemPermissionBackend() {
    static X11PermissionBackend x11Backend;
    if (wayland::runsOnWayland()) return portalPermissionBackend();
    return x11Backend;
}

PermissionBackend& permissionBackend() { return gBackend ? *gBackend : systemPermissionBackend(); }
void setPermissionBackendForTesting(PermissionBackend* backend) { gBackend = backend; }

}  // namespace velra
