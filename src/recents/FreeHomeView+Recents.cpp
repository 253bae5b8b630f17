// The home's recents store members: the account's folder, the account filter, the change key,
// save and load.
#include <algorithm>
#include <utility>

#include "capture/ShotDelivery.h"
#include "capture/VelraShotsStorage.h"
#include "core/AccountFolders.h"
#include "core/BackgroundWork.h"
#include "home/FreeHomeView.h"
#include "recents/RecentSessionsStore.h"

namespace velra {

namespace {

// Every store write of every home, one after another: a save never overtakes an earlier one, and
// an account's new home never writes before the old one's last save.
SerialWorkQueue& storeQueue() {
    static auto* queue = new SerialWorkQueue();
    return *queue;
}

RecentSessionsStore storeAt(const std::filesystem::path& folder) {
    return RecentSessionsStore(folder, VelraShotsStorage::shared().rootFolderURL());
}

}  // namespace

std::optional<std::filesystem::path> FreeHomeView::recentSessionsFolderURL() const {
    const auto account = activeAccountID();
    if (!account || !Uuid::parse(*account)) return std::nullopt;
    return accountFolder(*account) / "RecentSessions";
}

std::vector<FreeHomeView::RecentPresentationSession> FreeHomeView::accountRecentSessions(std::size_t limit) const {
    const auto account = activeAccountID();
    if (!account || loadedRecentAccountID.get() != account) return {};
    // Layout asks for the home's first rows many times a frame: only those are copied.
    std::vector<RecentPresentationSession> sessions;
    sessions.reserve(std::min(limit, recentSessions.get().size()));
    for (const auto& session : recentSessions.get()) {
        if (sessions.size() >= limit) break;
        if (session.ownerAccountID == account) sessions.push_back(session);
    }
    return sessions;
}

std::string FreeHomeView::recentSessionsSignature() const {
    std::string signature;
    bool first = true;
    for (const auto& session : recentSessions.get()) {
        if (!first) signature += '|';
        first = false;
        // A placeholder preview replaced by the real picture is a change to write.
        signature += session.id.toString() + (session.isPreviewPlaceholder ? ":p:" : ":") +
                     std::to_string(session.fullScreenScreenshots.size()) + ':';
        for (std::size_t i = 0; i < session.fullScreenScreenshots.size(); ++i) {
            if (i) signature += ',';
            signature += session.fullScreenScreenshots[i].id.toString();
        }
    }
    return signature;
}

void FreeHomeView::saveRecentSessions() {
    if (recentsStore.saveRecentSessions) {
        recentsStore.saveRecentSessions();
        return;
    }
    saveStoredRecentSessions();
}

void FreeHomeView::loadRecentSessions() {
    if (recentsStore.loadRecentSessions) {
        recentsStore.loadRecentSessions();
        return;
    }
    // Screenshots an earlier run could not write may be on their way into their sessions: the
    // folders are listed once they are there.
    if (recentsLoadAwaitsShots_) return;
    recentsLoadAwaitsShots_ = true;
    unsavedShots::whenWaitingWritten([this, alive = lifetime_.token()] {
        if (!alive) return;
        recentsLoadAwaitsShots_ = false;
        loadStoredRecentSessions();
    });
}

void FreeHomeView::saveStoredRecentSessions() {
    const auto account = activeAccountID();
    // A list loaded for another account is never written into this one's store.
    if (!account || loadedRecentAccountID.get() != account) return;
    const auto folder = recentSessionsFolderURL();
    if (!folder) return;
    RecentSessionsStore::SaveRequest request;
    for (const auto& session : accountRecentSessions()) {
        if (session.fullScreenScreenshots.empty()) continue;
        request.records.push_back(RecentSessionsStore::savedRecord(session, *account));
        if (session.previewImage && !session.isPreviewPlaceholder)
            request.previews.push_back({session.id, session.previewImage});
    }
    request.carried = carriedRecentEntries_;
    storeQueue().run([store = storeAt(*folder), request = std::move(request)] { return store.save(request); },
                     [](bool) {});
}

void FreeHomeView::loadStoredRecentSessions() {
    const auto account = activeAccountID();
    // One change for the watch, after the load: the list passes through empty on the way.
    isLoadingRecentSessions_ = true;
    recentSessions = std::vector<RecentPresentationSession>{};
    activeDraftRecentSession = std::nullopt;
    activeOptionRecentSessionID = std::nullopt;
    activeOptionShotsFolderURL = std::nullopt;
    selectedRecentSessionID = std::nullopt;
    loadedRecentAccountID = account;
    carriedRecentEntries_.reset();
    const auto folder = account ? recentSessionsFolderURL() : std::nullopt;
    if (folder) {
        carryOutInterruptedDeletions(*account, *folder);
        const RecentSessionsStore store = storeAt(*folder);
        auto loaded = store.load(*account);
        carriedRecentEntries_ = loaded.carried;
        if (!loaded.unverified.empty())
            storeQueue().run(
                [store, unverified = std::move(loaded.unverified)] {
                    store.writeUnverified(unverified);
                    return true;
                },
                [](bool) {});
        if (!loaded.stalePreviews.empty())
            storeQueue().run(
                [stale = std::move(loaded.stalePreviews)] {
                    std::error_code ec;
                    for (const auto& preview : stale) std::filesystem::remove(preview, ec);
                    return true;
                },
                [](bool) {});
        recentSessions = std::move(loaded.sessions);
    }
    isLoadingRecentSessions_ = false;
    saveRecentSessionsIfSignatureChanged();
}

std::optional<FreeHomeView::RecentPresentationSession> FreeHomeView::restoredRecentSession(
    const SavedRecentSession& record, const std::string& accountID, const std::filesystem::path& folder) const {
    return storeAt(folder).restore(record, accountID).session;
}

void FreeHomeView::waitForRecentSessionsWrites() { storeQueue().waitUntilIdle(); }

void FreeHomeView::runAfterRecentSessionsWrites(std::function<void()> work) {
    storeQueue().run(
        [work = std::move(work)] {
            work();
            return true;
        },
        [](bool) {});
}

void FreeHomeView::observeRecentSessionsSignature() {
    savedRecentSessionsSignature_ = recentSessionsSignature();
    connections_.push_back(recentSessions.observe([this](const std::vector<RecentPresentationSession>&) {
        if (!isLoadingRecentSessions_) saveRecentSessionsIfSignatureChanged();
    }));
}

void FreeHomeView::saveRecentSessionsIfSignatureChanged() {
    std::string signature = recentSessionsSignature();
    if (signature == savedRecentSessionsSignature_) return;
    savedRecentSessionsSignature_ = std::move(signature);
    saveRecentSessions();
}

}  // namespace velra
