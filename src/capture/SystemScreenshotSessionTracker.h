#pragma once
// Capture tracking and the two permission flags. The root view owns one tracker for its life.
//
// While a session is tracked, a listen-only event tap recognises the screenshot chords:
// Shift+Super+3 (or Print) captures the presentation's display at once, Shift+Super+4 (or
// Shift+Print) arms a selection and Shift+Super+5 (or Alt+Print) a window capture, which the next
// click completes; Escape disarms. Every result reaches the handler given to beginTracking as a
// Detection, on a later turn of the main loop.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "capture/VelraPermissionSnapshot.h"
#include "core/Geometry.h"
#include "core/Image.h"
#include "core/Observable.h"
#include "core/Scheduler.h"
#include "core/Task.h"
#include "core/Uuid.h"
#include "platform/EventTap.h"
#include "platform/ScreenCapture.h"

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
        // Why there is no image (the presenter is told accordingly).
        CaptureFailure failure = CaptureFailure::failed;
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
    // A capture found the screen refused: the refusal is published at once (an earlier snapshot
    // goes).
    void publishRefusal();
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

    // Velra's own layers that must not show in a screenshot (the presentation's tutorial): before
    // reading the screen the tracker asks this to clear them and reads once `ready` runs, keeping
    // the hold it was given until the image is taken; an armed selection or window capture keeps
    // one from its chord until it ends. `fullScreen`: for a Shift+Super+3 capture. Without it the
    // screen is read at once.
    using ScreenClearing =
        std::function<void(bool fullScreen, std::function<void(std::shared_ptr<void> hold)> ready)>;
    void setScreenClearing(ScreenClearing clearing) { screenClearing_ = std::move(clearing); }

    // ---- Captures ----
    // Notes the time and the receiver now; reads the screen once it is clear, in chord order.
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
                                                   std::uint32_t displayID, bool showsCursor,
                                                   std::shared_ptr<void> hold);
    static void deliverTo(DetectionHandler receiver, Detection detection);

    // A display capture waiting for the screen to be clear of Velra's own layers.
    struct DisplayRead {
        Uuid sessionID;
        double createdAt = 0;
        DetectionHandler receiver;
        std::uint32_t displayID = 0;
        unsigned long number = 0;
        bool cleared = false;
        std::shared_ptr<void> hold;
        // The direct image still shows the screen from before the clearing: not used.
        bool stale = false;
    };
    void readClearedDisplays();
    // The armed capture's chord: the screen is cleared before its overlay shows (where it does).
    void clearScreenForArmedCapture(bool selection, bool showOverlay);
    void readDisplay(DisplayRead read);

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
    ScreenClearing screenClearing_;
    std::deque<DisplayRead> displayReads_;
    unsigned long displayReadNumber_ = 0;
    bool readingDisplays_ = false;
    unsigned long armingNumber_ = 0;
    unsigned long pendingArming_ = 0;
    std::shared_ptr<void> pendingCaptureHold_;

    Lifetime lifetime_;
};

}  // namespace velra
