#include "capture/PermissionRelaunch.h"

namespace velra {

// The set-up flow that creates the marker is not built yet, so there is never one to remove.
void removePermissionRelaunchMarker() {}

}  // namespace velra
