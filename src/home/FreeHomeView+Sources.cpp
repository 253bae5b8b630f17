// Ending the draft session of a source that is left.

#include <algorithm>

#include "capture/VelraShotsStorage.h"
#include "core/BackgroundWork.h"
#include "home/FreeHomeView.h"

namespace velra {

void FreeHomeView::discardDraftRecentSession() {
    if (const auto& id = activeOptionRecentSessionID.get()) {
        auto sessions = recentSessions.get();
        const auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == *id; });
        if (it != sessions.end() && it->fullScreenScreenshots.empty()) {
            sessions.erase(it);
            recentSessions = std::move(sessions);
        }
    }
    // Listing the folder touches the disk: off the main thread.
    if (auto folder = activeOptionShotsFolderURL.get())
        runInBackground(
            [folder] {
                VelraShotsStorage::shared().removeFolderIfEmpty(folder);
                return true;
            },
            [](bool) {});
    activeOptionShotsFolderURL = std::nullopt;
    activeDraftRecentSession = std::nullopt;
}

}  // namespace velra
