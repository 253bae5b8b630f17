#include "capture/SystemScreenshotSessionTracker.h"

#include "capture/PermissionPreflight.h"
#include "capture/PermissionRelaunch.h"

namespace velra {

SystemScreenshotSessionTracker::SystemScreenshotSessionTracker()
    : screenRecordingGranted(preflightScreenCaptureAccess()), inputMonitoringGranted(preflightListenEventAccess()) {}

SystemScreenshotSessionTracker::~SystemScreenshotSessionTracker() {
    // The poll goes first: destroying its handle ends it where it is suspended.
    permissionStatusTask = Task();
}

void SystemScreenshotSessionTracker::refreshPermissionStatus() {
    const bool screen = preflightScreenCaptureAccess();
    const bool input = preflightListenEventAccess();
    publishPermissionFlags(screen, input);
}

void SystemScreenshotSessionTracker::publishPermissionFlags(bool screen, bool input) {
    if (verifiedPermissionSnapshot) {
        screen = verifiedPermissionSnapshot->screen;
        input = verifiedPermissionSnapshot->input;
    }
    screenRecordingGranted.set(screen);
    inputMonitoringGranted.set(input);
}

void SystemScreenshotSessionTracker::startPermissionStatusPolling() {
    permissionStatusTask.cancel();
    permissionStatusTask = pollPermissionStatus();
}

Task SystemScreenshotSessionTracker::pollPermissionStatus() {
    // A replaced poll runs on without a handle: it must not touch a tracker that is gone.
    const auto alive = lifetime_.token();
    for (int attempt = 0; attempt < kPermissionPollAttempts; ++attempt) {
        if (Task::currentIsCancelled() || !alive) co_return;
        auto snapshot = co_await awaitCallback<std::optional<VelraPermissionSnapshot>>(
            [](std::function<void(std::optional<VelraPermissionSnapshot>)> resume) {
                readFreshPermissionStatus(std::move(resume));
            });
        if (!alive) co_return;
        if (snapshot) {
            // An answer that arrives after a restart belongs to the old poll.
            if (Task::currentIsCancelled()) co_return;
            verifiedPermissionSnapshot = snapshot;
            refreshPermissionStatus();
            if (snapshot->screen && snapshot->input) {
                removePermissionRelaunchMarker();
                co_return;
            }
        } else {
            verifiedPermissionSnapshot.reset();
            refreshPermissionStatus();
        }
        if (attempt == kPermissionPollAttempts - 1) co_return;
        co_await sleepFor(1.0);
        if (!alive) co_return;
    }
}

}  // namespace velra
