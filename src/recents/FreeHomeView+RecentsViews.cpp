// What the recents views ask of the home: the selected session and screenshot, the tray's gear and
// the detail's actions. The staged opens and closes are in FreeHomeView+Choreography.cpp.

#include <algorithm>

#include "home/FreeHomeView.h"
#include "recents/RecentRetentionPeriod.h"
#include "recents/RecentsLayout.h"
#include "ui/WindowSizeManager.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra {

// Looks the id up in the active account's loaded sessions and returns a copy. An id whose session
// has gone, or belongs to another account, gives none.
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
    // The index is stored apart from the session and may outlive its screenshots: with three of
    // them, 0 to 2 pass, while -1 or 3 gives none.
    if (index < 0 || index >= int(session->fullScreenScreenshots.size())) return std::nullopt;
    return session->fullScreenScreenshots[std::size_t(index)];
}

std::vector<FreeHomeView::RecentPresentationSession> FreeHomeView::listedRecentSessions() const {
    auto sessions = accountRecentSessions();
    // The session being removed leaves only this list; selectedRecentSession() still finds it.
    if (const auto removing = pendingRecentSessionRemovalID.get())
        std::erase_if(sessions, [&](const auto& s) { return s.id == *removing; });
    return sessions;
}

void FreeHomeView::openRecentsSettingsFromAllRecents() {
    // Starts the draft from the saved period before the settings show, so a choice left unsaved
    // earlier does not reappear.
    draftRetentionPeriod = savedRetentionPeriod.get();
    // The window and the view change are both given 0.82, so they move together.
    windowSizeManager.resizeToHeight(allRecentsSettingsWindowHeight, 0.82, true);
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.82), [&] { isShowingRecentsSettings = true; });
}

}  // namespace velra
