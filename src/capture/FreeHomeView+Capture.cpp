// The home view's capture members: tracking the presented session and filing each detected
// screenshot into that session's folder and, for full-screen captures, its recent entry.

#include <algorithm>

#include "app/PreferredPresentationScreen.h"
#include "capture/ShotDelivery.h"
#include "capture/VelraShotsStorage.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "home/FreeHomeView.h"
#include "platform/X11ScreenCapture.h"

namespace velra {

namespace {

constexpr const char* kCouldNotSaveScreenshot = "Velra couldn\u2019t save that screenshot. Please try again.";
constexpr const char* kKeptButNotSaved = "Screenshot kept in Velra, but couldn\u2019t be saved to Pictures.";

const char* flag(bool value) { return value ? "true" : "false"; }

using Session = FreeHomeView::RecentPresentationSession;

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
    const std::optional<Uuid> sessionID = activeOptionRecentSessionID.get();
    if (!sessionID) {
        Logger::capture().error("Presentation capture tracking has no active session ID");
        return;
    }
    const std::optional<std::uint32_t> displayID = presentationDisplayID ? presentationDisplayID() : std::nullopt;

    // The session as it is now: it can come back to the recents if deleted while presenting.
    std::optional<RecentPresentationSession> capturedSession;
    if (const auto* recent = findSession(recentSessions.get(), *sessionID))
        capturedSession = *recent;
    else
        capturedSession = activeDraftRecentSession.get();

    if (!beginCaptureTracking) return;
    auto alive = lifetime_.token();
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
    pendingDeliveries_.push_back({detection, capturedSession});
    deliverNextPending();
}

void FreeHomeView::deliverNextPending() {
    // One at a time: a later detection waits until the earlier one is filed, so numbers and list
    // order follow the order of the shortcuts.
    while (!isDeliveringScreenshot_ && !pendingDeliveries_.empty()) {
        PendingDelivery next = std::move(pendingDeliveries_.front());
        pendingDeliveries_.pop_front();
        processDelivery(std::move(next));
    }
}

void FreeHomeView::processDelivery(PendingDelivery delivery) {
    const Detection& d = delivery.detection;
    const auto& captured = delivery.capturedSession;

    // Detections for no account, another account's recents or a foreign session stop silently.
    const auto account = activeAccountID();
    if (!account) return;
    if (!loadedRecentAccountID.get() || *loadedRecentAccountID.get() != *account) return;

    const auto* inRecents = findSession(recentSessions.get(), d.sessionID);
    const auto& draft = activeDraftRecentSession.get();
    const bool isDraft = !inRecents && draft && draft->id == d.sessionID;
    const Session* target = inRecents ? inRecents : isDraft ? &*draft : captured ? &*captured : nullptr;
    if (!target) return;
    if (!target->ownerAccountID || *target->ownerAccountID != *account) return;

    const bool present = inRecents || isDraft;
    const bool restorable = d.captureType == SystemScreenshotSessionTracker::CaptureType::display && captured &&
                            captured->id == d.sessionID;
    Logger::capture().notice(std::string("Screenshot delivery: session present=") + flag(present) +
                             "; restorable=" + flag(restorable) + "; image present=" + flag(d.capturedImage != nullptr));

    if (!present && !restorable) {
        Logger::capture().error("Screenshot delivery dropped because its session is unavailable");
        return;
    }
    if (!d.capturedImage) {
        if (d.captureType == SystemScreenshotSessionTracker::CaptureType::display)
            showToast(kCouldNotSaveScreenshot, false, false);
        return;
    }
    if (!present) {
        // The captured copy returns to the top of the recents, with or without a file to follow.
        auto sessions = recentSessions.get();
        sessions.insert(sessions.begin(), *captured);
        recentSessions = std::move(sessions);
    }

    isDeliveringScreenshot_ = true;
    auto alive = lifetime_.token();
    writeDetectedScreenshot(d.capturedImage, d.sessionID, d.createdAt,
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
    // A full-screen capture without a file is still listed for this run; a window or selection
    // capture lives only in its file, so without one it is gone and the toast must say so.
    if (!screenshot->fileURL) showToast(isDisplay ? kKeptButNotSaved : kCouldNotSaveScreenshot, false, false);
    Logger::capture().notice(std::string("Screenshot retained: file saved=") + flag(screenshot->fileURL.has_value()));
    // Window and selection captures stay in the folder only.
    if (!isDisplay) return;

    if (const auto& draft = activeDraftRecentSession.get(); draft && draft->id == d.sessionID) {
        // The draft's first full-screen screenshot makes it a recent session, at the top.
        RecentPresentationSession promoted = *draft;
        promoted.fullScreenScreenshots.push_back(std::move(*screenshot));
        auto sessions = recentSessions.get();
        sessions.insert(sessions.begin(), std::move(promoted));
        recentSessions = std::move(sessions);
        activeDraftRecentSession = std::nullopt;
        return;
    }

    auto sessions = recentSessions.get();
    auto it = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == d.sessionID; });
    if (it == sessions.end()) return;
    it->fullScreenScreenshots.push_back(std::move(*screenshot));
    const bool isFirst = it->fullScreenScreenshots.size() == 1;
    recentSessions = std::move(sessions);
    if (selectedRecentSessionID.get() == d.sessionID && isFirst) selectedRecentScreenshotIndex = 0;
}

void FreeHomeView::writeDetectedScreenshot(ImageRef image, const Uuid& sessionID, double capturedAt,
                                           std::function<void(std::optional<SessionScreenshot>)> completion) {
    if (!image) {
        completion(std::nullopt);
        return;
    }
    std::optional<RecentPresentationSession> session;
    if (const auto* recent = findSession(recentSessions.get(), sessionID))
        session = *recent;
    else if (const auto& draft = activeDraftRecentSession.get(); draft && draft->id == sessionID)
        session = *draft;

    SessionScreenshot screenshot;
    screenshot.id = Uuid::generate();
    screenshot.image = ImageSource::bitmap(image->scale() == 1.0 ? image : image->withScale(1.0));
    screenshot.capturedAt = capturedAt;

    std::optional<std::filesystem::path> folder;
    if (session) folder = session->shotsFolderURL ? session->shotsFolderURL : activeOptionShotsFolderURL.get();
    if (!session || !folder) {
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

    // Everything that touches the disk (folder, owner marker, encode, flushed write) runs on the
    // writer's worker; only the answer comes back here.
    auto alive = lifetime_.token();
    ShotWriteRequest request{image, *folder, *session->ownerAccountID, session->title};
    auto answer = [alive, screenshot = std::move(screenshot),
                   completion = std::move(completion)](std::optional<std::filesystem::path> file) mutable {
        if (!alive) return;
        if (file) {
            // Written: the file is the picture from now on, so the bitmap need not stay in memory.
            screenshot.image = ImageSource::file(*file, screenshot.image.pixelWidth(), screenshot.image.pixelHeight());
            screenshot.fileURL = std::move(file);
        } else
            Logger::capture().error("Could not write the screenshot to the managed session folder");
        completion(std::move(screenshot));
    };
    shotWriter->write(std::move(request), std::move(answer));
}

void FreeHomeView::flushPendingScreenshotDeliveries() {
    // Hops still on their way through the main loop first: they come after nothing we hold.
    captureHandoff::runPending();
    while (isDeliveringScreenshot_ || !pendingDeliveries_.empty()) {
        if (!isDeliveringScreenshot_) {
            deliverNextPending();
            continue;
        }
        const std::size_t waiting = pendingDeliveries_.size();
        if (shotWriter) shotWriter->finishPendingWrites();
        // A writer that could not finish the running delivery would keep us here for ever.
        if (isDeliveringScreenshot_ && pendingDeliveries_.size() == waiting) break;
    }
}

}  // namespace velra
