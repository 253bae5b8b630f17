// The home view's capture members: tracking the presented session and filing each detected
// screenshot into that session's folder and, for full-screen captures, its recent entry.

#include <gio/gio.h>

#include <algorithm>

#include "capture/ShotDelivery.h"
#include "capture/VelraShotsStorage.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "home/FreeHomeView.h"
#include "recents/RecentsModel.h"
#include "platform/X11ScreenCapture.h"
#include "presentation/PresentationSessionController.h"
#include "recents/RecentSessionsStore.h"
#include "ui/PreferredPresentationScreen.h"

namespace velra {

namespace {

constexpr const char* kCouldNotSaveScreenshot = "Velra couldn\u2019t save that screenshot. Please try again.";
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

using Session = FreeHomeView::RecentPresentationSession;

// A screenshot that went wrong: the home's toast, and while presenting the presentation's own
// notice too, since the home is behind it (a desktop notification shows nowhere without a
// notification service).
void tellOfFailedShot(FreeHomeView& home, const char* message) {
    home.showToast(message, false, false);
    if (home.presentationSession.isPresenting.get()) home.presentationSession.showPresenterNotice(message);
}

const Session* findSession(const std::vector<Session>& sessions, const Uuid& id) {
    auto it = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == id; });
    return it == sessions.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::uint32_t> FreeHomeView::defaultPresentationDisplayID() {
    auto screen = preferredPresentationScreen();
    return screen ? x11::displayIDOfMonitor(screen->gobj()) : std::nullopt;
}

FreeHomeView::CaptureTrackingStart FreeHomeView::defaultCaptureTrackingStart(SystemScreenshotSessionTracker& tracker) {
    return [&tracker](const Uuid& sessionID, std::optional<std::uint32_t> displayID, bool showsCursor,
                      DetectionHandler handler) {
        tracker.beginTracking(sessionID, displayID, showsCursor, std::move(handler));
    };
}

void FreeHomeView::startCaptureTracking() {
    const std::optional<Uuid> sessionID = recents_->activeOptionRecentSessionID.get();
    if (!sessionID) {
        Logger::capture().error("Presentation capture tracking has no active session ID");
        return;
    }
    const std::optional<std::uint32_t> displayID = presentationDisplayID ? presentationDisplayID() : std::nullopt;

    // The session as it is now: it can come back to the recents if deleted while presenting.
    std::optional<RecentPresentationSession> capturedSession;
    if (const auto* recent = findSession(recents_->recentSessions.get(), *sessionID))
        capturedSession = *recent;
    else
        capturedSession = recents_->activeDraftRecentSession.get();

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
    beginCaptureTracking(*sessionID, displayID, isShowCursorEnabled.get(),
                         [this, alive, capturedSession](const Detection& detection) {
                             // Once more through the main loop, so delivery always runs in a later
                             // turn than the tracker's own; the view may be gone by then.
                             captureHandoff::post([this, alive, capturedSession, detection] {
                                 if (alive) deliverDetectedScreenshot(detection, capturedSession);
                             });
                         });
}

void FreeHomeView::deliverDetectedScreenshot(const Detection& detection,
                                             const std::optional<RecentPresentationSession>& capturedSession) {
    pendingDeliveries_.push_back({detection, capturedSession, std::nullopt, ++deliveryNumber_});
    deliverNextPending();
}

void FreeHomeView::deliverNextPending() {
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

void FreeHomeView::processDelivery(PendingDelivery delivery) {
    const Detection& d = delivery.detection;
    const auto& captured = delivery.capturedSession;

    // Detections for no account, another account's recents or a foreign session stop silently.
    const auto account = activeAccountID();
    if (!account) return;
    if (!recents_->loadedRecentAccountID.get() || *recents_->loadedRecentAccountID.get() != *account) return;

    const auto* inRecents = findSession(recents_->recentSessions.get(), d.sessionID);
    const auto& draft = recents_->activeDraftRecentSession.get();
    const bool isDraft = !inRecents && draft && draft->id == d.sessionID;
    const Session* target = inRecents ? inRecents : isDraft ? &*draft : captured ? &*captured : nullptr;
    if (!target) return;
    if (!target->ownerAccountID || *target->ownerAccountID != *account) return;

    const bool present = inRecents || isDraft;
    const bool isDisplay = d.captureType == SystemScreenshotSessionTracker::CaptureType::display;
    const bool restorable = isDisplay && captured && captured->id == d.sessionID;
    Logger::capture().notice(std::string("Screenshot delivery: session present=") + flag(present) +
                             "; restorable=" + flag(restorable) + "; image present=" + flag(d.capturedImage != nullptr));

    if (!present && !restorable) {
        Logger::capture().error("Screenshot delivery dropped because its session is unavailable");
        return;
    }
    if (!d.capturedImage) {
        if (!isDisplay) return;
        tellOfFailedShot(*this, kCouldNotSaveScreenshot);
        // A desktop that did not answer, a failing screenshot service: the desktop tells the
        // presenter too.
        if (presentationSession.isPresenting.get()) {
            if (notifyPresenter)
                notifyPresenter(std::string(kCouldNotSaveScreenshot));
            else
                notifyThroughDesktopAs(kFailedCaptureNotificationID, std::string(kCouldNotSaveScreenshot));
        }
        return;
    }
    if (!present) {
        // The captured copy returns to the top of the recents, with or without a file to follow.
        auto sessions = recents_->recentSessions.get();
        sessions.insert(sessions.begin(), *captured);
        recents_->recentSessions = std::move(sessions);
    }

    isDeliveringScreenshot_ = true;
    auto alive = lifetime_.token();
    writeDetectedScreenshot(d.capturedImage, d.sessionID, d.createdAt, isDisplay,
                            [this, alive, d](std::optional<SessionScreenshot> screenshot) {
                                if (!alive) return;
                                finishDelivery(d, std::move(screenshot));
                                isDeliveringScreenshot_ = false;
                                deliverNextPending();
                            });
}

void FreeHomeView::finishDelivery(const Detection& d, std::optional<SessionScreenshot> screenshot) {
    if (!screenshot) return;
    const bool isDisplay = d.captureType == SystemScreenshotSessionTracker::CaptureType::display;
    // A full-screen capture without a file is still listed; one kept to be written later is not
    // lost either. A window or selection capture lives only in its file: without one, and not
    // kept, it is gone and the toast must say so.
    if (!screenshot->fileURL)
        tellOfFailedShot(*this, isDisplay || isUnwritten(screenshot->id) ? kKeptButNotSaved : kCouldNotSaveScreenshot);
    Logger::capture().notice(std::string("Screenshot retained: file saved=") + flag(screenshot->fileURL.has_value()));
    // Window and selection captures stay in the folder only.
    if (!isDisplay) return;

    if (const auto& draft = recents_->activeDraftRecentSession.get(); draft && draft->id == d.sessionID) {
        // The draft's first full-screen screenshot makes it a recent session, at the top.
        RecentPresentationSession promoted = *draft;
        promoted.fullScreenScreenshots.push_back(std::move(*screenshot));
        auto sessions = recents_->recentSessions.get();
        sessions.insert(sessions.begin(), std::move(promoted));
        recents_->recentSessions = std::move(sessions);
        recents_->activeDraftRecentSession = std::nullopt;
        return;
    }

    auto sessions = recents_->recentSessions.get();
    auto it = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == d.sessionID; });
    if (it == sessions.end()) return;
    it->fullScreenScreenshots.push_back(std::move(*screenshot));
    const bool isFirst = it->fullScreenScreenshots.size() == 1;
    recents_->recentSessions = std::move(sessions);
    if (recents_->selectedRecentSessionID.get() == d.sessionID && isFirst) recents_->selectedRecentScreenshotIndex = 0;
}

void FreeHomeView::writeDetectedScreenshot(ImageRef image, const Uuid& sessionID, double capturedAt, bool isFullScreen,
                                           std::function<void(std::optional<SessionScreenshot>)> completion) {
    if (!image) {
        completion(std::nullopt);
        return;
    }
    std::optional<RecentPresentationSession> session;
    if (const auto* recent = findSession(recents_->recentSessions.get(), sessionID))
        session = *recent;
    else if (const auto& draft = recents_->activeDraftRecentSession.get(); draft && draft->id == sessionID)
        session = *draft;

    SessionScreenshot screenshot;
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
    if (auto folder = session->shotsFolderURL ? session->shotsFolderURL : recents_->activeOptionShotsFolderURL.get())
        request.folder = *folder;
    request.ownerAccountID = *session->ownerAccountID;
    request.sessionTitle = session->title;
    request.sessionID = sessionID;
    request.capturedAt = capturedAt;
    if (isFullScreen) {
        RecentPresentationSession record = *session;
        record.fullScreenScreenshots.clear();
        request.listing = ShotWriteRequest::Listing{
            RecentSessionsStore::encodeRecord(RecentSessionsStore::savedRecord(record, *account)), screenshot.id,
            capturedAt - RecentSessionsStore::referenceDateOffset};
    }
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

bool FreeHomeView::isUnwritten(const Uuid& screenshotID) const {
    return std::any_of(unwrittenShots_.begin(), unwrittenShots_.end(),
                       [&](const UnwrittenShot& shot) { return shot.screenshotID == screenshotID; });
}

void FreeHomeView::keepUnwritten(UnwrittenShot shot) {
    unwrittenShots_.push_back(std::move(shot));
    if (!unwrittenRetry_.pending()) {
        auto alive = lifetime_.token();
        unwrittenRetry_ = Scheduler::main().schedule(kUnwrittenRetryInterval, [this, alive] {
            if (alive) retryUnwrittenShots();
        });
    }
    updatePresenterAboutUnwritten();
}

void FreeHomeView::retryUnwrittenShots() {
    if (unwrittenShots_.empty()) return;
    // Behind whatever waits: a detection waiting takes them along first anyway.
    for (auto& shot : unwrittenShots_) pendingDeliveries_.push_back({Detection{}, std::nullopt, std::move(shot), 0});
    unwrittenShots_.clear();
    deliverNextPending();
}

void FreeHomeView::writeAgain(UnwrittenShot shot) {
    // A screenshot whose session was deleted meanwhile has nowhere to go.
    const Uuid sessionID = shot.request.sessionID;
    bool known = recents_->activeOptionRecentSessionID.get() == sessionID;
    if (const auto& draft = recents_->activeDraftRecentSession.get(); draft && draft->id == sessionID) known = true;
    if (const auto* session = findSession(recents_->recentSessions.get(), sessionID)) {
        known = !shot.isFullScreen ||
                std::any_of(session->fullScreenScreenshots.begin(), session->fullScreenScreenshots.end(),
                            [&](const SessionScreenshot& s) { return s.id == shot.screenshotID; });
    }
    if (!known) {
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

void FreeHomeView::unwrittenShotWritten(const UnwrittenShot& shot, const std::filesystem::path& file) {
    Logger::capture().notice("Screenshot kept in memory is written: file saved=true");
    if (!shot.isFullScreen) return;
    auto give = [&](RecentPresentationSession& session) {
        for (auto& screenshot : session.fullScreenScreenshots) {
            if (screenshot.id != shot.screenshotID) continue;
            screenshot.image = ImageSource::file(file, screenshot.image.pixelWidth(), screenshot.image.pixelHeight());
            screenshot.fileURL = file;
            return true;
        }
        return false;
    };
    auto sessions = recents_->recentSessions.get();
    for (auto& session : sessions) {
        if (session.id != shot.request.sessionID || !give(session)) continue;
        recents_->recentSessions = std::move(sessions);
        // Files are no part of the list's change key: this change is saved by name.
        recents_->saveRecentSessions();
        return;
    }
    if (auto draft = recents_->activeDraftRecentSession.get();
        draft && draft->id == shot.request.sessionID && give(*draft))
        recents_->activeDraftRecentSession = std::move(draft);
}

void FreeHomeView::adoptMadeShotsFolder(const Uuid& sessionID, const std::filesystem::path& folder) {
    for (auto& shot : unwrittenShots_)
        if (shot.request.sessionID == sessionID && shot.request.folder.empty()) shot.request.folder = folder;
    for (auto& pending : pendingDeliveries_)
        if (pending.retry && pending.retry->request.sessionID == sessionID && pending.retry->request.folder.empty())
            pending.retry->request.folder = folder;
    if (recents_->activeOptionRecentSessionID.get() == sessionID && !recents_->activeOptionShotsFolderURL.get())
        recents_->activeOptionShotsFolderURL = folder;
    if (auto draft = recents_->activeDraftRecentSession.get();
        draft && draft->id == sessionID && !draft->shotsFolderURL) {
        draft->shotsFolderURL = folder;
        recents_->activeDraftRecentSession = std::move(draft);
    }
    auto sessions = recents_->recentSessions.get();
    auto it = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == sessionID; });
    if (it == sessions.end() || it->shotsFolderURL) return;
    it->shotsFolderURL = folder;
    recents_->recentSessions = std::move(sessions);
    recents_->saveRecentSessions();
}

void FreeHomeView::updatePresenterAboutUnwritten() {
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

void FreeHomeView::flushPendingScreenshotDeliveries() {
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
            if (isDeliveringScreenshot_ && pendingDeliveries_.size() == waiting) return;
        }
        // Those still kept are tried once more before the process ends; what even that cannot
        // write waits in the account's data folder for a launch that can.
        if (unwrittenShots_.empty()) return;
        if (retried) {
            for (const auto& shot : unwrittenShots_) {
                const bool kept = unsavedShots::keep(shot.request);
                Logger::capture().notice(std::string("Unwritten screenshot kept for a later launch: ") + flag(kept));
            }
            unwrittenShots_.clear();
            return;
        }
        retried = true;
        retryUnwrittenShots();
    }
}

}  // namespace velra
