#include "capture/PermissionPreflight.h"

#include "platform/X11Session.h"

namespace velra {

namespace {
class X11PermissionBackend final : public PermissionBackend {
public:
    bool screenCaptureAccess() override { return x11::canCaptureScreen(); }
    bool listenEventAccess() override { return x11::canRecordInput(); }
};
PermissionBackend* gBackend = nullptr;
}  // namespace

PermissionBackend& systemPermissionBackend() {
    static X11PermissionBackend backend;
    return backend;
}

PermissionBackend& permissionBackend() { return gBackend ? *gBackend : systemPermissionBackend(); }
void setPermissionBackendForTesting(PermissionBackend* backend) { gBackend = backend; }

}  // namespace velra
