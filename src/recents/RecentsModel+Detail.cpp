// The session detail's actions: its screenshots in the quick viewer or the editor, locating one in the file
// manager, the requests that open the slide-to-delete sheet, and the info lines.

#include <algorithm>

#include "capture/VelraShotsStorage.h"
#include "recents/DeleteConfirmationCandidate.h"
#include "recents/RecentRetentionPeriod.h"
#include "recents/RecentsLayout.h"
#include "recents/RecentsModel.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra {

void RecentsModel::openSessionScreenshotsInViewer(bool editorMode) {
    auto session = selectedRecentSession();
    if (!session || session->fullScreenScreenshots.empty()) return;
    // The viewer restores the session's editor progress: a screenshot still in its undo window would come back
    // with its annotations and be saved again after the prune. It goes now.
    if (const auto pending = pendingScreenshotUndo.get(); pending && pending->sessionID == session->id) {
        flushPendingScreenshotUndo();
        session = selectedRecentSession();
        if (!session || session->fullScreenScreenshots.empty()) return;
    }
    std::vector<VelraQuickViewerItem> items;
    items.reserve(session->fullScreenScreenshots.size());
    for (const auto& shot : session->fullScreenScreenshots)
        items.push_back({shot.id, shot.image, shot.fileURL, session->title});
    const Uuid id = session->id;
    // The detail follows the viewer's page while it still shows that session.
    auto onIndexChange = [this, alive = lifetime_.token(), id](int index) {
        if (!alive || selectedRecentSessionID.get() != id) return;
        selectedRecentScreenshotIndex = index;
    };
    VelraQuickViewerWindowCoordinator::shared().openViewer(id, std::move(items), selectedRecentScreenshotIndex.get(),
                                                           editorMode, std::move(onIndexChange));
}

void RecentsModel::openEditorFromRecentDetail() {
    if (!selectedRecentScreenshot()) return;
    openSessionScreenshotsInViewer(true);
}

void RecentsModel::requestRecentScreenshotDeletion() {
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
        RecentsModel* model = this;
        const Uuid session = sessionID, screenshot = shotID;
        model->pendingScreenshotDeletion_ = std::nullopt;
        model->confirmScreenshotDeletion(session, screenshot);
    };
    pendingScreenshotDeletion_ = candidate;
}

void RecentsModel::requestRecentSessionDeletion(const RecentPresentationSession& session) {
    DeleteConfirmationCandidate candidate;
    candidate.id = session.id;
    candidate.image = session.previewImage;
    candidate.title = "Delete \u201C" + session.title + "\u201D?";
    candidate.detail = "The session folder will be removed and moved to Trash.";
    candidate.previewTitle = "Session selected";
    candidate.previewName = session.title;
    candidate.presentsSourceThumbnail = session.kind != RecentSessionKind::image;
    candidate.confirm = [this, id = session.id] {
        RecentsModel* model = this;
        const Uuid sessionID = id;
        model->pendingScreenshotDeletion_ = std::nullopt;
        model->deleteRecentSession(sessionID);
    };
    pendingScreenshotDeletion_ = candidate;
}

void RecentsModel::revealSelectedRecentScreenshot() {
    const auto shot = selectedRecentScreenshot();
    if (shot && shot->fileURL) revealInFinder(*shot->fileURL);
}

std::string RecentsModel::retentionNoticeText(const RecentPresentationSession& session) const {
    return velra::retentionNoticeText(session.date, savedRetentionPeriod_.get());
}

std::vector<std::string> RecentsModel::sessionDetailInfoLines(const RecentPresentationSession& session) const {
    const auto count = session.fullScreenScreenshots.size();
    return {
        "Source \u2022 " + session.title,
        recentLongDateText(session.date),
        std::to_string(count) + (count == 1 ? " Screenshot captured" : " Screenshots captured"),
        retentionNoticeText(session),
    };
}

}  // namespace velra
