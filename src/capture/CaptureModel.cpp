// The capture model: the permission gate, tracking the presented session and filing each detected
// screenshot into that session's folder and, for full-screen captures, its recent entry.

#include "capture/CaptureModel.h"

#include <gio/gio.h>

#include <algorithm>

#include "capture/PermissionPreflight.h"
#include "capture/PermissionRelaunch.h"
#include "capture/PermissionSetupKind.h"
#include "capture/PermissionSetupSheetModel.h"
#include "capture/VelraShotsStorage.h"
#include "core/BackgroundWork.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "presentation/PresentationSessionController.h"
#include "ui/Animation.h"
#include "ui/ViewAnimation.h"

namespace velra {

namespace {

constexpr const char* kCouldNotSaveScreenshot = "Velra couldn\u2019t save that screenshot. Please try again.";
// A full-screen capture without an image, by its cause: trying again works after a failure, not
// after a refusal (the set-up sheet's Allow is the way back), and a question left open on the
// desktop must be answered first.
constexpr const char* kScreenshotsNotAllowed = "Velra isn\u2019t allowed to take screenshots. Stop playing to allow them.";
constexpr const char* kScreenshotQuestionUnanswered =
    "Your desktop\u2019s question about screenshots went unanswered. Answer it, then try again.";
constexpr const char* kKeptButNotSaved = "Screenshot kept in Velra, but couldn\u2019t be saved to Pictures.";

const char* flag(bool value) { return value ? "true" : "false"; }

constexpr const char* kUnwrittenNotificationID = "unwritten-screenshots";
constexpr const char* kFailedCaptureNotificationID = "failed-screenshot";

// The application's desktop notification (GNotification), or its withdrawal.
void notifyThroughDesktopAs(const char* id, const std::optional<std::string>& message) {
    GApplication* app = g_application_get_default();
    if (!app || !g_application_get_is_registered(app)) return;
    if (!message) {
        g_application_withdraw_notification(app, id);
        return;
    }
    GNotification* notification = g_notification_new(message->c_str());
    g_notification_set_priority(notification, G_NOTIFICATION_PRIORITY_HIGH);
    g_application_send_notification(app, id, notification);
    g_object_unref(notification);
}

void notifyThroughDesktop(const std::optional<std::string>& message) {
    notifyThroughDesktopAs(kUnwrittenNotificationID, message);
}

CaptureModel::TrackerCalls trackerCallsFor(SystemScreenshotSessionTracker& tracker) {
    return {
        [&tracker] { tracker.refreshPermissionStatus(); },
        [&tracker] { tracker.startPermissionStatusPolling(); },
        [&tracker] { tracker.handleActivation(); },
        [&tracker](std::optional<Uuid> sessionID) { tracker.endTracking(sessionID); },
    };
}

// Folder upkeep reads and removes folders, so it runs on a worker of its own, one job after
// another; the account whose folders may go is read here, on the main thread.
SerialWorkQueue& shotFolderQueue() {
    static auto* queue = new SerialWorkQueue();
    return *queue;
}

CaptureModel::ShotFolderCalls sharedShotFolderCalls() {
    return {
        [] {
            shotFolderQueue().run([] { return VelraShotsStorage::shared().prepareRootFolder().has_value(); },
                                  [](bool) {});
        },
        [](int days) {
            const auto account = activeAccountID();
            if (!account) return;
            shotFolderQueue().run(
                [days, account = *account] {
                    VelraShotsStorage::shared().purgeExpiredSessionFolders(days, account);
                    return true;
                },
                [](bool) {});
        },
    };
}

}  // namespace

CaptureModel::CaptureModel(Home& home, ShotFiling& shots, SystemScreenshotSessionTracker& tracker,
                           Observable<std::optional<PermissionSetupKind>>& activePermissionSheet,
                           PresentationSessionController& presentationSession)
    : systemScreenshotTracker(tracker),
      activePermissionSheet(activePermissionSheet),
      presentationSession(presentationSession),
      permissionSetupCompleted(UserDefaults::standard().boolValue("velra.permissionSetupCompleted").value_or(false)),
      beginCaptureTracking([&tracker](const Uuid& sessionID, std::optional<std::uint32_t> displayID, bool showsCursor,
                                      DetectionHandler handler) {
          tracker.beginTracking(sessionID, displayID, showsCursor, std::move(handler));
      }),
      shotWriter(std::make_shared<BackgroundShotWriter>()),
      trackerCalls(trackerCallsFor(tracker)),
      shotFolderCalls(sharedShotFolderCalls()),
      relaunchToFinishPermissionSetup([] { ::velra::relaunchToFinishPermissionSetup(); }),
      home_(home),
      shots_(shots) {
    // Run on a change of the count, never for the first one.
    lastGrantedPermissionCount_ = grantedPermissionCount();
    auto permissionsChanged = [this](const bool&) {
        const int count = grantedPermissionCount();
        if (count == lastGrantedPermissionCount_) return;
        lastGrantedPermissionCount_ = count;
        handleGrantedPermissionCountChange();
    };
    connections_.push_back(tracker.screenRecordingGranted.observe(permissionsChanged));
    connections_.push_back(tracker.inputMonitoringGranted.observe(permissionsChanged));
    // A refusal stands until the screen is granted again (the flags are published again and again
    // with the same value meanwhile).
    auto screenWasGranted = std::make_shared<bool>(tracker.screenRecordingGranted.get());
    connections_.push_back(tracker.screenRecordingGranted.observe([this, screenWasGranted](const bool& granted) {
        if (granted && !*screenWasGranted) screenshotsRefused = false;
        *screenWasGranted = granted;
    }));
    // Refused while presenting: back on the home, the presenter finds the way back open.
    connections_.push_back(presentationSession.isPresenting.observe([this](const bool& presenting) {
        if (presenting || !refusedWhilePresenting_) return;
        refusedWhilePresenting_ = false;
        if (screenshotsRefused.get()) this->activePermissionSheet = PermissionSetupKind::screenCapture;
    }));
}

CaptureModel::~CaptureModel() {
    for (auto& connection : connections_) connection.disconnect();
}

// A screenshot that went wrong: the home's toast, and while presenting the presentation's own
// notice too, since the home is behind it (a desktop notification shows nowhere without a
// notification service).
void CaptureModel::tellOfFailedShot(const std::string& message) {
    home_.showToast(message, false, false);
    if (presentationSession.isPresenting.get()) presentationSession.showPresenterNotice(message);
}

void CaptureModel::tellOfImagelessCapture(CaptureFailure why) {
    const bool presenting = presentationSession.isPresenting.get();
    std::string message = why == CaptureFailure::refused      ? kScreenshotsNotAllowed
                          : why == CaptureFailure::unanswered ? kScreenshotQuestionUnanswered
                                                              : kCouldNotSaveScreenshot;
    if (why == CaptureFailure::refused) {
        // The home shows the gate closed (the tracker has published the refusal) and the way back:
        // the set-up sheet, once the presenter is back on the home.
        screenshotsRefused = true;
        home_.showToast(permissionReminder(false, systemScreenshotTracker.inputMonitoringGranted.get(),
                                           permissionsGrantedByDesktopPortals()),
                        true, false);
        if (presenting)
            presentationSession.showPresenterNotice(message);
        else
            activePermissionSheet = PermissionSetupKind::screenCapture;
        refusedWhilePresenting_ = presenting;
    } else {
        tellOfFailedShot(message);
    }
    Logger::capture().notice("The presenter is told: " + message);
    // The desktop tells a presenter who is not looking at the presentation too. Not one who is:
    // its banner would be in the next shot of the screen.
    const auto* window = presentationSession.presentationWindow();
    if (!presenting || (window && window->isKeyWindow())) return;
    if (notifyPresenter)
        notifyPresenter(message);
    else
        notifyThroughDesktopAs(kFailedCaptureNotificationID, message);
}

void CaptureModel::startCaptureTracking() {
    const std::optional<Uuid> sessionID = shots_.activeSessionID();
    if (!sessionID) {
        Logger::capture().error("Presentation capture tracking has no active session ID");
        return;
    }
    const std::optional<std::uint32_t> displayID = presentationDisplayID ? presentationDisplayID() : std::nullopt;

    // The session as it is now: it can come back to the recents if deleted while presenting.
    std::optional<SessionCopy> capturedSession = shots_.copyForTracking(*sessionID);

    if (!beginCaptureTracking) return;
    auto alive = lifetime_.token();
    // Shots show the presented content, never the presentation's own tutorial over it.
    systemScreenshotTracker.setScreenClearing(
        [this, alive](bool fullScreen, std::function<void(std::shared_ptr<void>)> ready) {
            if (alive)
                presentationSession.clearTutorialForCapture(fullScreen, std::move(ready));
            else
                ready(nullptr);
        });
    beginCaptureTracking(*sessionID, displayID, home_.showsCursor(),
                         [this, alive, capturedSession](const Detection& detection) {
                             // Once more through the main loop, so delivery always runs in a later
                             // turn than the tracker's own; the view may be gone by then.
                             captureHandoff::post([this, alive, capturedSession, detection] {
                                 if (alive) deliverDetectedScreenshot(detection, capturedSession);
                             });
                         });
}

void CaptureModel::deliverDetectedScreenshot(const Detection& detection,
                                             const std::optional<SessionCopy>& capturedSession) {
    pendingDeliveries_.push_back({detection, capturedSession, std::nullopt, ++deliveryNumber_});
    deliverNextPending();
}

void CaptureModel::deliverNextPending() {
    // One at a time: a later detection waits until the earlier one is filed, so numbers and list
    // order follow the order of the shortcuts.
    while (!isDeliveringScreenshot_ && !pendingDeliveries_.empty()) {
        // Screenshots kept unwritten go first, once before each new one: they are older.
        if (!unwrittenShots_.empty() && !pendingDeliveries_.front().retry &&
            pendingDeliveries_.front().number != unwrittenRetriedBefore_) {
            unwrittenRetriedBefore_ = pendingDeliveries_.front().number;
            for (auto it = unwrittenShots_.rbegin(); it != unwrittenShots_.rend(); ++it)
                pendingDeliveries_.push_front({Detection{}, std::nullopt, std::move(*it), 0});
            unwrittenShots_.clear();
        }
        PendingDelivery next = std::move(pendingDeliveries_.front());
        pendingDeliveries_.pop_front();
        if (next.retry)
            writeAgain(std::move(*next.retry));
        else
            processDelivery(std::move(next));
    }
}

void CaptureModel::processDelivery(PendingDelivery delivery) {
    const Detection& d = delivery.detection;
    const auto& captured = delivery.capturedSession;

    // Detections for no account, another account's recents or a foreign session stop silently.
    const auto account = activeAccountID();
    if (!account) return;
    const auto listed = shots_.listedAccountID();
    if (!listed || *listed != *account) return;

    const std::optional<ShotSession> found = shots_.session(d.sessionID);
    const ShotSession* target = found ? &*found : captured ? &captured->session : nullptr;
    if (!target) return;
    if (!target->ownerAccountID || *target->ownerAccountID != *account) return;

    const bool present = found.has_value();
    const bool isDisplay = d.captureType == SystemScreenshotSessionTracker::CaptureType::display;
    const bool restorable = isDisplay && captured && captured->session.id == d.sessionID;
    Logger::capture().notice(std::string("Screenshot delivery: session present=") + flag(present) +
                             "; restorable=" + flag(restorable) + "; image present=" + flag(d.capturedImage != nullptr));

    if (!present && !restorable) {
        Logger::capture().error("Screenshot delivery dropped because its session is unavailable");
        return;
    }
    if (!d.capturedImage) {
        if (isDisplay) tellOfImagelessCapture(d.failure);
        return;
    }
    if (!present) {
        // The captured copy returns to the top of the recents, with or without a file to follow.
        captured->restoreAtTop();
    }

    isDeliveringScreenshot_ = true;
    auto alive = lifetime_.token();
    writeDetectedScreenshot(d.capturedImage, d.sessionID, d.createdAt, isDisplay,
                            [this, alive, d](std::optional<CapturedShot> screenshot) {
                                if (!alive) return;
                                finishDelivery(d, std::move(screenshot));
                                isDeliveringScreenshot_ = false;
                                deliverNextPending();
                            });
}

void CaptureModel::finishDelivery(const Detection& d, std::optional<CapturedShot> screenshot) {
    if (!screenshot) return;
    const bool isDisplay = d.captureType == SystemScreenshotSessionTracker::CaptureType::display;
    // A full-screen capture without a file is still listed; one kept to be written later is not
    // lost either. A window or selection capture lives only in its file: without one, and not
    // kept, it is gone and the toast must say so.
    if (!screenshot->fileURL)
        tellOfFailedShot(isDisplay || isUnwritten(screenshot->id) ? kKeptButNotSaved : kCouldNotSaveScreenshot);
    Logger::capture().notice(std::string("Screenshot retained: file saved=") + flag(screenshot->fileURL.has_value()));
    // Window and selection captures stay in the folder only.
    if (!isDisplay) return;

    shots_.fileScreenshot(d.sessionID, std::move(*screenshot));
}

void CaptureModel::writeDetectedScreenshot(ImageRef image, const Uuid& sessionID, double capturedAt, bool isFullScreen,
                                           std::function<void(std::optional<CapturedShot>)> completion) {
    if (!image) {
        completion(std::nullopt);
        return;
    }
    const std::optional<ShotSession> session = shots_.session(sessionID);

    CapturedShot screenshot;
    screenshot.id = Uuid::generate();
    screenshot.image = ImageSource::bitmap(image->scale() == 1.0 ? image : image->withScale(1.0));
    screenshot.capturedAt = capturedAt;

    if (!session) {
        // Kept in memory for this run without a file; the delivery tells the user.
        Logger::capture().error("Could not write the screenshot to the managed session folder");
        completion(std::move(screenshot));
        return;
    }
    const auto account = activeAccountID();
    if (!session->ownerAccountID || !account || *session->ownerAccountID != *account) {
        completion(std::nullopt);
        return;
    }

    // Everything that touches the disk (folder, owner marker, journal, encode, flushed write) runs
    // on the writer's worker; only the answer comes back here. A session without a folder (none
    // could be made when it began) has one made with this screenshot.
    ShotWriteRequest request;
    request.image = image;
    if (auto folder = session->shotsFolderURL ? session->shotsFolderURL : shots_.activeShotsFolder())
        request.folder = *folder;
    request.ownerAccountID = *session->ownerAccountID;
    request.sessionTitle = session->title;
    request.sessionID = sessionID;
    request.capturedAt = capturedAt;
    if (isFullScreen) request.listing = shots_.listing(sessionID, *account, screenshot.id, capturedAt);
    UnwrittenShot kept{request, screenshot.id, isFullScreen};
    auto alive = lifetime_.token();
    auto answer = [this, alive, kept = std::move(kept), screenshot = std::move(screenshot),
                   completion = std::move(completion)](ShotWriteOutcome outcome) mutable {
        if (!alive) return;
        if (outcome.folder) adoptMadeShotsFolder(kept.request.sessionID, *outcome.folder);
        if (outcome.file) {
            // Written: the file is the picture from now on, so the bitmap need not stay in memory.
            screenshot.image =
                ImageSource::file(*outcome.file, screenshot.image.pixelWidth(), screenshot.image.pixelHeight());
            screenshot.fileURL = std::move(outcome.file);
        } else {
            Logger::capture().error("Could not write the screenshot to the managed session folder");
            if (outcome.mayWorkLater) {
                if (outcome.folder) kept.request.folder = *outcome.folder;
                keepUnwritten(std::move(kept));
            }
        }
        completion(std::move(screenshot));
    };
    shotWriter->write(std::move(request), std::move(answer));
}

// ---- Screenshots kept unwritten ----

bool CaptureModel::isUnwritten(const Uuid& screenshotID) const {
    return std::any_of(unwrittenShots_.begin(), unwrittenShots_.end(),
                       [&](const UnwrittenShot& shot) { return shot.screenshotID == screenshotID; });
}

void CaptureModel::keepUnwritten(UnwrittenShot shot) {
    unwrittenShots_.push_back(std::move(shot));
    if (!unwrittenRetry_.pending()) {
        auto alive = lifetime_.token();
        unwrittenRetry_ = Scheduler::main().schedule(kUnwrittenRetryInterval, [this, alive] {
            if (alive) retryUnwrittenShots();
        });
    }
    updatePresenterAboutUnwritten();
}

void CaptureModel::retryUnwrittenShots() {
    if (unwrittenShots_.empty()) return;
    // Behind whatever waits: a detection waiting takes them along first anyway.
    for (auto& shot : unwrittenShots_) pendingDeliveries_.push_back({Detection{}, std::nullopt, std::move(shot), 0});
    unwrittenShots_.clear();
    deliverNextPending();
}

void CaptureModel::writeAgain(UnwrittenShot shot) {
    // A screenshot whose session was deleted meanwhile has nowhere to go.
    if (!shots_.expectsShot(shot.request.sessionID, shot.screenshotID, shot.isFullScreen)) {
        updatePresenterAboutUnwritten();
        return;
    }
    isDeliveringScreenshot_ = true;
    auto alive = lifetime_.token();
    const ShotWriteRequest request = shot.request;
    shotWriter->write(request, [this, alive, shot = std::move(shot)](ShotWriteOutcome outcome) mutable {
        if (!alive) return;
        if (outcome.folder) {
            adoptMadeShotsFolder(shot.request.sessionID, *outcome.folder);
            shot.request.folder = *outcome.folder;
        }
        if (outcome.file)
            unwrittenShotWritten(shot, *outcome.file);
        else if (outcome.mayWorkLater)
            keepUnwritten(std::move(shot));
        updatePresenterAboutUnwritten();
        isDeliveringScreenshot_ = false;
        deliverNextPending();
    });
}

void CaptureModel::unwrittenShotWritten(const UnwrittenShot& shot, const std::filesystem::path& file) {
    Logger::capture().notice("Screenshot kept in memory is written: file saved=true");
    if (!shot.isFullScreen) return;
    shots_.screenshotWritten(shot.request.sessionID, shot.screenshotID, file);
}

void CaptureModel::adoptMadeShotsFolder(const Uuid& sessionID, const std::filesystem::path& folder) {
    for (auto& shot : unwrittenShots_)
        if (shot.request.sessionID == sessionID && shot.request.folder.empty()) shot.request.folder = folder;
    for (auto& pending : pendingDeliveries_)
        if (pending.retry && pending.retry->request.sessionID == sessionID && pending.retry->request.folder.empty())
            pending.retry->request.folder = folder;
    shots_.adoptShotsFolder(sessionID, folder);
}

void CaptureModel::updatePresenterAboutUnwritten() {
    const bool anyKept = !unwrittenShots_.empty() ||
                         std::any_of(pendingDeliveries_.begin(), pendingDeliveries_.end(),
                                     [](const PendingDelivery& p) { return p.retry.has_value(); });
    if (anyKept && !presenterToldOfUnwritten_ && presentationSession.isPresenting.get()) {
        // The home's toast is behind the presentation: the desktop tells the presenter.
        presenterToldOfUnwritten_ = true;
        (notifyPresenter ? notifyPresenter : notifyThroughDesktop)(std::string(kKeptButNotSaved));
    } else if (!anyKept && presenterToldOfUnwritten_) {
        presenterToldOfUnwritten_ = false;
        (notifyPresenter ? notifyPresenter : notifyThroughDesktop)(std::nullopt);
    }
    if (!anyKept) unwrittenRetry_.cancel();
}

CaptureModel::HeldShots CaptureModel::flushPendingScreenshotDeliveries() {
    HeldShots held;
    // Hops still on their way through the main loop first: they come after nothing we hold.
    captureHandoff::runPending();
    bool retried = false;
    for (;;) {
        while (isDeliveringScreenshot_ || !pendingDeliveries_.empty()) {
            if (!isDeliveringScreenshot_) {
                deliverNextPending();
                continue;
            }
            const std::size_t waiting = pendingDeliveries_.size();
            if (shotWriter) shotWriter->finishPendingWrites();
            // A writer that could not finish the running delivery would keep us here for ever.
            if (isDeliveringScreenshot_ && pendingDeliveries_.size() == waiting) return held;
        }
        // Those still kept are tried once more before the process ends; what even that cannot
        // write waits on the disk for a launch that can: in the account's data folder, else
        // outside HOME in the user's own temporary folder.
        if (unwrittenShots_.empty()) return held;
        if (retried) {
            std::deque<UnwrittenShot> nowhere;
            for (auto& shot : unwrittenShots_) {
                if (auto folder = unsavedShots::keep(shot.request)) {
                    ++held.kept;
                    held.keptIn = folder;
                    Logger::capture().notice("Unwritten screenshot kept for a later launch in " + folder->string());
                } else {
                    Logger::capture().error(
                        "Unwritten screenshot could not be kept on any disk; it is lost when Velra quits");
                    nowhere.push_back(std::move(shot));
                }
            }
            held.lost = static_cast<int>(nowhere.size());
            unwrittenShots_ = std::move(nowhere);
            updatePresenterAboutUnwritten();
            return held;
        }
        retried = true;
        retryUnwrittenShots();
    }
}

std::optional<CaptureModel::HeldShotsNotice> CaptureModel::heldShotsNotice(const HeldShots& held) {
    if (!held.any()) return std::nullopt;
    auto count = [](int n, const char* one, const char* many) {
        return n == 1 ? std::string(one) : std::to_string(n) + " " + many;
    };
    HeldShotsNotice notice;
    if (held.lost > 0) {
        notice.losesShots = true;
        notice.heading = count(held.lost, "A screenshot couldn\u2019t be saved", "screenshots couldn\u2019t be saved");
        notice.text = std::string("Velra couldn\u2019t keep ") + (held.lost == 1 ? "it" : "them") +
                      " anywhere on this computer. If Velra quits now, " +
                      (held.lost == 1 ? "it is" : "they are") + " lost.";
        if (held.kept > 0 && held.keptIn)
            notice.text += " " + count(held.kept, "One other", "others") + " " + (held.kept == 1 ? "is" : "are") +
                           " kept in \u201c" + held.keptIn->string() +
                           "\u201d and saved to Pictures the next time Velra starts.";
        return notice;
    }
    notice.heading = count(held.kept, "A screenshot couldn\u2019t be saved to Pictures",
                           "screenshots couldn\u2019t be saved to Pictures");
    notice.text = std::string("Velra keeps ") + (held.kept == 1 ? "it" : "them") + " in \u201c" +
                  (held.keptIn ? held.keptIn->string() : std::string()) +
                  "\u201d and saves " + (held.kept == 1 ? "it" : "them") + " to Pictures the next time it starts.";
    return notice;
}

// ---- Permission gate ----
//
// The source inputs stay closed until both permissions are granted and the set-up has been
// finished by a relaunch. A revoked permission closes the gate again at once. Where the desktop's
// portals give the permissions a grant works at once: the gate opens as soon as both are there,
// with no restart.

// Both permissions came from the desktop's portals during the run: nothing waits for a restart.
void CaptureModel::completePermissionSetupWithoutRestart() {
    permissionSetupCompleted = true;
    UserDefaults::standard().setBool("velra.permissionSetupCompleted", true);
    UserDefaults::standard().setBool("velra.permissionRestartPending", false);
    // The card goes: a home at rest takes the height it has without it.
    if (home_.isAtRest()) home_.resizeWithoutPermissionCard();
}

void CaptureModel::refreshPermissionsOnAppear() {
    if (trackerCalls.refreshPermissionStatus) trackerCalls.refreshPermissionStatus();
    if (grantedPermissionCount() != 2) {
        permissionSetupCompleted = false;
        UserDefaults::standard().setBool("velra.permissionSetupCompleted", false);
        UserDefaults::standard().setBool("velra.permissionRestartPending", false);
    }
    if (trackerCalls.startPermissionStatusPolling) trackerCalls.startPermissionStatusPolling();
}

int CaptureModel::grantedPermissionCount() const {
    return (systemScreenshotTracker.screenRecordingGranted.get() ? 1 : 0) +
           (systemScreenshotTracker.inputMonitoringGranted.get() ? 1 : 0);
}

bool CaptureModel::isPermissionGateOpen() const {
    return permissionSetupCompleted.get() && grantedPermissionCount() == 2;
}

void CaptureModel::handleGrantedPermissionCountChange() {
    if (grantedPermissionCount() == 2 && !permissionSetupCompleted.get() && permissionsGrantedByDesktopPortals())
        completePermissionSetupWithoutRestart();
    if (grantedPermissionCount() <= 1) {
        // During a run the home only ever clears the set-up; a relaunch completes it again.
        permissionSetupCompleted = false;
        UserDefaults::standard().setBool("velra.permissionSetupCompleted", false);
        UserDefaults::standard().setBool("velra.permissionRestartPending", false);

        // The card comes back: grow the window for it when the home is at rest and too short.
        if (!permissionSetupCompleted.get() && home_.isAtRest()) home_.revealPermissionCardIfShort();
    }
    // A sheet whose permission has just been granted closes; the other one stays.
    const auto sheet = activePermissionSheet.get();
    const bool granted = (sheet == PermissionSetupKind::screenCapture && systemScreenshotTracker.screenRecordingGranted.get()) ||
                         (sheet == PermissionSetupKind::inputMonitoring && systemScreenshotTracker.inputMonitoringGranted.get());
    if (granted) activePermissionSheet = std::nullopt;
}

void CaptureModel::presentPermissionSetup() {
    if (trackerCalls.refreshPermissionStatus) trackerCalls.refreshPermissionStatus();
    if (grantedPermissionCount() == 2) {
        if (permissionsGrantedByDesktopPortals())
            completePermissionSetupWithoutRestart();
        else if (relaunchToFinishPermissionSetup)
            relaunchToFinishPermissionSetup();
        return;
    }
    // Screen recording is always asked for first.
    activePermissionSheet = systemScreenshotTracker.screenRecordingGranted.get() ? PermissionSetupKind::inputMonitoring
                                                                                  : PermissionSetupKind::screenCapture;
}

void CaptureModel::showPermissionReminder() {
    if (trackerCalls.refreshPermissionStatus) trackerCalls.refreshPermissionStatus();
    home_.showToast(permissionReminder(systemScreenshotTracker.screenRecordingGranted.get(),
                                 systemScreenshotTracker.inputMonitoringGranted.get(),
                                 permissionsGrantedByDesktopPortals()),
                    true, false);
}

bool CaptureModel::showsPermissionSetupInputBlocker(bool isRowShown) const {
    return isRowShown && !isPermissionGateOpen();
}

std::string CaptureModel::permissionSetupCardTitle() const {
    return grantedPermissionCount() == 2 && !permissionsGrantedByDesktopPortals() ? permissionCardTitleRestart
                                                                                   : permissionCardTitleMissing;
}

void CaptureModel::permissionMarkDidAppear() {
    // The widget turns the mark once every 6 s while this is true; a second appearance adds no
    // second turn.
    if (isPermissionMarkSpinning.get()) return;
    withViewAnimation(Animation::linear(6), [&] { isPermissionMarkSpinning = true; });
}

}  // namespace velra
