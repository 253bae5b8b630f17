// What the recents views ask of the home: the selected session and screenshot, the tray's gear and
// the detail's actions. The staged opens and closes are in FreeHomeView+Choreography.cpp.

#include <algorithm>

#include "app/WindowSizeManager.h"
#include "capture/VelraShotsStorage.h"
#include "home/FreeHomeView.h"
#include "recents/DeleteConfirmationCandidate.h"
#include "recents/RecentRetentionPeriod.h"
#include "recents/RecentsLayout.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra {

std::optional<FreeHomeView::RecentPresentationSession> FreeHomeView::selectedRecentSession() const {
    const auto id = selectedRecentSessionID.get();
    if (!id) return std::nullopt;
    for (auto& session : accountRecentSessions())
        if (session.id == *id) return session;
    return std::nullopt;
}

std::optional<FreeHomeView::SessionScreenshot> FreeHomeView::selectedRecentScreenshot() const {
    const auto session = selectedRecentSession();
    if (!session) return std::nullopt;
    const int index = selectedRecentScreenshotIndex.get();
    if (index < 0 || index >= int(session->fullScreenScreenshots.size())) return std::nullopt;
    return session->fullScreenScreenshots[std::size_t(index)];
}

std::vector<FreeHomeView::RecentPresentationSession> FreeHomeView::listedRecentSessions() const {
    auto sessions = accountRecentSessions();
    if (const auto removing = pendingRecentSessionRemovalID.get())
        std::erase_if(sessions, [&](const auto& s) { return s.id == *removing; });
    return sessions;
}

void FreeHomeView::openRecentsSettingsFromAllRecents() {
    draftRetentionPeriod = savedRetentionPeriod.get();
    windowSizeManager.resizeToHeight(allRecentsSettingsWindowHeight, 0.82, true);
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.82), [&] { isShowingRecentsSettings = true; });
}

// ---- The detail's actions ----

void FreeHomeView::openSessionScreenshotsInViewer(bool editorMode) {
    const auto session = selectedRecentSession();
    if (!session || session->fullScreenScreenshots.empty()) return;
    std::vector<VelraQuickViewerItem> items;
    for (const auto& shot : session->fullScreenScreenshots) items.push_back({shot.id, shot.image, shot.fileURL});
    const int index = std::clamp(selectedRecentScreenshotIndex.get(), 0, int(items.size()) - 1);
    VelraQuickViewerWindowCoordinator::shared().present(session->id, std::move(items), index, editorMode);
}

void FreeHomeView::openEditorFromRecentDetail() {
    if (!selectedRecentScreenshot()) return;
    openSessionScreenshotsInViewer(true);
}

void FreeHomeView::requestRecentScreenshotDeletion() {
    const auto session = selectedRecentSession();
    const auto shot = selectedRecentScreenshot();
    if (!session || !shot) return;
    const std::string number = std::to_string(selectedRecentScreenshotIndex.get() + 1);
    DeleteConfirmationCandidate candidate;
    candidate.id = shot->id;
    candidate.image = shot->image;
    candidate.title = "Delete \u201CScreenshot " + number + "\u201D?";
    candidate.detail = "This can't be undone. The file will be removed and moved to Trash.";
    candidate.previewTitle = "Image selected";
    candidate.previewName = "Screenshot " + number;
    candidate.presentsSourceThumbnail = false;
    candidate.confirm = [this, sessionID = session->id, shotID = shot->id] {
        // Clearing the pending candidate destroys this closure: keep what it needs first.
        FreeHomeView* home = this;
        const Uuid session = sessionID, screenshot = shotID;
        home->pendingScreenshotDeletion = std::nullopt;
        home->confirmScreenshotDeletion(session, screenshot);
    };
    pendingScreenshotDeletion = candidate;
}

void FreeHomeView::requestRecentSessionDeletion(const RecentPresentationSession& session) {
    DeleteConfirmationCandidate candidate;
    candidate.id = session.id;
    candidate.image = session.previewImage;
    candidate.title = "Delete \u201C" + session.title + "\u201D?";
    candidate.detail = "The session folder will be removed and moved to Trash.";
    candidate.previewTitle = "Session selected";
    candidate.previewName = session.title;
    candidate.presentsSourceThumbnail = session.kind != RecentSessionKind::image;
    candidate.confirm = [this, id = session.id] {
        FreeHomeView* home = this;
        const Uuid sessionID = id;
        home->pendingScreenshotDeletion = std::nullopt;
        home->deleteRecentSession(sessionID);
    };
    pendingScreenshotDeletion = candidate;
}

void FreeHomeView::deleteRecentSession(const Uuid& sessionID) {
    if (isRecentSessionTransitioning.get() || pendingRecentSessionRemovalID.get()) return;
    pendingRecentSessionRemovalID = sessionID;
    if (selectedRecentSessionID.get()) {
        closeRecentSessionDetail();
    } else {
        finishRecentSessionDetailClose();
    }
}

void FreeHomeView::confirmScreenshotDeletion(const Uuid& sessionID, const Uuid& screenshotID) {
    auto sessions = recentSessions.get();
    auto session = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == sessionID; });
    if (session == sessions.end()) return;
    auto& shots = session->fullScreenScreenshots;
    auto shot = std::find_if(shots.begin(), shots.end(), [&](const auto& s) { return s.id == screenshotID; });
    if (shot == shots.end()) return;
    if (shots.size() == 1) {
        deleteRecentSession(sessionID);
        return;
    }
    shots.erase(shot);
    const int last = int(shots.size()) - 1;
    recentSessions = sessions;
    if (selectedRecentSessionID.get() == sessionID && selectedRecentScreenshotIndex.get() > last)
        selectedRecentScreenshotIndex = last;
}

void FreeHomeView::undoSessionDeletion() {
    const auto pending = pendingSessionUndo.get();
    if (!pending) return;
    pendingSessionUndoWasRestored = true;
    auto sessions = recentSessions.get();
    const auto at = std::clamp(pending->originalIndex, 0, int(sessions.size()));
    sessions.insert(sessions.begin() + at, pending->session);
    recentSessions = sessions;
    pendingSessionUndo = std::nullopt;
}

void FreeHomeView::undoScreenshotDeletion() {
    const auto pending = pendingScreenshotUndo.get();
    if (!pending) return;
    pendingScreenshotUndoWasRestored = true;
    auto sessions = recentSessions.get();
    for (auto& session : sessions) {
        if (session.id != pending->sessionID) continue;
        auto& shots = session.fullScreenScreenshots;
        const auto at = std::clamp(pending->originalIndex, 0, int(shots.size()));
        shots.insert(shots.begin() + at, pending->screenshot);
    }
    recentSessions = sessions;
    pendingScreenshotUndo = std::nullopt;
}

void FreeHomeView::revealSelectedRecentScreenshot() {
    const auto shot = selectedRecentScreenshot();
    if (shot && shot->fileURL) revealInFinder(*shot->fileURL);
}

std::string FreeHomeView::retentionNoticeText(const RecentPresentationSession& session) const {
    return velra::retentionNoticeText(session.date, savedRetentionPeriod.get());
}

}  // namespace velra
