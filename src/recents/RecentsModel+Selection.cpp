// What the recents views ask of the model: the selected session and screenshot, the tray's sessions
// and its gear. The staged opens and closes are in RecentsModel+Choreography.cpp.

#include <algorithm>

#include "recents/RecentRetentionPeriod.h"
#include "recents/RecentsModel.h"
#include "ui/ViewAnimation.h"

namespace velra {

std::optional<RecentPresentationSession> RecentsModel::selectedRecentSession() const {
    const auto id = selectedRecentSessionID.get();
    if (!id) return std::nullopt;
    for (auto& session : accountRecentSessions())
        if (session.id == *id) return session;
    return std::nullopt;
}

std::optional<SessionScreenshot> RecentsModel::selectedRecentScreenshot() const {
    const auto session = selectedRecentSession();
    if (!session) return std::nullopt;
    const int index = selectedRecentScreenshotIndex.get();
    if (index < 0 || index >= int(session->fullScreenScreenshots.size())) return std::nullopt;
    return session->fullScreenScreenshots[std::size_t(index)];
}

std::vector<RecentPresentationSession> RecentsModel::listedRecentSessions() const {
    auto sessions = accountRecentSessions();
    if (const auto removing = pendingRecentSessionRemovalID.get())
        std::erase_if(sessions, [&](const auto& s) { return s.id == *removing; });
    return sessions;
}

void RecentsModel::openRecentsSettingsFromAllRecents() {
    draftRetentionPeriod_ = savedRetentionPeriod_.get();
    host_.resizeWindowToHeight(allRecentsSettingsWindowHeight, 0.82);
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.82), [&] { isShowingRecentsSettings_ = true; });
}

}  // namespace velra
