// Deletion with undo: a confirmed screenshot or session leaves the lists at once (the recents store saves
// without it) while a toast offers Undo; only when that window runs out does its file or folder go to the
// Trash. Undo, a failed move and a refused folder put the item back where it was.
//
// Until then the deletion is journaled beside the store: a quit carries it out at once, and a run that ends
// otherwise (a kill, a crash) leaves it to the next load, never unlisted in place for good.

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "capture/VelraShotsStorage.h"
#include "core/AccountFolders.h"
#include "core/Files.h"
#include "core/Log.h"
#include "editor/VelraEditorProgressStore.h"
#include "recents/DeleteConfirmationCandidate.h"
#include "recents/RecentsModel.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra {

namespace fs = std::filesystem;

namespace {

using Phase = ScreenshotDeletionToastPhase;

constexpr double kScreenshotFirstStep = 0.96;
constexpr double kSessionFirstStep = 1.56;

Animation revealMotion(double seconds) { return Animation::timingCurve(kRevealEasing, seconds); }
Animation sharedMotion(double seconds) { return Animation::timingCurve(kSharedEasing, seconds); }

enum class TrashOutcome { trashed, noFile, failed };

// Only a regular file (not a link) whose real path lies inside the real shots root is ever trashed: a path
// can change while the undo window is open, and nothing the user did not delete may go. Anything else counts
// as no file, as a file that is gone does.
TrashOutcome trashScreenshotFile(const RecentsModel::DeletionCalls& calls, const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return TrashOutcome::noFile;
    const auto root = calls.shotsRoot ? calls.shotsRoot() : VelraShotsStorage::shared().resolvedRootFolder();
    if (!root) return TrashOutcome::noFile;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(file.c_str(), nullptr), &std::free);
    if (!real) return TrashOutcome::noFile;
    const fs::path onDisk(real.get());
    if (onDisk == *root || !files::isInside(onDisk, *root)) return TrashOutcome::noFile;
    const bool moved = calls.moveToTrash ? calls.moveToTrash(onDisk) : files::moveToTrash(onDisk);
    return moved ? TrashOutcome::trashed : TrashOutcome::failed;
}

// A session's folder through the shared storage's rules (inside the root, owned by the signed-in account),
// its Trash being the home's. True when there was nothing to delete or it went.
bool deleteSessionFolder(const RecentsModel::DeletionCalls& calls, const std::optional<fs::path>& folder) {
    if (calls.deleteSessionFolder) return calls.deleteSessionFolder(folder);
    VelraShotsStorage::Environment environment;
    environment.moveToTrash = [&calls](const fs::path& path) {
        return calls.moveToTrash ? calls.moveToTrash(path) : files::moveToTrash(path);
    };
    return VelraShotsStorage(std::move(environment)).deleteSessionFolder(folder);
}

// Whether the folder holds visible files besides the session's listed screenshots (or cannot be
// read: then nothing unseen is risked either).
bool holdsUnlistedFiles(const fs::path& folder, const RecentPresentationSession& session) {
    std::vector<std::string> listed;
    for (const auto& shot : session.fullScreenScreenshots)
        if (shot.fileURL && shot.fileURL->parent_path() == folder) listed.push_back(shot.fileURL->filename().string());
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return ec != std::errc::no_such_file_or_directory;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] != '.' && std::find(listed.begin(), listed.end(), name) == listed.end())
            return true;
    }
    return false;
}

// One journaled item of an earlier run: true when nothing is left to do. An item that is gone, or that has
// been replaced by another at its path, is done; with the shots root unreachable (a disk not mounted) it may
// come back, so it waits.
bool carryOutJournaledItem(const RecentsModel::DeletionCalls& calls, const PendingDeletionEntry::Item& item) {
    const auto root = calls.shotsRoot ? calls.shotsRoot() : VelraShotsStorage::shared().resolvedRootFolder();
    if (!root) return false;
    errno = 0;
    const auto now = PendingDeletionEntry::itemAt(item.path, item.isFolder);
    if (!now) return errno == ENOENT || errno == ENOTDIR;
    if (!PendingDeletionEntry::isSameItem(item, *now)) return true;
    if (item.isFolder) return deleteSessionFolder(calls, item.path);
    return trashScreenshotFile(calls, item.path) != TrashOutcome::failed;
}

// The undo window: the toast drops in, widens, narrows, leaves, and the deletion is committed. Each step
// waits first; a cancelled task ends after its sleep.
Task runUndoWindow(RecentsModel& model, Lifetime::Token alive, double firstStep, std::function<void()> commit) {
    const struct {
        double delay;
        std::optional<Phase> phase;
        Animation motion;
    } steps[] = {
        {firstStep, Phase::icon, revealMotion(0.46)}, {0.56, Phase::expanded, revealMotion(0.46)},
        {3.95, Phase::icon, revealMotion(0.30)},      {0.34, Phase::exiting, sharedMotion(0.38)},
        {0.41, std::nullopt, Animation::none()},
    };
    for (const auto& step : steps) {
        co_await sleepFor(step.delay);
        if (!alive || Task::currentIsCancelled()) co_return;
        if (step.phase) {
            withViewAnimation(step.motion, [&] { model.setDeletionToastPhase(*step.phase); });
        } else {
            commit();
        }
    }
}

// After an Undo: the toast narrows to its icon, leaves, and the record is let go.
Task runUndoClose(RecentsModel& model, Lifetime::Token alive, std::function<void()> atOnce,
                  std::function<void()> clear) {
    if (atOnce) atOnce();
    co_await sleepFor(0.32);
    if (!alive || Task::currentIsCancelled()) co_return;
    withViewAnimation(sharedMotion(0.34), [&] { model.setDeletionToastPhase(Phase::exiting); });
    co_await sleepFor(0.37);
    if (!alive || Task::currentIsCancelled()) co_return;
    clear();
}

}  // namespace

void RecentsModel::setDeletionToastPhase(ScreenshotDeletionToastPhase phase) { screenshotDeletionToastPhase = phase; }

// ---- Confirmations ----

void RecentsModel::confirmScreenshotDeletion(const Uuid& sessionID, const Uuid& screenshotID) {
    flushPendingScreenshotUndo();
    flushPendingSessionUndo();

    auto sessions = recentSessions.get();
    const auto selected = selectedRecentSessionID.get();
    auto session = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == sessionID; });
    if (!selected || *selected != sessionID || session == sessions.end()) {
        pendingScreenshotDeletion_ = std::nullopt;
        return;
    }
    auto& shots = session->fullScreenScreenshots;
    auto shot = std::find_if(shots.begin(), shots.end(), [&](const auto& s) { return s.id == screenshotID; });
    if (shot == shots.end()) {
        pendingScreenshotDeletion_ = std::nullopt;
        return;
    }
    if (shots.size() == 1) {
        // The last screenshot takes its session with it, behind the session's toast.
        pendingScreenshotDeletion_ = std::nullopt;
        deleteRecentSession(sessionID, true);
        return;
    }

    VelraQuickViewerWindowCoordinator::shared().closeViewer();
    const int position = int(shot - shots.begin());
    PendingScreenshotUndo record{Uuid::generate(), sessionID, *shot, position, position + 1};
    // Journaled before the list change that the store saves.
    if (const auto account = loadedRecentAccountID.get(); account && shot->fileURL)
        if (auto item = PendingDeletionEntry::itemAt(*shot->fileURL, false))
            journalDeletion({record.id, *account, sessionID, shot->id, {*item}});
    shots.erase(shot);
    const int last = int(shots.size()) - 1;
    recentSessions = sessions;
    selectedRecentScreenshotIndex = std::min(position, last);
    pendingScreenshotUndo = record;
    pendingScreenshotUndoWasRestored = false;
    pendingScreenshotDeletion_ = std::nullopt;
    startScreenshotUndoWindow();
}

void RecentsModel::deleteRecentSession(const Uuid& sessionID, bool withLastScreenshot) {
    // A confirmed deletion is carried out once the detail stands still (it checks again then that
    // the session is still listed).
    if (isRecentSessionTransitioning.get()) {
        host_.deferUntilTransitionsEnd(
            [this, sessionID, withLastScreenshot] { deleteRecentSession(sessionID, withLastScreenshot); });
        pendingScreenshotDeletion_ = std::nullopt;
        return;
    }
    flushPendingScreenshotUndo();
    flushPendingSessionUndo();

    const auto& sessions = recentSessions.get();
    const auto session =
        std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == sessionID; });
    if (pendingRecentSessionRemovalID.get() || session == sessions.end()) {
        pendingScreenshotDeletion_ = std::nullopt;
        return;
    }

    VelraQuickViewerWindowCoordinator::shared().closeViewer();
    pendingSessionUndoWasRestored = false;
    // The sheet of a last screenshot named that file alone: the folder's other captures stay.
    const bool keepsFolder =
        withLastScreenshot && session->shotsFolderURL && holdsUnlistedFiles(*session->shotsFolderURL, *session);
    pendingSessionUndo = PendingSessionUndo{Uuid::generate(), *session, int(session - sessions.begin()),
                                            activeOptionRecentSessionID.get() == sessionID, keepsFolder};
    if (const auto account = loadedRecentAccountID.get()) {
        PendingDeletionEntry entry{pendingSessionUndo.get()->id, *account, sessionID, std::nullopt, {}};
        if (session->shotsFolderURL && !keepsFolder) {
            if (auto item = PendingDeletionEntry::itemAt(*session->shotsFolderURL, true)) entry.items.push_back(*item);
        } else {
            for (const auto& shot : session->fullScreenScreenshots)
                if (shot.fileURL)
                    if (auto item = PendingDeletionEntry::itemAt(*shot.fileURL, false)) entry.items.push_back(*item);
        }
        if (!entry.items.empty()) journalDeletion(std::move(entry));
    }
    pendingRecentSessionRemovalID = sessionID;
    pendingScreenshotDeletion_ = std::nullopt;
    // The detail's close takes the session out of the list when it ends; with no detail open there is nothing
    // to wait for.
    if (selectedRecentSessionID.get())
        closeRecentSessionDetail();
    else
        finishRecentSessionDetailClose();
    startSessionUndoWindow();
}

// ---- Flushes and the undo windows ----

void RecentsModel::flushPendingScreenshotUndo() {
    const auto pending = pendingScreenshotUndo.get();
    if (!pending) return;
    screenshotDeletionToastTask.cancel();
    if (pendingScreenshotUndoWasRestored.get()) {
        pendingScreenshotUndo = std::nullopt;
        pendingScreenshotUndoWasRestored = false;
        screenshotDeletionToastTask = Task();
        settleJournaledDeletion(pending->id);
        return;
    }
    commitScreenshotDeletion(*pending);
}

void RecentsModel::flushPendingSessionUndo() {
    const auto pending = pendingSessionUndo.get();
    if (!pending) return;
    screenshotDeletionToastTask.cancel();
    commitSessionDeletion(*pending);
}

void RecentsModel::startScreenshotUndoWindow() {
    const auto pending = pendingScreenshotUndo.get();
    if (!pending) return;
    screenshotDeletionToastTask.cancel();
    withoutViewAnimation([&] { setDeletionToastPhase(Phase::entering); });
    screenshotDeletionToastTask =
        runUndoWindow(*this, lifetime_.token(), kScreenshotFirstStep, [this, id = pending->id] {
            const auto now = pendingScreenshotUndo.get();
            if (now && now->id == id) commitScreenshotDeletion(*now);
        });
}

void RecentsModel::startSessionUndoWindow() {
    const auto pending = pendingSessionUndo.get();
    if (!pending) return;
    screenshotDeletionToastTask.cancel();
    withoutViewAnimation([&] { setDeletionToastPhase(Phase::entering); });
    screenshotDeletionToastTask = runUndoWindow(*this, lifetime_.token(), kSessionFirstStep, [this, id = pending->id] {
        const auto now = pendingSessionUndo.get();
        if (now && now->id == id) commitSessionDeletion(*now);
    });
}

// ---- Commits ----

void RecentsModel::commitScreenshotDeletion(const PendingScreenshotUndo& record) {
    const auto loaded = loadedRecentAccountID.get();
    const auto active = activeAccountID();
    const auto pendingHere = [&] {
        const auto now = pendingScreenshotUndo.get();
        return now && now->id == record.id;
    };
    auto letGo = [&] {
        pendingScreenshotUndo = std::nullopt;
        pendingScreenshotUndoWasRestored = false;
        screenshotDeletionToastTask = Task();
    };
    if (!loaded || loaded != active) {
        // Another account's list: nothing is touched, and the record must not hold the toast slot for good. The
        // screenshot stays out of the list and its file in place; the journal keeps it for that account's next
        // load.
        if (pendingHere()) letGo();
        return;
    }
    if (pendingScreenshotUndoWasRestored.get()) {
        if (!pendingHere()) return;
        letGo();
        settleJournaledDeletion(record.id);
        return;
    }

    bool putBack = false;
    if (record.screenshot.fileURL &&
        trashScreenshotFile(deletionCalls, *record.screenshot.fileURL) == TrashOutcome::failed) {
        restoreDeletedScreenshot(record);
        putBack = true;
    }
    if (!putBack) {
        if (editorProgress.pruneScreenshot)
            editorProgress.pruneScreenshot(record.screenshot.id, record.sessionID);
        else
            VelraEditorProgressStore::shared().pruneScreenshot(record.screenshot.id, record.sessionID);
        const auto& sessions = recentSessions.get();
        const auto session =
            std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == record.sessionID; });
        if (session != sessions.end()) {
            const auto folder = session->shotsFolderURL;
            if (deletionCalls.removeFolderIfEmpty)
                deletionCalls.removeFolderIfEmpty(folder);
            else
                VelraShotsStorage::shared().removeFolderIfEmpty(folder);
        }
    }
    // Gone, or listed again (the store's save of that is already queued).
    settleJournaledDeletion(record.id);
    if (!pendingHere()) return;
    pendingScreenshotUndo = std::nullopt;
    screenshotDeletionToastTask = Task();
}

void RecentsModel::commitSessionDeletion(const PendingSessionUndo& record) {
    const auto active = activeAccountID();
    const auto pendingHere = [&] {
        const auto now = pendingSessionUndo.get();
        return now && now->id == record.id;
    };
    auto letGo = [&] {
        pendingSessionUndo = std::nullopt;
        pendingSessionUndoWasRestored = false;
        screenshotDeletionToastTask = Task();
    };
    if (record.session.ownerAccountID != active || loadedRecentAccountID.get() != active) {
        // As for a screenshot: the record goes, the folder stays (journaled for that account's next load).
        if (pendingHere()) letGo();
        return;
    }
    if (pendingSessionUndoWasRestored.get()) {
        if (!pendingHere()) return;
        letGo();
        settleJournaledDeletion(record.id);
        return;
    }

    bool deleted = true;
    if (const auto& folder = record.session.shotsFolderURL; folder && !record.keepsFolder) {
        deleted = deleteSessionFolder(deletionCalls, folder);
    } else {
        // Files already moved stay in the Trash when a later one fails; a missing file counts as deleted, or a
        // session whose file is gone could never be deleted.
        for (const auto& shot : record.session.fullScreenScreenshots) {
            if (!shot.fileURL) continue;
            if (trashScreenshotFile(deletionCalls, *shot.fileURL) == TrashOutcome::failed) {
                deleted = false;
                break;
            }
        }
    }
    if (deleted && record.keepsFolder) {
        // Left only with its marker (the other captures went meanwhile), the folder goes as well.
        if (deletionCalls.removeFolderIfEmpty)
            deletionCalls.removeFolderIfEmpty(record.session.shotsFolderURL);
        else
            VelraShotsStorage::shared().removeFolderIfEmpty(record.session.shotsFolderURL);
    }
    if (deleted) {
        if (editorProgress.dropSession)
            editorProgress.dropSession(record.session.id);
        else
            VelraEditorProgressStore::shared().dropSession(record.session.id);
    } else {
        restoreDeletedSession(record);
    }
    settleJournaledDeletion(record.id);
    if (!pendingHere()) return;
    pendingSessionUndo = std::nullopt;
    screenshotDeletionToastTask = Task();
}

// ---- Restores and undo ----

void RecentsModel::restoreDeletedScreenshot(const PendingScreenshotUndo& record) {
    auto sessions = recentSessions.get();
    auto session =
        std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == record.sessionID; });
    if (session == sessions.end()) return;
    auto& shots = session->fullScreenScreenshots;
    if (std::any_of(shots.begin(), shots.end(), [&](const auto& s) { return s.id == record.screenshot.id; })) return;
    const int at = std::clamp(record.originalIndex, 0, int(shots.size()));
    shots.insert(shots.begin() + at, record.screenshot);
    recentSessions = sessions;
    if (selectedRecentSessionID.get() == record.sessionID) selectedRecentScreenshotIndex = at;
}

void RecentsModel::restoreDeletedSession(const PendingSessionUndo& record) {
    auto sessions = recentSessions.get();
    if (std::any_of(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == record.session.id; })) return;
    withViewAnimation(revealMotion(0.42), [&] {
        const int at = std::clamp(record.originalIndex, 0, int(sessions.size()));
        sessions.insert(sessions.begin() + at, record.session);
        const int count = int(sessions.size());
        recentSessions = sessions;
        if (allRecentsListProgress.get() > 0.5)
            allRecentsRevealedRowCount = count;
        else
            homeRecentVisibleLimit = count >= 2 ? 2 : 1;
    });
    if (record.wasActiveOption) {
        activeOptionRecentSessionID = record.session.id;
        activeOptionShotsFolderURL = record.session.shotsFolderURL;
    }
    if (allRecentsListProgress.get() < 0.5)
        host_.resizeWindowToHeight(host_.trayHeight(host_.homeRecentRowCount()), 0.72);
}

void RecentsModel::undoScreenshotDeletion() {
    const auto pending = pendingScreenshotUndo.get();
    // A second click while the toast closes would put the screenshot back twice.
    if (!pending || pendingScreenshotUndoWasRestored.get()) return;
    screenshotDeletionToastTask.cancel();
    pendingScreenshotUndoWasRestored = true;
    withoutViewAnimation([&] {
        recentScreenshotViewerPoseChanged.emit({.scale = 0.965, .offset = 0.0, .opacity = 0.0});
        restoreDeletedScreenshot(*pending);
    });
    // After the store's save that lists it again: a kill in between leaves it to the next load to trash.
    settleJournaledDeletion(pending->id);
    withViewAnimation(revealMotion(0.30), [&] { setDeletionToastPhase(Phase::icon); });
    screenshotDeletionToastTask = runUndoClose(
        *this, lifetime_.token(),
        [this] {
            // The restored screenshot grows and fades into the detail's viewer.
            withViewAnimation(revealMotion(0.34),
                              [&] { recentScreenshotViewerPoseChanged.emit({.scale = 1.0, .opacity = 1.0}); });
        },
        [this] {
            pendingScreenshotUndo = std::nullopt;
            pendingScreenshotUndoWasRestored = false;
            screenshotDeletionToastTask = Task();
        });
}

void RecentsModel::undoSessionDeletion() {
    const auto pending = pendingSessionUndo.get();
    if (!pending || pendingSessionUndoWasRestored.get()) return;
    screenshotDeletionToastTask.cancel();
    pendingSessionUndoWasRestored = true;
    // Undone before the detail's close has taken the session out: the close must not take it now.
    if (pendingRecentSessionRemovalID.get() == pending->session.id) pendingRecentSessionRemovalID = std::nullopt;
    restoreDeletedSession(*pending);
    settleJournaledDeletion(pending->id);
    withViewAnimation(revealMotion(0.30), [&] { setDeletionToastPhase(Phase::icon); });
    screenshotDeletionToastTask = runUndoClose(*this, lifetime_.token(), {}, [this] {
        pendingSessionUndo = std::nullopt;
        pendingSessionUndoWasRestored = false;
        screenshotDeletionToastTask = Task();
    });
}

// ---- Termination and the journal ----

void RecentsModel::commitPendingDeletionsAtTermination() {
    screenshotDeletionToastTask.cancel();
    flushPendingScreenshotUndo();
    if (const auto pending = pendingSessionUndo.get()) {
        // The detail's close takes the session out of the list when it ends; the process ends first.
        if (pendingRecentSessionRemovalID.get() == pending->session.id) finishRecentSessionDetailClose();
        flushPendingSessionUndo();
    }
}

void RecentsModel::journalDeletion(PendingDeletionEntry entry) {
    const std::string account = entry.accountID;
    deletionJournal_.push_back(std::move(entry));
    writeDeletionJournal(account);
}

void RecentsModel::settleJournaledDeletion(const Uuid& recordID) {
    const auto entry = std::find_if(deletionJournal_.begin(), deletionJournal_.end(),
                                    [&](const PendingDeletionEntry& e) { return e.id == recordID; });
    if (entry == deletionJournal_.end()) return;
    const std::string account = entry->accountID;
    deletionJournal_.erase(entry);
    settledDeletions_.push_back(recordID);
    writeDeletionJournal(account);
}

void RecentsModel::writeDeletionJournal(const std::string& accountID) {
    std::vector<PendingDeletionEntry> entries;
    for (const auto& entry : deletionJournal_)
        if (entry.accountID == accountID) entries.push_back(entry);
    // On the store's worker, in order with its saves: an entry lands before the save that drops its item.
    runAfterRecentSessionsWrites(
        [journal = PendingDeletionJournal(accountFolder(accountID) / "RecentSessions"), entries = std::move(entries)] {
            std::string error;
            if (!journal.write(entries, &error))
                Logger::general().error("Velra could not record pending deletions: " + error);
        });
}

void RecentsModel::carryOutInterruptedDeletions(const std::string& accountID, const fs::path& storeFolder) {
    auto entries = PendingDeletionJournal(storeFolder).read();
    if (entries.empty()) return;
    const auto known = [&](const Uuid& id) {
        return std::find(settledDeletions_.begin(), settledDeletions_.end(), id) != settledDeletions_.end() ||
               std::any_of(deletionJournal_.begin(), deletionJournal_.end(),
                           [&](const PendingDeletionEntry& e) { return e.id == id; });
    };
    for (auto& entry : entries) {
        // This run's own entries wait for their windows.
        if (known(entry.id)) continue;
        entry.accountID = accountID;
        const auto items = entry.items;
        std::erase_if(entry.items, [&](const PendingDeletionEntry::Item& item) {
            return carryOutJournaledItem(deletionCalls, item);
        });
        if (!entry.items.empty()) {
            deletionJournal_.push_back(std::move(entry));
            continue;
        }
        // As a commit does: a session folder left without a screenshot goes too.
        if (entry.screenshotID)
            for (const auto& item : items) {
                const std::optional<fs::path> folder = item.path.parent_path();
                if (deletionCalls.removeFolderIfEmpty)
                    deletionCalls.removeFolderIfEmpty(folder);
                else
                    VelraShotsStorage::shared().removeFolderIfEmpty(folder);
            }
        settledDeletions_.push_back(entry.id);
    }
    writeDeletionJournal(accountID);
}

}  // namespace velra
