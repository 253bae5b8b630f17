// The recents model's sessions that shots are filed into: the chosen source's draft and folder,
// and the capture's filing calls.
#include "recents/RecentsModel.h"

#include <algorithm>
#include <utility>

#include "recents/RecentSessionsStore.h"

namespace velra {

namespace {

using Session = RecentPresentationSession;

// The result points into the passed vector, so it holds until that list is changed or replaced.
// Callers here copy what they need from it at once. An unknown id gives null.
const Session* findSession(const std::vector<Session>& sessions, const Uuid& id) {
    auto it = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == id; });
    return it == sessions.end() ? nullptr : &*it;
}

ShotSession shotSession(const Session& session, bool isDraft) {
    return {session.id, session.ownerAccountID, session.title, session.shotsFolderURL, isDraft};
}

SessionScreenshot sessionScreenshot(CapturedShot shot) {
    SessionScreenshot screenshot;
    screenshot.id = shot.id;
    screenshot.image = std::move(shot.image);
    screenshot.fileURL = std::move(shot.fileURL);
    screenshot.capturedAt = shot.capturedAt;
    return screenshot;
}

}  // namespace

// ---- The chosen source's session ----

void RecentsModel::beginDraftRecentSession(RecentPresentationSession draft) {
    // The id is read before the draft is moved from. Draft and option then carry the same id,
    // which is what lets replaceActiveSessionPlaceholder find the draft.
    const Uuid id = draft.id;
    activeDraftRecentSession = std::move(draft);
    activeOptionRecentSessionID = id;
}

void RecentsModel::useShotsFolderForActiveOption(std::optional<std::filesystem::path> folder) {
    activeOptionShotsFolderURL = std::move(folder);
}

bool RecentsModel::adoptMadeOptionShotsFolder(const std::filesystem::path& folder) {
    // After a presentation began without it, its screenshots make a folder of their own, so a
    // session's files never split between two.
    if (activeOptionShotsFolderURL.get() || activeOptionRecentSessionID.get() || activeDraftRecentSession.get())
        return false;
    // All three are empty here. True tells the caller the folder was taken up, false that it was
    // left alone.
    activeOptionShotsFolderURL = folder;
    return true;
}

// Clears the draft and the option's folder and hands that folder back to the caller, or nullopt if
// there was none. The option's session id stays set: endActiveOptionSession clears it.
std::optional<std::filesystem::path> RecentsModel::discardActiveOptionDraft() {
    if (const auto& id = activeOptionRecentSessionID.get()) {
        auto sessions = recentSessions.get();
        auto it = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == *id; });
        // A listed session is dropped just when it holds no full-screen screenshots. With one or
        // more it stays in the list, though the option's folder and draft are still cleared below.
        if (it != sessions.end() && it->fullScreenScreenshots.empty()) {
            sessions.erase(it);
            recentSessions = std::move(sessions);
        }
    }
    auto folder = activeOptionShotsFolderURL.get();
    activeOptionShotsFolderURL = std::nullopt;
    activeDraftRecentSession = std::nullopt;
    return folder;
}

void RecentsModel::endActiveOptionSession() { activeOptionRecentSessionID = std::nullopt; }

void RecentsModel::replaceActiveSessionPlaceholder(RecentSessionKind kind, const ImageRef& image) {
    const auto& id = activeOptionRecentSessionID.get();
    if (!id) return;
    if (auto draft = activeDraftRecentSession.get(); draft && draft->id == *id && draft->kind == kind) {
        draft->previewImage = ImageSource::bitmap(image);
        draft->isPreviewPlaceholder = false;
        activeDraftRecentSession = std::move(draft);
    }
    auto sessions = recentSessions.get();
    for (auto& session : sessions) {
        if (session.id != *id || session.kind != kind) continue;
        session.previewImage = ImageSource::bitmap(image);
        session.isPreviewPlaceholder = false;
        // The loop's own vector is moved away here, so the return must follow at once. Clearing
        // the placeholder flag also changes recentSessionsSignature (":p:" becomes ":"), so the
        // signature watch sees something to save.
        recentSessions = std::move(sessions);
        return;
    }
}

// At least one row stays visible: 0 or a negative count becomes 1, while 3 stays 3.
void RecentsModel::revealHomeRecentRows(int rows) { homeRecentVisibleLimit = std::max(rows, 1); }

void RecentsModel::cancelStagedTasks() {
    recentSessionDetailTransitionTask.cancel();
    recentScreenshotNavigationTask.cancel();
    allRecentsTransitionTask.cancel();
    screenshotDeletionToastTask.cancel();
}

// ---- Filing shots ----

std::optional<Uuid> RecentsModel::activeSessionID() const { return activeOptionRecentSessionID.get(); }

std::optional<std::filesystem::path> RecentsModel::activeShotsFolder() const { return activeOptionShotsFolderURL.get(); }

// This is the account the list was loaded for, which can differ from the active one until the next
// load. saveStoredRecentSessions compares the two for the same reason.
std::optional<std::string> RecentsModel::listedAccountID() const { return loadedRecentAccountID.get(); }

// The list is asked before the draft, so an id found there is reported as no draft. An id in
// neither gives nullopt.
std::optional<ShotSession> RecentsModel::session(const Uuid& id) const {
    if (const auto* recent = findSession(recentSessions.get(), id)) return shotSession(*recent, false);
    if (const auto& draft = activeDraftRecentSession.get(); draft && draft->id == id) return shotSession(*draft, true);
    return std::nullopt;
}

std::optional<ShotSessionCopy> RecentsModel::copyForTracking(const Uuid& id) {
    std::optional<Session> copy;
    if (const auto* recent = findSession(recentSessions.get(), id))
        copy = *recent;
    else
        copy = activeDraftRecentSession.get();
    if (!copy) return std::nullopt;
    // The copy is marked as no draft because the closure puts it into the list, at the top. It is
    // a snapshot: screenshots filed after this call are not in it. The lifetime token makes the
    // closure do nothing once the model is gone.
    return ShotSessionCopy{shotSession(*copy, false), [this, alive = lifetime_.token(), session = *copy] {
                               if (!alive) return;
                               auto sessions = recentSessions.get();
                               sessions.insert(sessions.begin(), session);
                               recentSessions = std::move(sessions);
                           }};
}

// Builds what a shot's write needs to list it later: the session's encoded record, plus the
// screenshot's own id and time. A session that is neither listed nor the draft gives an empty
// Listing.
ShotWriteRequest::Listing RecentsModel::listing(const Uuid& sessionID, const std::string& accountID,
                                                const Uuid& screenshotID, double capturedAt) const {
    std::optional<Session> record;
    if (const auto* recent = findSession(recentSessions.get(), sessionID))
        record = *recent;
    else if (const auto& draft = activeDraftRecentSession.get(); draft && draft->id == sessionID)
        record = *draft;
    if (!record) return {};
    // The record is a copy, so clearing its screenshots leaves the model's session untouched. The
    // one being written travels beside it as screenshotID.
    record->fullScreenScreenshots.clear();
    // The time is shifted to count from the store's reference date: a shot taken 5 after
    // referenceDateOffset is listed as 5.
    return {RecentSessionsStore::encodeRecord(RecentSessionsStore::savedRecord(*record, accountID)), screenshotID,
            capturedAt - RecentSessionsStore::referenceDateOffset};
}

void RecentsModel::fileScreenshot(const Uuid& sessionID, CapturedShot shot) {
    if (const auto& draft = activeDraftRecentSession.get(); draft && draft->id == sessionID) {
        // The draft's first full-screen screenshot makes it a recent session, at the top.
        Session promoted = *draft;
        promoted.fullScreenScreenshots.push_back(sessionScreenshot(std::move(shot)));
        auto sessions = recentSessions.get();
        sessions.insert(sessions.begin(), std::move(promoted));
        // The list is set before the draft is cleared, so session() finds the id at every moment
        // in between. Observers of the list run while the draft is still there.
        recentSessions = std::move(sessions);
        activeDraftRecentSession = std::nullopt;
        return;
    }

    auto sessions = recentSessions.get();
    auto it = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == sessionID; });
    // A shot for a session that is no longer listed is dropped.
    if (it == sessions.end()) return;
    it->fullScreenScreenshots.push_back(sessionScreenshot(std::move(shot)));
    const bool isFirst = it->fullScreenScreenshots.size() == 1;
    recentSessions = std::move(sessions);
    // A selected session that had no screenshots until now shows its first one. Later shots leave
    // the index alone, so the page being looked at does not jump.
    if (selectedRecentSessionID.get() == sessionID && isFirst) selectedRecentScreenshotIndex = 0;
}

void RecentsModel::screenshotWritten(const Uuid& sessionID, const Uuid& screenshotID,
                                     const std::filesystem::path& file) {
    auto give = [&](Session& session) {
        for (auto& screenshot : session.fullScreenScreenshots) {
            if (screenshot.id != screenshotID) continue;
            // The pixel size is carried over from the old image, which must be read before the
            // assignment replaces it.
            screenshot.image = ImageSource::file(file, screenshot.image.pixelWidth(), screenshot.image.pixelHeight());
            screenshot.fileURL = file;
            return true;
        }
        return false;
    };
    auto sessions = recentSessions.get();
    for (auto& session : sessions) {
        // The session must match and still hold the screenshot. If it was removed meanwhile, give
        // changes nothing and the list is not published again.
        if (session.id != sessionID || !give(session)) continue;
        recentSessions = std::move(sessions);
        // Files are no part of the list's change key: this change is saved by name.
        saveRecentSessions();
        return;
    }
    // No save follows for a draft: saves are built from recentSessions, which it has not joined
    // yet.
    if (auto draft = activeDraftRecentSession.get(); draft && draft->id == sessionID && give(*draft))
        activeDraftRecentSession = std::move(draft);
}

// Gives the folder to the option, the draft and the listed session, each just if it has none yet,
// so the first folder wins.
void RecentsModel::adoptShotsFolder(const Uuid& sessionID, const std::filesystem::path& folder) {
    if (activeOptionRecentSessionID.get() == sessionID && !activeOptionShotsFolderURL.get())
        activeOptionShotsFolderURL = folder;
    if (auto draft = activeDraftRecentSession.get(); draft && draft->id == sessionID && !draft->shotsFolderURL) {
        draft->shotsFolderURL = folder;
        activeDraftRecentSession = std::move(draft);
    }
    auto sessions = recentSessions.get();
    auto it = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == sessionID; });
    if (it == sessions.end() || it->shotsFolderURL) return;
    it->shotsFolderURL = folder;
    recentSessions = std::move(sessions);
    // The folder is not part of recentSessionsSignature, so the watch would not notice it and the
    // save is asked for here.
    saveRecentSessions();
}

bool RecentsModel::expectsShot(const Uuid& sessionID, const Uuid& screenshotID, bool isFullScreen) const {
    // A screenshot whose session was deleted meanwhile has nowhere to go.
    bool known = activeOptionRecentSessionID.get() == sessionID;
    if (const auto& draft = activeDraftRecentSession.get(); draft && draft->id == sessionID) known = true;
    // A listed session has the last word and overrides the two checks above. If it holds A and B,
    // a full-screen shot C is not expected even while the session is the active option, but C is
    // expected when it is not full-screen.
    if (const auto* session = findSession(recentSessions.get(), sessionID)) {
        known = !isFullScreen ||
                std::any_of(session->fullScreenScreenshots.begin(), session->fullScreenScreenshots.end(),
                            [&](const SessionScreenshot& s) { return s.id == screenshotID; });
    }
    return known;
}

}  // namespace velra
