// The profile panel's actions: the nickname row, the danger zone and the privacy rows.

#include "home/FreeHomeView.h"

#include "account/ProfileDangerAction.h"
#include "capture/PermissionPreflight.h"
#include "capture/PermissionRelaunch.h"
#include "capture/PermissionSetup.h"
#include "capture/PermissionSetupKind.h"

namespace velra {

std::string FreeHomeView::profileNicknameText() const {
    const std::string name = firstName();
    return name.empty() ? std::string("Velra User") : name;
}

void FreeHomeView::openNicknameEditor() {
    focusedInput = std::nullopt;
    isShowingNicknameEditor = true;
}

// Records which action was asked for and carries out none of it; a later request replaces the
// earlier one.
void FreeHomeView::requestProfileDangerAction(ProfileDangerAction action) { pendingProfileDangerAction = action; }

void FreeHomeView::allowScreenRecording() { allowPermission(PermissionSetupKind::screenCapture); }
void FreeHomeView::allowInputMonitoring() { allowPermission(PermissionSetupKind::inputMonitoring); }

// An ungranted permission is first checked with the system and requested only if that says no.
// Whatever the outcome, the settings pane opens, also when the permission was granted all along.
// Each permissionCalls hook, when set, takes the place of the built-in function.
void FreeHomeView::allowPermission(PermissionSetupKind kind) {
    const bool isScreen = kind == PermissionSetupKind::screenCapture;
    const bool granted = isScreen ? systemScreenshotTracker.screenRecordingGranted.get()
                                  : systemScreenshotTracker.inputMonitoringGranted.get();
    auto refresh = [this] {
        // Unlike the permissionCalls hooks this one has no fallback: unset, the status stays as it
        // was.
        if (trackerCalls.refreshPermissionStatus) trackerCalls.refreshPermissionStatus();
    };
    if (!granted) {
        const bool preflight = permissionCalls.preflight
                                   ? permissionCalls.preflight(kind)
                                   : (isScreen ? preflightScreenCaptureAccess() : preflightListenEventAccess());
        if (preflight) {
            // The system already grants it and only the tracker's value is behind, so no request
            // is made.
            refresh();
        } else {
            // Only where a restart is how a grant arrives: otherwise a later quit would start Velra again.
            const bool relaunches = permissionCalls.grantTakesEffectAfterRelaunch
                                        ? permissionCalls.grantTakesEffectAfterRelaunch(kind)
                                        : grantTakesEffectAfterRelaunch(kind);
            // Armed ahead of the request, so that the watcher is in place if the grant leads to a
            // restart.
            if (relaunches) {
                if (permissionCalls.armRelaunchWatcher) permissionCalls.armRelaunchWatcher();
                else armPermissionRelaunchWatcher();
            }
            const bool requested = permissionCalls.request
                                       ? permissionCalls.request(kind)
                                       : (isScreen ? requestScreenCaptureAccess() : requestListenEventAccess());
            refresh();
            // The user may grant the permission later, in the settings pane, after this call has
            // returned.
            if (trackerCalls.startPermissionStatusPolling) trackerCalls.startPermissionStatusPolling();
            // Granted on the spot, so no restart is needed and the marker must not linger.
            if (requested) {
                if (permissionCalls.removeRelaunchMarker) permissionCalls.removeRelaunchMarker();
                else removePermissionRelaunchMarker();
            }
        }
    }
    if (permissionCalls.openSettingsPane) permissionCalls.openSettingsPane(kind);
    else openPrivacySettingsPane(kind);
    // No settings pane grants these here: say what is missing, as the set-up sheet does.
    const bool nowGranted = isScreen ? systemScreenshotTracker.screenRecordingGranted.get()
                                     : systemScreenshotTracker.inputMonitoringGranted.get();
    // Read anew from the tracker, since refresh() may have changed it: with `granted` false at the
    // top and a refresh that finds the permission given, no toast appears.
    if (!nowGranted) showToast(missingPermissionExplanation(kind), true, false);
}

}  // namespace velra
