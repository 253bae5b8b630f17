#pragma once
// The home pane's model: the state the home screen draws and the members other subsystems call
// (capture tracking and screenshot delivery live in src/capture/FreeHomeView+Capture.cpp, the
// permission gate with the permission flow). The widget that draws this state arrives with the
// home screen; until then the root view holds this model and hands it its bindings.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/SystemScreenshotSessionTracker.h"
#include "core/Image.h"
#include "core/Observable.h"
#include "core/Task.h"
#include "core/Uuid.h"

namespace velra {

class VelraUpdater;
class OnboardingSequence;
class ShotWriter;
struct DeleteConfirmationCandidate;
// Defined by their own subsystems; the home only stores them.
enum class PermissionSetupKind;
enum class ProfileDangerAction;
enum class RecentRetentionPeriod;

class FreeHomeView {
public:
    // ---- Record types ----

    enum class RecentSessionKind { image, figma, url };
    static std::string_view rawValue(RecentSessionKind kind);  // "Image", "Figma", "URL"
    // Exact, case-sensitive match of a raw value; anything else gives none.
    static std::optional<RecentSessionKind> recentSessionKind(std::string_view raw);

    // One full-screen screenshot of a session.
    struct SessionScreenshot {
        Uuid id;
        ImageRef image;    // for display: point size equals the pixel size
        ImageRef cgImage;  // the decoded bitmap
        std::optional<std::filesystem::path> fileURL;  // none when the file could not be written
        double capturedAt = 0;  // seconds since 1970
    };

    // One recent session in memory.
    struct RecentPresentationSession {
        Uuid id;
        std::optional<std::string> ownerAccountID;
        double date = 0;  // seconds since 1970, when Start made it
        RecentSessionKind kind = RecentSessionKind::image;
        std::string title;
        ImageRef previewImage;
        std::optional<std::filesystem::path> sourceFileURL;
        std::optional<std::filesystem::path> shotsFolderURL;
        std::vector<SessionScreenshot> fullScreenScreenshots;  // in capture order
    };

    enum class ScreenshotDeletionToastPhase { entering, icon, expanded, exiting };

    using Detection = SystemScreenshotSessionTracker::Detection;
    using DetectionHandler = SystemScreenshotSessionTracker::DetectionHandler;

    // ---- Members the root view supplies, in this order ----

    FreeHomeView(VelraUpdater& updater, OnboardingSequence& sequence, double visibleHeight,
                 SystemScreenshotSessionTracker& systemScreenshotTracker,
                 Observable<std::optional<PermissionSetupKind>>& activePermissionSheet,
                 Observable<std::optional<DeleteConfirmationCandidate>>& pendingScreenshotDeletion,
                 Observable<std::optional<ProfileDangerAction>>& pendingProfileDangerAction,
                 Observable<bool>& isShowingRecentsSettings, Observable<bool>& isShowingNicknameEditor,
                 Observable<RecentRetentionPeriod>& savedRetentionPeriod,
                 Observable<RecentRetentionPeriod>& draftRetentionPeriod, int profileUpdateNavigationRequest);
    ~FreeHomeView();
    FreeHomeView(const FreeHomeView&) = delete;
    FreeHomeView& operator=(const FreeHomeView&) = delete;

    VelraUpdater& updater;
    OnboardingSequence& sequence;
    double visibleHeight;
    SystemScreenshotSessionTracker& systemScreenshotTracker;
    Observable<std::optional<PermissionSetupKind>>& activePermissionSheet;
    Observable<std::optional<DeleteConfirmationCandidate>>& pendingScreenshotDeletion;
    Observable<std::optional<ProfileDangerAction>>& pendingProfileDangerAction;
    Observable<bool>& isShowingRecentsSettings;
    Observable<bool>& isShowingNicknameEditor;
    Observable<RecentRetentionPeriod>& savedRetentionPeriod;
    Observable<RecentRetentionPeriod>& draftRetentionPeriod;
    // A plain value: the root view assigns it, the home watches its changes.
    Observable<int> profileUpdateNavigationRequest;

    // ---- Sessions and recents ----

    Observable<std::optional<Uuid>> activeOptionRecentSessionID;
    Observable<std::optional<RecentPresentationSession>> activeDraftRecentSession;
    Observable<std::vector<RecentPresentationSession>> recentSessions;  // newest first
    Observable<std::optional<std::string>> loadedRecentAccountID;
    Observable<std::optional<std::filesystem::path>> activeOptionShotsFolderURL;
    Observable<std::optional<Uuid>> selectedRecentSessionID;
    Observable<int> selectedRecentScreenshotIndex{0};
    Observable<bool> isShowCursorEnabled{false};

    // ---- Entrance and permission section ----

    Observable<bool> permissionSetupCompleted;  // initially "velra.permissionSetupCompleted"
    Observable<bool> hasStarted{false};
    Observable<bool> hasCompletedOptionsEntrance{false};
    Observable<bool> isShowingImageSelection{false};
    Observable<bool> showPermissionCTA{false};
    Observable<bool> showPermissionPrimaryText{false};
    Observable<bool> showPermissionSecondaryText{false};
    Observable<bool> isPermissionMarkSpinning{false};
    Observable<bool> isPermissionSectionRevealing{false};

    // ---- Home toast ----

    std::string sourceToastMessage;
    bool sourceToastIsPermissionReminder = false;
    bool sourceToastIsSuccess = false;
    Observable<std::optional<ScreenshotDeletionToastPhase>> sourceToastPhase;  // none: no toast
    Task sourceToastTask;

    // A failure toast is dropped while another toast shows; a success toast replaces any toast.
    void showToast(const std::string& message, bool isPermissionReminder, bool isSuccess);

    // ---- Capture (src/capture/FreeHomeView+Capture.cpp) ----

    // Hands the tracker the session being presented and this view's delivery handler.
    void startCaptureTracking();
    // Files one detection into its session. Reached only through the tracker's handler; detections
    // are handled one at a time, in order, also while an earlier screenshot is still being encoded.
    void deliverDetectedScreenshot(const Detection& detection,
                                   const std::optional<RecentPresentationSession>& capturedSession);
    // Writes the image as the session folder's next screenshot. The folder claim, the PNG encode
    // and the write happen off the main thread; `completion` runs on the main thread with the
    // screenshot (without a file when it could not be written), or none when the session is not the
    // signed-in account's. Not called while this view is gone; a write already started still lands.
    void writeDetectedScreenshot(ImageRef image, const Uuid& sessionID, double capturedAt,
                                 std::function<void(std::optional<SessionScreenshot>)> completion);
    // Quitting: files every detection this view already holds, waiting for the writes, so none is
    // lost with the process.
    void flushPendingScreenshotDeliveries();

    // ---- Seams for what later work provides ----

    // The display of the presentation screen, as the tracker names displays; none without one.
    std::function<std::optional<std::uint32_t>()> presentationDisplayID;
    // How tracking begins: the given tracker's beginTracking; tests record the call instead.
    using CaptureTrackingStart = std::function<void(const Uuid& sessionID, std::optional<std::uint32_t> displayID,
                                                    bool showsCursor, DetectionHandler handler)>;
    CaptureTrackingStart beginCaptureTracking;
    // Where captured screenshots are written (off the main thread by default).
    std::shared_ptr<ShotWriter> shotWriter;

private:
    static CaptureTrackingStart defaultCaptureTrackingStart(SystemScreenshotSessionTracker& tracker);
    static std::optional<std::uint32_t> defaultPresentationDisplayID();
    Task runToastPhases();

    struct PendingDelivery {
        Detection detection;
        std::optional<RecentPresentationSession> capturedSession;
    };
    void processDelivery(PendingDelivery delivery);
    void finishDelivery(const Detection& detection, std::optional<SessionScreenshot> screenshot);
    void deliverNextPending();
    std::deque<PendingDelivery> pendingDeliveries_;
    bool isDeliveringScreenshot_ = false;

    Lifetime lifetime_;
};

}  // namespace velra
