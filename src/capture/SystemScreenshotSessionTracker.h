#pragma once
// Capture tracking and the two permission flags. The root view owns one tracker for its life.

#include <optional>

#include "capture/VelraPermissionSnapshot.h"
#include "core/Image.h"
#include "core/Observable.h"
#include "core/Task.h"
#include "core/Uuid.h"

namespace velra {

class SystemScreenshotSessionTracker {
public:
    enum class CaptureType { display, window, selection };

    // One detected screenshot.
    struct Detection {
        Uuid sessionID;
        CaptureType captureType = CaptureType::display;
        double createdAt = 0;  // seconds since 1970 (wall clock)
        bool shouldIncrementCount = true;
        ImageRef capturedImage;  // null when no image could be taken
    };

    SystemScreenshotSessionTracker();
    ~SystemScreenshotSessionTracker();
    SystemScreenshotSessionTracker(const SystemScreenshotSessionTracker&) = delete;
    SystemScreenshotSessionTracker& operator=(const SystemScreenshotSessionTracker&) = delete;

    // ---- Permissions ----
    Observable<bool> screenRecordingGranted;
    Observable<bool> inputMonitoringGranted;
    // The last snapshot a child process reported while polling; wins over the in-process answers.
    std::optional<VelraPermissionSnapshot> verifiedPermissionSnapshot;

    // Reads both preflights and publishes them (main thread).
    void refreshPermissionStatus();
    // Publishes the verified snapshot when there is one, else the given values; both flags are
    // assigned every time so observers hear every publication.
    void publishPermissionFlags(bool screen, bool input);
    // Restarts the poll: up to 8 child probes, 1 s apart, until one reports both permissions.
    void startPermissionStatusPolling();
    // Cancels the running poll (the account-change reset also clears the snapshot itself).
    void cancelPermissionStatusPolling() { permissionStatusTask.cancel(); }
    bool isPollingPermissionStatus() const { return !permissionStatusTask.isFinished(); }

    static constexpr int kPermissionPollAttempts = 8;

private:
    Task pollPermissionStatus();
    Task permissionStatusTask;
    Lifetime lifetime_;
};

}  // namespace velra
