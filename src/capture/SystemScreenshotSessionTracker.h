#pragma once
// Capture tracking and the two permission flags. The root view owns one tracker for its life.
//
// While a session is tracked, a listen-only event tap recognises the screenshot chords:
// Shift+Super+3 (or Print) captures the presentation's display at once, Shift+Super+4 (or
// Shift+Print) arms a selection and Shift+Super+5 (or Alt+Print) a window capture, which the next
// click completes; Escape disarms. Every result reaches the handler given to beginTracking as a
// Detection, on a later turn of the main loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "capture/EventTap.h"
#include "capture/ScreenCapture.h"
#include "capture/VelraPermissionSnapshot.h"
#include "core/Geometry.h"
#include "core/Image.h"
#include "core/Observable.h"
#include "core/Scheduler.h"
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
    using DetectionHandler = std::function<void(const Detection&)>;

    // The X11 screen and the X11 RECORD tap.
    SystemScreenshotSessionTracker();
    // Other captures and taps (tests).
    SystemScreenshotSessionTracker(std::shared_ptr<ScreenCaptureBackend> captures, EventTapFactory tapFactory);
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

    // ---- Capture tracking ----

    // Starts tracking a session (or, for the session already tracked with its tap in place, only
    // takes the new display, handler and show-cursor flag).
    void beginTracking(const Uuid& sessionID, std::optional<std::uint32_t> displayID, bool showsCursor,
                       DetectionHandler handler);
    // Ends tracking; with an id, only when that session is the one tracked.
    void endTracking(std::optional<Uuid> sessionID = std::nullopt);
    // The application became active: re-reads the permissions and installs a missing tap.
    void handleActivation();

    void installEventTap();
    void removeEventTap();
    // One event from the tap.
    void handleTapEvent(const TapEvent& event);

    void armPendingCapture(const Uuid& sessionID, CaptureType type);
    void clearPendingCapture();
    // Hands the detection to `completion`, else to the current handler, on a later turn.
    void deliverDetection(Detection detection, DetectionHandler completion = {});
    // Quitting: the tap's events that have arrived are handled (their captures taken) and every
    // detection still on its way is handed over now.
    void finishPendingCaptures();

    // ---- Captures ----
    void captureFullDisplay(const Uuid& sessionID);
    // The mouse-down of an armed capture: the window image, or the selection's display and image.
    void preparePendingCapture(Point point);
    ImageRef captureWindow(Point point);
    ImageRef captureSelection(Point endPoint);
    // The image with the pointer drawn in, when the option is on and the pointer lies in `shows`.
    ImageRef imageWithPointer(const ImageRef& image, const Rect& shows);

    static constexpr double kPendingCaptureLifetime = 45.0;

    // ---- State, for the home view and tests ----
    const std::optional<Uuid>& activeSessionID() const { return activeSessionID_; }
    std::optional<std::uint32_t> activeDisplayID() const { return activeDisplayID_; }
    long observedKeyEventCount() const { return observedKeyEventCount_; }
    long observedCaptureShortcutCount() const { return observedCaptureShortcutCount_; }
    bool hasEventTap() const { return eventTap_ != nullptr; }
    const std::optional<Uuid>& pendingCaptureSessionID() const { return pendingCaptureSessionID_; }
    CaptureType pendingCaptureType() const { return pendingCaptureType_; }
    bool hasPendingCaptureExpiry() const { return pendingCaptureExpiry_.pending(); }
    const std::optional<Point>& pendingSelectionStartPoint() const { return pendingSelectionStartPoint_; }
    const std::optional<Rect>& pendingSelectionDisplayBounds() const { return pendingSelectionDisplayBounds_; }
    const ImageRef& pendingSelectionDisplayImage() const { return pendingSelectionDisplayImage_; }
    const ImageRef& pendingWindowImage() const { return pendingWindowImage_; }
    bool isIgnoringScreenshotToolbarClick() const { return isIgnoringScreenshotToolbarClick_; }
    bool showsCursorInCaptures() const { return showsCursorInCaptures_; }

private:
    // The token travels with the task from its creation: a replaced poll that has not started yet
    // may otherwise first run after the tracker is gone.
    Task pollPermissionStatus(Lifetime::Token alive);
    ScreenCaptureBackend& captures();
    // The asynchronous second way to a display image, taken when the direct image failed.
    static Task captureDisplayWithScreenCaptureKit(SystemScreenshotSessionTracker* self, Lifetime::Token alive,
                                                   std::shared_ptr<ScreenCaptureBackend> captures,
                                                   DetectionHandler receiver, Uuid sessionID, double createdAt,
                                                   std::uint32_t displayID, bool showsCursor);
    static void deliverTo(DetectionHandler receiver, Detection detection);

    Task permissionStatusTask;

    std::shared_ptr<ScreenCaptureBackend> captures_;
    EventTapFactory tapFactory_;

    std::optional<Uuid> activeSessionID_;
    long observedKeyEventCount_ = 0;
    long observedCaptureShortcutCount_ = 0;
    std::optional<std::uint32_t> activeDisplayID_;
    DetectionHandler detectionHandler_;
    std::unique_ptr<EventTap> eventTap_;
    std::optional<Uuid> pendingCaptureSessionID_;
    StepHandle pendingCaptureExpiry_;
    CaptureType pendingCaptureType_ = CaptureType::selection;
    std::optional<Point> pendingSelectionStartPoint_;
    std::optional<Rect> pendingSelectionDisplayBounds_;
    ImageRef pendingSelectionDisplayImage_;
    ImageRef pendingWindowImage_;
    bool isIgnoringScreenshotToolbarClick_ = false;
    bool showsCursorInCaptures_ = false;

    Lifetime lifetime_;
};

}  // namespace velra
