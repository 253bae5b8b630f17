// The recents model's store members: the account's folder, the account filter, the change key,
// save and load.
#include "recents/RecentsModel.h"

#include <algorithm>
#include <utility>

#include "capture/ShotDelivery.h"
#include "capture/VelraShotsStorage.h"
#include "core/AccountFolders.h"
#include "core/BackgroundWork.h"
#include "recents/RecentRetentionPeriod.h"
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

RecentsModel::RecentsModel(RecentsHost& host,
                           Observable<std::optional<DeleteConfirmationCandidate>>& pendingScreenshotDeletion,
                           Observable<bool>& isShowingRecentsSettings,
                           Observable<RecentRetentionPeriod>& savedRetentionPeriod,
                           Observable<RecentRetentionPeriod>& draftRetentionPeriod)
    : host_(host),
      pendingScreenshotDeletion_(pendingScreenshotDeletion),
      isShowingRecentsSettings_(isShowingRecentsSettings),
      savedRetentionPeriod_(savedRetentionPeriod),
      draftRetentionPeriod_(draftRetentionPeriod) {}

RecentsModel::~RecentsModel() { signatureWatch_.disconnect(); }

std::optional<std::filesystem::path> RecentsModel::recentSessionsFolderURL() const {
    const auto account = activeAccountID();
    if (!account || !Uuid::parse(*account)) return std::nullopt;
    return accountFolder(*account) / "RecentSessions";
}

std::vector<RecentPresentationSession> RecentsModel::accountRecentSessions(std::size_t limit) const {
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

std::string RecentsModel::recentSessionsSignature() const {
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

void RecentsModel::saveRecentSessions() {
    if (recentsStore.saveRecentSessions) {
        recentsStore.saveRecentSessions();
        return;
    }
    saveStoredRecentSessions();
}

void RecentsModel::loadRecentSessions() {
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

void RecentsModel::ensureRecentSessionsLoaded() {
    // A load on its way lands the list: another would read the store (and adopt its folders) again.
    if (!recentSessions.get().empty() || pendingLoad_ || recentsLoadAwaitsShots_) return;
    loadRecentSessions();
}

void RecentsModel::saveStoredRecentSessions() {
    // Until the stored sessions have landed the list lacks them: it is saved once they have.
    if (pendingLoad_) return;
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

struct RecentsModel::PendingLoad {
    std::string accountID;
    std::optional<RecentSessionsStore> store;
    // Set on the store's worker; read on the main thread once the worker handed it back or is idle.
    std::optional<RecentSessionsStore::Loaded> loaded;
};

void RecentsModel::loadStoredRecentSessions() {
    const auto account = activeAccountID();
    // One change for the watch, after the load: the list passes through empty on the way.
    isLoadingRecentSessions_ = true;
    pendingLoad_.reset();  // an earlier load still under way lands nothing
    recentSessions = std::vector<RecentPresentationSession>{};
    activeDraftRecentSession = std::nullopt;
    activeOptionRecentSessionID = std::nullopt;
    activeOptionShotsFolderURL = std::nullopt;
    selectedRecentSessionID = std::nullopt;
    loadedRecentAccountID = account;
    carriedRecentEntries_.reset();
    const auto folder = account ? recentSessionsFolderURL() : std::nullopt;
    if (!folder) {
        isLoadingRecentSessions_ = false;
        saveRecentSessionsIfSignatureChanged();
        return;
    }
    carryOutInterruptedDeletions(*account, *folder);
    RecentSessionsStore::LoadOptions options;
    options.retentionDays = retentionDays(savedRetentionPeriod_.get());
    // What is on its way to the Trash is not listed again from its folder meanwhile.
    for (const auto& entry : deletionJournal_)
        for (const auto& item : entry.items) options.deleting.insert(item.path);
    // The store's files and every screenshot's header are read on the store's worker, after the
    // writes asked for before: the main thread never waits on the disk for them.
    auto load = std::make_shared<PendingLoad>();
    load->accountID = *account;
    load->store.emplace(storeAt(*folder));
    pendingLoad_ = load;
    auto read = [load, options = std::move(options)] { load->loaded = load->store->load(load->accountID, options); };
    auto land = [this, alive = lifetime_.token(), load] {
        if (alive) landLoadedRecentSessions(load);
    };
    if (readStore) {
        readStore(std::move(read), std::move(land));
        return;
    }
    storeQueue().run(
        [read = std::move(read)] {
            read();
            return true;
        },
        [land = std::move(land)](bool) { land(); });
}

void RecentsModel::landLoadedRecentSessions(std::shared_ptr<PendingLoad> load) {
    // Landed already (finishLoadingRecentSessions), or replaced by a later load.
    if (!load || pendingLoad_ != load || !load->loaded) return;
    pendingLoad_.reset();
    auto& loaded = *load->loaded;
    carriedRecentEntries_ = loaded.carried;
    const RecentSessionsStore& store = *load->store;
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
    // Sessions that came while the store was read (a first screenshot) stay on top.
    auto sessions = recentSessions.get();
    for (auto& session : loaded.sessions)
        if (std::none_of(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == session.id; }))
            sessions.push_back(std::move(session));
    recentSessions = std::move(sessions);
    isLoadingRecentSessions_ = false;
    saveRecentSessionsIfSignatureChanged();
}

void RecentsModel::finishLoadingRecentSessions() {
    if (!pendingLoad_) return;
    storeQueue().waitUntilIdle();
    landLoadedRecentSessions(pendingLoad_);
}

std::optional<RecentPresentationSession> RecentsModel::restoredRecentSession(
    const SavedRecentSession& record, const std::string& accountID, const std::filesystem::path& folder) const {
    return storeAt(folder).restore(record, accountID).session;
}

void RecentsModel::waitForRecentSessionsWrites() { storeQueue().waitUntilIdle(); }

void RecentsModel::runAfterRecentSessionsWrites(std::function<void()> work) {
    storeQueue().run(
        [work = std::move(work)] {
            work();
            return true;
        },
        [](bool) {});
}

void RecentsModel::observeRecentSessionsSignature() {
    savedRecentSessionsSignature_ = recentSessionsSignature();
    signatureWatch_.disconnect();
    signatureWatch_ = recentSessions.observe([this](const std::vector<RecentPresentationSession>&) {
        if (!isLoadingRecentSessions_) saveRecentSessionsIfSignatureChanged();
    });
}

void RecentsModel::saveRecentSessionsIfSignatureChanged() {
    std::string signature = recentSessionsSignature();
    if (signature == savedRecentSessionsSignature_) return;
    savedRecentSessionsSignature_ = std::move(signature);
    saveRecentSessions();
}

}  // namespace velra
