#pragma once
// The relaunch marker left by the permission set-up while it waits for the user to grant access.

namespace velra {

// Removes the marker file, if one is recorded; safe to call when there is none.
void removePermissionRelaunchMarker();

}  // namespace velra
