#pragma once
// The home's capture model: the permission gate in front of the source inputs, tracking the
// presented session, and filing each detected screenshot into that session's folder and, for
// full-screen captures, its recent entry. It sits below the recents and the home: what it needs
// of the sessions it asks of the ShotFiling it is given (the recents), and what it needs of the
// home of the CaptureModel::Home.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sigc++/connection.h>

#include "capture/ShotDelivery.h"
#include "capture/ShotFiling.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "core/ImageSource.h"
#include "core/Observable.h"
#include "core/Scheduler.h"
#include "core/Task.h"
#include "core/Uuid.h"

namespace velra {

class PresentationSessionController;
enum class PermissionSetupKind;

class CaptureModel {
public:
    using Detection = SystemScreenshotSessionTracker::Detection;
    using DetectionHandler = SystemScreenshotSessionTracker::DetectionHandler;

    using CapturedShot = velra::CapturedShot;
    using ShotSession = velra::ShotSession;
    using SessionCopy = ShotSessionCopy;

    // What the capture asks of the home around it.
    class Home {
    public:
        virtual ~Home() = default;
        virtual bool showsCursor() const = 0;
        virtual void showToast(const std::string& message, bool isPermissionReminder, bool isSuccess) = 0;
        // The permission card: whether the home rests (no page, no detail), and its heights.
        virtual bool isAtRest() const = 0;
        virtual void resizeWithoutPermissionCard() = 0;
        virtual void revealPermissionCardIfShort() = 0;
    };

    CaptureModel(Home& home, ShotFiling& shots, SystemScreenshotSessionTracker& tracker,
                 Observable<std::optional<PermissionSetupKind>>& activePermissionSheet,
                 PresentationSessionController& presentationSession);
    ~CaptureModel();
    CaptureModel(const CaptureModel&) = delete;
    CaptureModel& operator=(const CaptureModel&) = delete;

    SystemScreenshotSessionTracker& systemScreenshotTracker;
    Observable<std::optional<PermissionSetupKind>>& activePermissionSheet;
    PresentationSessionController& presentationSession;

    // ---- Permission gate ----

    static constexpr const char* permissionCardTitleMissing = "Finish setting up Velra";
    static constexpr const char* permissionCardTitleRestart = "Restart Velra";
    static constexpr const char* permissionCardPrimaryText = "Velra needs two permissions. Allow both, then restart once.";
    static constexpr const char* permissionCardSecondaryText = "Click restart after allowing both permissions.";
    static constexpr const char* permissionReminderRestart = "Restart Velra to finish permission setup.";
    static constexpr const char* permissionReminderAllow = "Allow both permissions to use Velra.";
    static constexpr const char* permissionBlockerAccessibilityLabel = "Finish setting up Velra permissions to continue.";

    Observable<bool> permissionSetupCompleted;  // initially "velra.permissionSetupCompleted"
    Observable<bool> showPermissionCTA{false};
    Observable<bool> showPermissionPrimaryText{false};
    Observable<bool> showPermissionSecondaryText{false};
    Observable<bool> isPermissionMarkSpinning{false};
    // A capture was refused in this run (the desktop's stored "no"), until screenshots are granted.
    Observable<bool> screenshotsRefused{false};

    // 0, 1 or 2: the tracker's granted permissions as last published.
    int grantedPermissionCount() const;
    // The set-up is complete and both permissions are granted: the source inputs take clicks.
    bool isPermissionGateOpen() const;
    // Run on every change of grantedPermissionCount (the model observes the tracker itself).
    void handleGrantedPermissionCountChange();
    // The card's button and Start while the gate is closed: relaunch when both are granted, else the
    // set-up sheet for the first missing permission.
    void presentPermissionSetup();
    // A click on a blocked source input.
    void showPermissionReminder();
    // Whether a shown source input is covered by the click catcher.
    bool showsPermissionSetupInputBlocker(bool isRowShown) const;
    std::string permissionSetupCardTitle() const;
    // The card's mark came on screen: it starts turning (once every 6 s) unless it already does.
    void permissionMarkDidAppear();
    // The home appeared: the permission flags are read again; a permission missing clears the set-up.
    void refreshPermissionsOnAppear();

    // ---- Tracking and delivery ----

    // Hands the tracker the session being presented and this model's delivery handler.
    void startCaptureTracking();
    // Files one detection into its session. Reached only through the tracker's handler; detections
    // are handled one at a time, in order, also while an earlier screenshot is still being encoded.
    void deliverDetectedScreenshot(const Detection& detection, const std::optional<SessionCopy>& capturedSession);
    // Writes the image as the session folder's next screenshot. The folder claim, the PNG encode
    // and the write happen off the main thread; `completion` runs on the main thread with the
    // screenshot (without a file when it could not be written), or none when the session is not the
    // signed-in account's. Not called while this model is gone; a write already started still lands.
    // A full-screen screenshot (`isFullScreen`) is journaled in its folder before its file takes its
    // name. One that cannot be written for a reason that may pass (a full disk, a folder that cannot
    // be made) is kept and written later (retryUnwrittenShots).
    void writeDetectedScreenshot(ImageRef image, const Uuid& sessionID, double capturedAt, bool isFullScreen,
                                 std::function<void(std::optional<CapturedShot>)> completion);
    // What quitting did with the screenshots held only in memory.
    struct HeldShots {
        int kept = 0;  // put on the disk for the next launch
        std::optional<std::filesystem::path> keptIn;  // where the last of them went
        int lost = 0;  // on no disk: still held, and gone with the process
        bool any() const { return kept > 0 || lost > 0; }
    };
    // Quitting: files every detection this model already holds, waiting for the writes, so none is
    // lost with the process; screenshots kept unwritten are tried once more, and those still
    // unwritten are put on the disk for the next launch (unsavedShots::keep). Those no disk takes
    // stay held, so that a quit the user calls off keeps them. Blocks until the writes are done.
    HeldShots flushPendingScreenshotDeliveries();
    // What to tell the user before quitting with `held` (none when nothing was held): a heading, the
    // text, and whether quitting loses screenshots.
    struct HeldShotsNotice {
        std::string heading;
        std::string text;
        bool losesShots = false;
    };
    static std::optional<HeldShotsNotice> heldShotsNotice(const HeldShots& held);
    // Screenshots kept unwritten are written, before any later one, when the next screenshot comes,
    // every kUnwrittenRetryInterval seconds meanwhile, and when the application ends.
    void retryUnwrittenShots();
    std::size_t unwrittenScreenshotCount() const { return unwrittenShots_.size(); }
    static constexpr double kUnwrittenRetryInterval = 5.0;
    // Tells the presenter, who cannot see the home while presenting, that screenshots are kept
    // unwritten (the text), or that they are all written now (none), or that a full-screen capture
    // brought no image. Default: a desktop notification of the application.
    std::function<void(std::optional<std::string> message)> notifyPresenter;

    // ---- Seams ----

    // The display of the presentation screen, as the tracker names displays; none without one.
    std::function<std::optional<std::uint32_t>()> presentationDisplayID;
    // How tracking begins: the given tracker's beginTracking; tests record the call instead.
    using CaptureTrackingStart = std::function<void(const Uuid& sessionID, std::optional<std::uint32_t> displayID,
                                                    bool showsCursor, DetectionHandler handler)>;
    CaptureTrackingStart beginCaptureTracking;
    // Where captured screenshots are written (off the main thread by default).
    std::shared_ptr<ShotWriter> shotWriter;
    // The tracker's permission and tracking calls (default: systemScreenshotTracker's own).
    struct TrackerCalls {
        std::function<void()> refreshPermissionStatus;
        std::function<void()> startPermissionStatusPolling;
        std::function<void()> handleActivation;
        std::function<void(std::optional<Uuid>)> endTracking;
    };
    TrackerCalls trackerCalls;
    // The shot storage's folder upkeep on appear (default: the shared storage, off the main
    // thread, in the order asked).
    struct ShotFolderCalls {
        std::function<void()> prepareRootFolder;
        std::function<void(int days)> purgeExpiredSessionFolders;
    };
    ShotFolderCalls shotFolderCalls;
    // Marks the restart pending, starts the restart script and quits.
    std::function<void()> relaunchToFinishPermissionSetup;

private:
    void tellOfFailedShot(const std::string& message);
    // A full-screen capture brought no image: the presenter is told why, and a refusal leads to
    // the set-up sheet.
    void tellOfImagelessCapture(CaptureFailure why);
    // A screenshot whose write failed for a reason that may pass.
    struct UnwrittenShot {
        ShotWriteRequest request;
        Uuid screenshotID;
        bool isFullScreen = false;
    };
    struct PendingDelivery {
        Detection detection;
        std::optional<SessionCopy> capturedSession;
        std::optional<UnwrittenShot> retry;  // a write tried again instead of a detection
        std::uint64_t number = 0;
    };
    void processDelivery(PendingDelivery delivery);
    void finishDelivery(const Detection& detection, std::optional<CapturedShot> screenshot);
    void deliverNextPending();
    void writeAgain(UnwrittenShot shot);
    void keepUnwritten(UnwrittenShot shot);
    void unwrittenShotWritten(const UnwrittenShot& shot, const std::filesystem::path& file);
    void adoptMadeShotsFolder(const Uuid& sessionID, const std::filesystem::path& folder);
    bool isUnwritten(const Uuid& screenshotID) const;
    void updatePresenterAboutUnwritten();
    void completePermissionSetupWithoutRestart();

    Home& home_;
    ShotFiling& shots_;
    std::deque<PendingDelivery> pendingDeliveries_;
    bool isDeliveringScreenshot_ = false;
    std::uint64_t deliveryNumber_ = 0;
    std::uint64_t unwrittenRetriedBefore_ = 0;  // the detection the kept ones were last tried before
    std::deque<UnwrittenShot> unwrittenShots_;
    StepHandle unwrittenRetry_;
    bool presenterToldOfUnwritten_ = false;
    bool refusedWhilePresenting_ = false;
    int lastGrantedPermissionCount_ = 0;
    std::vector<sigc::connection> connections_;
    Lifetime lifetime_;
};

}  // namespace velra
