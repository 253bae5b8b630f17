#pragma once
// In-process answers to "may we capture the screen" and "may we listen to input events".
// On X11 these are capabilities of the display; on Wayland, what the desktop portals allow.
// Tests install a fake to drive denied paths.

#include "capture/PermissionSetupKind.h"

namespace velra {

class PermissionBackend {
public:
    virtual ~PermissionBackend() = default;
    virtual bool screenCaptureAccess() = 0;
    virtual bool listenEventAccess() = 0;
    // Whether a permission granted outside Velra reaches it only when it is started again (the
    // relaunch watcher is armed for that alone). The display's capabilities are read afresh at every
    // check, so on X11 never.
    virtual bool grantTakesEffectAfterRelaunch(PermissionSetupKind) { return false; }
    // Whether the desktop's portals give the permissions (a Wayland session): the desktop asks for
    // the screen in its own words ("Screenshots"), the chords need nothing the user grants, and a
    // grant works at once, so the set-up never ends with a restart.
    virtual bool grantedByDesktopPortals() { return false; }
};

// The desktop's answers: the portal probes where Velra runs as a Wayland client, else the X11
// capability probes.
PermissionBackend& systemPermissionBackend();
// The portal probes alone, whatever the session (tests of the Wayland answers).
PermissionBackend& portalPermissionBackend();
// The backend in use: the system one unless a test installed another (nullptr restores it).
PermissionBackend& permissionBackend();
void setPermissionBackendForTesting(PermissionBackend* backend);

inline bool preflightScreenCaptureAccess() { return permissionBackend().screenCaptureAccess(); }
inline bool preflightListenEventAccess() { return permissionBackend().listenEventAccess(); }
inline bool grantTakesEffectAfterRelaunch(PermissionSetupKind kind) {
    return permissionBackend().grantTakesEffectAfterRelaunch(kind);
}
inline bool permissionsGrantedByDesktopPortals() { return permissionBackend().grantedByDesktopPortals(); }

}  // namespace velra
