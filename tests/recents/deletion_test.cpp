// Deleting screenshots and sessions behind the undo toast, on the virtual clock: the toast's phases and the
// commit at their times, which record a commit may touch, flushes, Undo, restores, the guards, a Trash that
// refuses, and files that changed or went while the window was open. The screenshots are real files in an
// owned session folder; the Trash is a folder of the test's.

#include <gtest/gtest.h>

#include <fstream>

#include "core/Files.h"
#include "editor/VelraEditorProgressStore.h"
#include "recents/PendingDeletionJournal.h"
#include "home/home_harness.h"
#include "support/TestEnvironment.h"
#include "viewer/FakeViewerWindow.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra::testing {

namespace {

namespace fs = std::filesystem;
using Phase = FreeHomeView::ScreenshotDeletionToastPhase;

// Opens for writing and truncates, so a second call on the same path replaces the content. A
// missing parent folder makes the stream fail silently, so callers must create it first.
void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
// The sentinel stands in for a file that can't be read, so a comparison with expected content
// fails with a readable message instead of throwing.
std::string readText(const fs::path& file) { return files::readText(file).value_or("<missing>"); }

// Runs the real recents model on the harness's virtual clock and replaces two of its outlets: the
// Trash becomes a folder, and calls about editor progress become lines in a log. Both outlets
// belong to one home, so each makeHome() in a test must be followed by wire().
struct DeletionTest : HomeTest {
    velra::testing::SharedViewerOnFakeWindows viewerWindows;
    DeletionTest() { wire(); }

    // The closures capture this fixture and keep their state in its fields, so a test can change
    // how the Trash answers after a deletion has begun and before its commit.
    void wire() {
        home->recents().deletionCalls.moveToTrash = [this](const fs::path& path) {
            // Uses up one refusal per call. With 1, the first call lowers it to 0 and refuses, and
            // the next call passes. The first half of the condition stops the count from falling
            // below zero.
            if (trashRefusals > 0 && --trashRefusals >= 0) return false;
            // Compares against what was accepted so far: 0 refuses every item, 1 accepts one and
            // refuses the next, and a negative value turns the limit off. It counts through
            // `trashed`, so that list has to be cleared between cases.
            if (trashRefusesAfter >= 0 && int(trashed.size()) >= trashRefusesAfter) return false;
            fs::create_directories(trash);
            std::error_code ec;
            // Moves a file or a whole folder in one step and keeps only its last name. A source
            // that no longer exists gives an error, which the model sees as a refusal.
            fs::rename(path, trash / path.filename(), ec);
            if (ec) return false;
            // Holds the original path, not the new one, and only for moves that succeeded. Tests
            // compare it with paths they copied before the deletion.
            trashed.push_back(path);
            return true;
        };
        // Replaces the calls a commit makes once an item is gone: one for a single screenshot of a
        // session, one for a whole session. The exact strings are compared by the tests, so their
        // wording matters.
        home->recents().editorProgress = {
            [this](const Uuid& shot, const Uuid& session) {
                editor.push_back("prune " + shot.toString() + " of " + session.toString());
            },
            [this](const Uuid& session) { editor.push_back("drop " + session.toString()); },
        };
    }

    // `count` sessions of the signed-in account; the first has `shots` screenshots, each a file in an owned
    // session folder (or loose files in the root without a folder).
    void seed(int count, int shots, bool withFolder = true) {
        // The order matters here: the sessions exist first, then their files, then the changed
        // list goes back into the model, and only then does the home finish its set-up and come to
        // rest.
        giveRecents(count);
        root = *VelraShotsStorage::shared().prepareRootFolder();
        auto sessions = home->recents().recentSessions.get();
        fs::path folder = root;
        if (withFolder) {
            folder = *VelraShotsStorage::shared().createSessionFolder("Session 1", VelraShotsStorage::Clock::now());
            // This field decides how the session is later trashed: with it the commit can move the
            // folder as one item, without it the files go one by one.
            sessions[0].shotsFolderURL = folder;
        }
        for (int k = 0; k < shots; ++k) {
            const fs::path file = folder / ("Session 1 \u2013 Screenshot " + std::to_string(k + 1) + ".png");
            // The content carries the number from the file's name, so index 1 holds "shot 2" and a
            // test can tell which file ended up where.
            writeText(file, "shot " + std::to_string(k + 1));
            sessions[0].fullScreenScreenshots.push_back({Uuid::generate(), {}, file, double(k)});
        }
        home->recents().recentSessions = sessions;
        completeSetUp();
        restAfterEntrance(3);
    }
    // Refers into the model's current list and does no bounds check. Copy the id or path out
    // before a deletion or restore changes the list, because the same index may then mean another
    // session.
    const Session& session(int i) { return home->recents().recentSessions.get()[std::size_t(i)]; }
    // Gives null when the list lacks the session, which is how tests ask whether it was removed.
    // The pointer is good only until the list changes.
    const Session* find(const Uuid& id) {
        for (const auto& s : home->recents().recentSessions.get())
            if (s.id == id) return &s;
        return nullptr;
    }
    fs::path shotFile(int i) { return *session(0).fullScreenScreenshots[std::size_t(i)].fileURL; }

    void openDetail(int i) {
        // Advances the clock in steps of 0.1 s until the transition ends, for at most 40 steps or
        // 4 s. The final assertion leaves only this helper when it fails; the calling test carries
        // on.
        home->recents().openRecentSessionDetail(session(i));
        for (int k = 0; k < 40 && home->recents().isRecentSessionTransitioning.get(); ++k) runFor(0.1);
        ASSERT_FALSE(home->recents().isRecentSessionTransitioning.get());
    }
    // Through the sheet, as the detail's buttons do.
    void deleteScreenshot(int index) {
        // The request takes no argument and acts on the selected screenshot, so the index has to
        // be set before it.
        home->recents().selectedRecentScreenshotIndex = index;
        home->recents().requestRecentScreenshotDeletion();
        ASSERT_TRUE(pendingScreenshotDeletion.get());
        // Copied out before it is called, because confirming empties pendingScreenshotDeletion,
        // and the function would otherwise be destroyed while it runs.
        auto confirm = pendingScreenshotDeletion.get()->confirm;
        confirm();
    }
    void deleteSession(int i) {
        home->recents().requestRecentSessionDeletion(session(i));
        ASSERT_TRUE(pendingScreenshotDeletion.get());
        auto confirm = pendingScreenshotDeletion.get()->confirm;
        confirm();
    }

    // A fresh home and an empty Trash, for the next case of a table.
    void startOver() {
        RecentsModel::waitForRecentSessionsWrites();  // the last case's journal lands before its store goes
        // The new home has none of the hooks, so wire() comes right after it. The editor log and
        // trashRefusesAfter are left as they are; a table that uses them has to reset them itself.
        makeHome();
        wire();
        trashed.clear();
        fs::remove_all(trash);
        trashRefusals = 0;
    }
    // A new run of the application: a fresh home that loads the account's recents from the store.
    void relaunchAndLoad() {
        // Wired before the load, since the load itself may carry out a journaled deletion and has
        // to reach the test's Trash. `trashed` is kept, so it shows what was moved before and
        // after the relaunch together.
        makeHome();
        wire();
        signIn();
        home->recents().recentsStore = {};
        home->recents().loadRecentSessions();
        // Finishes the load without running the clock, then the wait below lets the background
        // writes land, so the caller can check the journal file at once.
        home->recents().finishLoadingRecentSessions();
        RecentsModel::waitForRecentSessionsWrites();
    }

    fs::path root;
    fs::path trash = testHome() / "FakeTrash";
    std::vector<fs::path> trashed;
    // How many of the coming calls to refuse. Set it after the deletion and before its commit, so
    // that the commit meets it.
    int trashRefusals = 0;
    // Number of accepted items after which the Trash refuses; -1 means no limit.
    int trashRefusesAfter = -1;
    std::vector<std::string> editor;
};

TEST_F(DeletionTest, TheToastStepsThroughItsPhasesAndTheCommitComesLast) {
    // Added up, the steps put the commit at 0.96 + 0.56 + 3.95 + 0.34 + 0.41 = 6.22 s for a
    // screenshot and at 6.82 s for a session, whose first step is 0.6 s longer. The waits of 6.3
    // and 7 s in other tests are chosen to pass these times.
    const struct {
        const char* kind;
        double first;  // the first step's delay; the rest follow 0.56, 3.95, 0.34
                       // and 0.41 s later
    } cases[] = {{"screenshot", 0.96}, {"session", 1.56}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        makeHome();
        wire();
        trashed.clear();
        editor.clear();
        const bool isSession = std::string(c.kind) == "session";
        seed(2, 3);
        openDetail(0);
        // Ids and paths are copied now because the deletion takes the item out of the list, after
        // which the same index names something else or nothing.
        const Uuid sessionID = session(0).id;
        const fs::path folder = *session(0).shotsFolderURL;
        const fs::path file = shotFile(1);
        const Uuid shotID = session(0).fullScreenScreenshots[1].id;
        if (isSession)
            deleteSession(0);
        else
            deleteScreenshot(1);
        EXPECT_FALSE(pendingScreenshotDeletion.get());
        EXPECT_EQ(home->recents().screenshotDeletionToastPhase.get(), Phase::entering);
        // Exactly one of the two undo records is filled, depending on the kind of deletion.
        EXPECT_EQ(bool(home->recents().pendingSessionUndo.get()), isSession);
        EXPECT_EQ(bool(home->recents().pendingScreenshotUndo.get()), !isSession);
        if (!isSession) {
            // Out of the list at once (the store saves that), the selection on the next one.
            EXPECT_EQ(session(0).fullScreenScreenshots.size(), 2u);
            // The index stays 1 but now names the former third screenshot. The record keeps the
            // number the deleted one was shown with, its index plus one.
            EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), 1);
            EXPECT_EQ(home->recents().pendingScreenshotUndo.get()->displayNumber, 2);
        }

        const double steps[] = {c.first, 0.56, 3.95, 0.34};
        const Phase phases[] = {Phase::icon, Phase::expanded, Phase::icon, Phase::exiting};
        Phase before = Phase::entering;
        double elapsed = 0;
        // Each pass checks both sides of one step. For a screenshot the first pass stops at 0.95 s
        // and then 0.97 s around the step at 0.96 s, the second at 1.51 s and 1.53 s around 1.52
        // s.
        for (int k = 0; k < 4; ++k) {
            // From 0.01 s past the previous step to 0.01 s before this one, then past it.
            runFor(steps[k] - (k == 0 ? 0.01 : 0.02));
            EXPECT_EQ(home->recents().screenshotDeletionToastPhase.get(), before) << "step " << k;
            runFor(0.02);
            EXPECT_EQ(home->recents().screenshotDeletionToastPhase.get(), phases[k]) << "step " << k;
            before = phases[k];
            elapsed += steps[k];
        }
        // The loop ends 0.01 s past the last phase, so this stops 0.01 s before the commit: 5.82 +
        // 0.39 = 6.21 s for a screenshot. The 0.03 s further down then goes past 6.22 s.
        runFor(0.41 - 0.02);
        EXPECT_TRUE(trashed.empty()) << "before " << elapsed + 0.41;
        EXPECT_TRUE(fs::exists(isSession ? folder : file));
        runFor(0.03);
        EXPECT_FALSE(home->recents().pendingSessionUndo.get());
        EXPECT_FALSE(home->recents().pendingScreenshotUndo.get());
        ASSERT_EQ(trashed.size(), 1u);
        // A session with a folder goes as one item, and its editor progress is dropped once, with
        // no prune for the single screenshots.
        if (isSession) {
            EXPECT_EQ(trashed[0], folder);
            EXPECT_EQ(editor, std::vector<std::string>{"drop " + sessionID.toString()});
            EXPECT_FALSE(find(sessionID));
        } else {
            EXPECT_EQ(trashed[0], file);
            EXPECT_EQ(readText(trash / file.filename()), "shot 2");
            EXPECT_EQ(editor, std::vector<std::string>{"prune " + shotID.toString() + " of " + sessionID.toString()});
            // The folder still holds two screenshots.
            EXPECT_TRUE(fs::exists(folder));
        }
    }
}

// There is one slot for an undo record, so a new deletion has to settle the old one: a live record
// is committed at once, while an undone one is dropped without touching its file.
TEST_F(DeletionTest, ASecondDeletionCommitsTheFirstAtOnceAndAnUndoneOneIsOnlyCleared) {
    seed(2, 4);
    openDetail(0);
    const fs::path first = shotFile(0), second = shotFile(1);
    deleteScreenshot(0);
    const Uuid firstRecord = home->recents().pendingScreenshotUndo.get()->id;
    runFor(2);
    deleteScreenshot(0);  // the former second screenshot
    EXPECT_EQ(trashed, std::vector<fs::path>{first});
    ASSERT_TRUE(home->recents().pendingScreenshotUndo.get());
    EXPECT_NE(home->recents().pendingScreenshotUndo.get()->id, firstRecord);
    EXPECT_EQ(home->recents().screenshotDeletionToastPhase.get(), Phase::entering);

    // Undone, then a third deletion: the undone one is only cleared.
    runFor(2.5);
    home->recents().undoScreenshotDeletion();
    EXPECT_EQ(session(0).fullScreenScreenshots.size(), 3u);
    // An undone record stays in the slot for about 0.7 s while its toast leaves. Only 0.1 s has
    // passed, so the third deletion still finds it there and has to tell it from a live one.
    runFor(0.1);
    deleteScreenshot(2);
    EXPECT_EQ(trashed, std::vector<fs::path>{first});
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(session(0).fullScreenScreenshots.size(), 2u);
    EXPECT_FALSE(home->recents().pendingScreenshotUndo.get()->id == firstRecord);

    // The first window's time passes without touching the newer record; the newest commits on its own.
    runFor(6.21);
    EXPECT_EQ(trashed.size(), 1u);
    runFor(0.02);
    EXPECT_EQ(trashed.size(), 2u);
    EXPECT_TRUE(fs::exists(second));
    EXPECT_FALSE(home->recents().pendingScreenshotUndo.get());
}

TEST_F(DeletionTest, UndoPutsTheScreenshotBackWhereItWasOnce) {
    seed(2, 3);
    openDetail(0);
    // Attached to the model's pose signal before the Undo, so it catches the small, clear starting
    // pose as well as the full one that follows it.
    RecentScreenshotViewerPose pose(home->recents().recentScreenshotViewerPoseChanged);
    const auto shots = session(0).fullScreenScreenshots;
    // Deletes the last of three, so the old index 2 would lie past the end and the selection moves
    // back to 1.
    deleteScreenshot(2);
    EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), 1);
    // At 3 s the toast is expanded, which lasts from 1.52 s to 5.47 s, so Undo has to take it back
    // to the icon phase.
    runFor(3);
    home->recents().undoScreenshotDeletion();
    // Back at its place and selected, drawn small and clear to grow in.
    ASSERT_EQ(session(0).fullScreenScreenshots.size(), 3u);
    EXPECT_EQ(session(0).fullScreenScreenshots[2].id, shots[2].id);
    EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), 2);
    EXPECT_EQ(pose.scale.get(), 0.965);
    EXPECT_EQ(pose.opacity.get(), 0);
    EXPECT_EQ(home->recents().screenshotDeletionToastPhase.get(), Phase::icon);
    EXPECT_TRUE(home->recents().pendingScreenshotUndoWasRestored.get());
    // Undo again: nothing twice.
    home->recents().undoScreenshotDeletion();
    EXPECT_EQ(session(0).fullScreenScreenshots.size(), 3u);
    runFor(0.01);
    EXPECT_EQ(pose.scale.get(), 1);
    EXPECT_EQ(pose.opacity.get(), 1);
    // After Undo the toast follows a shorter schedule: it is still an icon at 0.31 s and exiting
    // at 0.33 s, and its record is still held at 0.68 s and gone at 0.70 s.
    runFor(0.30);
    EXPECT_EQ(home->recents().screenshotDeletionToastPhase.get(), Phase::icon);
    runFor(0.02);
    EXPECT_EQ(home->recents().screenshotDeletionToastPhase.get(), Phase::exiting);
    runFor(0.35);
    EXPECT_TRUE(home->recents().pendingScreenshotUndo.get());
    runFor(0.02);
    EXPECT_FALSE(home->recents().pendingScreenshotUndo.get());
    EXPECT_FALSE(home->recents().pendingScreenshotUndoWasRestored.get());
    // Runs well past the original commit at 6.22 s to show that Undo ended that timer as well and
    // not only the toast.
    runFor(10);
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(readText(*shots[2].fileURL), "shot 3");

    // With fewer screenshots meanwhile it goes at the end; on a session not shown it is not selected.
    PendingScreenshotUndo record{Uuid::generate(), session(0).id, shots[2], 7, 8};
    auto sessions = home->recents().recentSessions.get();
    sessions[0].fullScreenScreenshots.resize(1);
    home->recents().recentSessions = sessions;
    home->recents().selectedRecentSessionID = session(1).id;
    home->recents().selectedRecentScreenshotIndex = 0;
    // The record's place, 7, lies beyond a list of one, so the screenshot is appended at index 1.
    // Another session is the selected one, so the selection stays at 0.
    home->recents().restoreDeletedScreenshot(record);
    ASSERT_EQ(session(0).fullScreenScreenshots.size(), 2u);
    EXPECT_EQ(session(0).fullScreenScreenshots[1].id, shots[2].id);
    EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), 0);
}

TEST_F(DeletionTest, ARestoredSessionReturnsToItsRowAndTheWindowFollowsTheHome) {
    // With the tray open, the restored row raises the count of revealed rows and the window keeps
    // its size. With it closed, the home's visible limit grows instead and the window is asked for
    // a new height.
    const struct {
        const char* name;
        double listProgress;
        bool resizes;
    } cases[] = {{"tray open", 1, false}, {"tray closed", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeHome();
        wire();
        seed(3, 2);
        const Uuid id = session(1).id;
        home->recents().activeOptionRecentSessionID = id;
        openDetail(1);
        deleteSession(1);
        EXPECT_TRUE(home->recents().pendingSessionUndo.get()->wasActiveOption);
        // Long enough for the detail to close and the row to leave the list, yet well before the
        // session's commit at 6.82 s.
        runFor(2.5);
        ASSERT_FALSE(find(id));
        // Cleared by hand so that the later check can pass only if Undo sets it again from the
        // record's wasActiveOption.
        home->recents().activeOptionRecentSessionID = std::nullopt;
        home->recents().allRecentsListProgress = c.listProgress;
        home->recents().allRecentsRevealedRowCount = 2;
        home->recents().homeRecentVisibleLimit = 1;
        // Drops the requests made by opening and closing the detail, so that what is counted below
        // comes from the Undo alone.
        sizer.requests.clear();
        home->recents().undoSessionDeletion();
        ASSERT_EQ(home->recents().recentSessions.get().size(), 3u);
        EXPECT_EQ(session(1).id, id);
        EXPECT_EQ(home->recents().activeOptionRecentSessionID.get(), id);
        if (c.resizes) {
            EXPECT_EQ(home->recents().homeRecentVisibleLimit.get(), 2);
            ASSERT_EQ(sizer.requests.size(), 1u);
            EXPECT_EQ(sizer.requests[0].height, home->homeTrayHeight(int(home->homeRecentSessions().size())));
            EXPECT_EQ(sizer.requests[0].duration, 0.72);
        } else {
            EXPECT_EQ(home->recents().allRecentsRevealedRowCount.get(), 3);
            EXPECT_TRUE(sizer.requests.empty());
        }
        // A second Undo finds a record that was already restored and must not insert the session
        // twice.
        home->recents().undoSessionDeletion();
        EXPECT_EQ(home->recents().recentSessions.get().size(), 3u);
        runFor(0.70);
        EXPECT_FALSE(home->recents().pendingSessionUndo.get());
        runFor(10);
        EXPECT_TRUE(trashed.empty());
    }
}

TEST_F(DeletionTest, ConfirmationsThatFindNothingOrComeAtTheWrongTimeOnlyCloseTheSheet) {
    seed(3, 3);
    openDetail(0);
    const Uuid shot = session(0).fullScreenScreenshots[0].id;
    // Taken once before the refused confirmations and compared after each, so a change made by an
    // earlier one would also show in the later ones.
    const std::string signature = home->recents().recentSessionsSignature();
    auto unchanged = [&](const char* what) {
        EXPECT_FALSE(pendingScreenshotDeletion.get()) << what;
        EXPECT_EQ(home->recents().recentSessionsSignature(), signature) << what;
        EXPECT_FALSE(home->recents().pendingScreenshotUndo.get()) << what;
        EXPECT_FALSE(home->recents().pendingSessionUndo.get()) << what;
    };
    auto withSheet = [&](auto action) {
        // Puts up an empty sheet without going through a request, so the check that it is gone
        // proves the refused confirmation closed it.
        pendingScreenshotDeletion = DeleteConfirmationCandidate{};
        action();
    };
    withSheet([&] { home->recents().confirmScreenshotDeletion(session(0).id, Uuid::generate()); });
    unchanged("unknown screenshot");
    withSheet([&] { home->recents().confirmScreenshotDeletion(session(1).id, shot); });
    unchanged("a session not shown");
    withSheet([&] { home->recents().deleteRecentSession(Uuid::generate()); });
    unchanged("unknown session");
    // Each guard is set by hand and cleared again after its check, so that the next confirmation
    // is refused for its own reason and not for this one.
    home->recents().isRecentSessionTransitioning = true;
    withSheet([&] { home->recents().deleteRecentSession(session(1).id); });
    unchanged("the detail moving");
    home->recents().isRecentSessionTransitioning = false;
    home->recents().pendingRecentSessionRemovalID = session(2).id;
    withSheet([&] { home->recents().deleteRecentSession(session(1).id); });
    unchanged("another removal pending");
    home->recents().pendingRecentSessionRemovalID = std::nullopt;
    home->recents().selectedRecentSessionID = std::nullopt;
    withSheet([&] { home->recents().confirmScreenshotDeletion(session(0).id, shot); });
    unchanged("no session shown");
}

// The folder holds nothing but the one listed file here, so the folder itself goes to the Trash,
// at the session's time of 6.82 s and not the screenshot's 6.22 s.
TEST_F(DeletionTest, TheLastScreenshotTakesItsSessionBehindTheSessionToast) {
    seed(2, 1);
    openDetail(0);
    const Uuid id = session(0).id;
    const fs::path folder = *session(0).shotsFolderURL;
    deleteScreenshot(0);
    EXPECT_FALSE(home->recents().pendingScreenshotUndo.get());
    ASSERT_TRUE(home->recents().pendingSessionUndo.get());
    // The row is still waiting for the detail to close. The id marks it for removal until then.
    EXPECT_EQ(home->recents().pendingRecentSessionRemovalID.get(), id);
    runFor(6.81);
    EXPECT_TRUE(trashed.empty());
    runFor(0.02);
    EXPECT_EQ(trashed, std::vector<fs::path>{folder});
    EXPECT_FALSE(find(id));
}

TEST_F(DeletionTest, ACommitForAnotherAccountTouchesNothingAndLetsTheToastGo) {
    const struct {
        const char* name;
        bool session;
    } cases[] = {{"screenshot", false}, {"session", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeHome();
        wire();
        trashed.clear();
        seed(2, 3);
        openDetail(0);
        const Uuid id = session(0).id;
        const fs::path file = shotFile(1);
        if (c.session)
            deleteSession(0);
        else
            deleteScreenshot(1);
        runFor(3);
        // Switches the active account at 3 s, inside the window. The remaining 4 s pass both
        // commit times, so the commit runs and finds that its record belongs to someone else.
        UserDefaults::standard().setString("velra.activeAccountID", "0A1B2C3D-0000-4000-8000-000000000000");
        runFor(4);
        // Nothing on disk and nothing put back; the toast slot is free again.
        EXPECT_TRUE(trashed.empty());
        EXPECT_TRUE(editor.empty());
        EXPECT_TRUE(fs::exists(file));
        EXPECT_FALSE(home->recents().pendingScreenshotUndo.get());
        EXPECT_FALSE(home->recents().pendingSessionUndo.get());
        if (c.session) {
            EXPECT_FALSE(find(id));
        } else {
            EXPECT_EQ(session(0).fullScreenScreenshots.size(), 2u);
        }
    }
}

TEST_F(DeletionTest, ARefusingTrashPutsTheItemBack) {
    // A screenshot, then a session with its folder.
    seed(3, 3);
    openDetail(0);
    const Uuid shot = session(0).fullScreenScreenshots[1].id;
    deleteScreenshot(1);
    // Set only after the deletion was confirmed, so it is the commit at 6.22 s that gets refused.
    trashRefusals = 1;
    runFor(6.3);
    ASSERT_EQ(session(0).fullScreenScreenshots.size(), 3u);
    EXPECT_EQ(session(0).fullScreenScreenshots[1].id, shot);
    EXPECT_FALSE(home->recents().pendingScreenshotUndo.get());
    // Editor progress is touched only after a successful move; a screenshot that comes back still
    // has its drawings.
    EXPECT_TRUE(editor.empty());

    const Uuid id = session(0).id;
    deleteSession(0);
    trashRefusals = 1;
    runFor(7);
    ASSERT_TRUE(find(id));
    EXPECT_EQ(session(0).id, id);
    EXPECT_FALSE(home->recents().pendingSessionUndo.get());
    EXPECT_TRUE(editor.empty());
    EXPECT_TRUE(fs::exists(shotFile(0)));
}

// Without a folder the commit moves file by file and stops at the first refusal. A file that is
// already gone is passed over and does not count as one, so the deletion stands even when all
// three are missing.
TEST_F(DeletionTest, AFolderlessSessionTrashesItsFilesUntilOneIsRefused) {
    const struct {
        const char* name;
        int refusesAfter;  // -1: never
        int removedFirst;  // files gone by hand before the commit
        size_t trashedCount;
        bool comesBack;
    } cases[] = {
        {"all trashed", -1, 0, 3, false},
        {"the first refused", 0, 0, 0, true},
        {"the second refused", 1, 0, 1, true},
        {"a file already gone", -1, 1, 2, false},
        {"every file already gone", -1, 3, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeHome();
        wire();
        trashed.clear();
        editor.clear();
        seed(2, 3, false);
        openDetail(0);
        const Uuid id = session(0).id;
        for (int k = 0; k < c.removedFirst; ++k) fs::remove(shotFile(k));
        deleteSession(0);
        trashRefusesAfter = c.refusesAfter;
        runFor(7);
        // Lifted before the next case, which starts with an empty `trashed` but does not reset the
        // limit itself.
        trashRefusesAfter = -1;
        EXPECT_EQ(trashed.size(), c.trashedCount);
        EXPECT_EQ(bool(find(id)), c.comesBack);
        EXPECT_EQ(editor.size(), c.comesBack ? 0u : 1u);
        if (c.comesBack) {
            // The session returns with its full list, also when one file had reached the Trash
            // before the refusal.
            EXPECT_EQ(session(0).fullScreenScreenshots.size(), 3u);
        }
    }
}

TEST_F(DeletionTest, OnlyARegularFileInsideTheShotsRootIsEverTrashed) {
    seed(2, 3);
    openDetail(0);
    // While the window is open the file becomes a link to a file of the user's elsewhere.
    const fs::path elsewhere = testHome() / "Documents" / "keep.txt";
    fs::create_directories(elsewhere.parent_path());
    writeText(elsewhere, "keep");
    const fs::path file = shotFile(1);
    const Uuid id = session(0).fullScreenScreenshots[1].id;
    deleteScreenshot(1);
    // The path stays the same and only what lies there changes, so the check has to look at the
    // file itself at commit time and not rely on what was there at the confirmation.
    fs::remove(file);
    fs::create_symlink(elsewhere, file);
    runFor(6.3);
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(readText(elsewhere), "keep");
    EXPECT_TRUE(fs::is_symlink(file));
    // It counts as gone: the screenshot stays deleted and its progress is pruned.
    EXPECT_EQ(session(0).fullScreenScreenshots.size(), 2u);
    ASSERT_EQ(editor.size(), 1u);
    EXPECT_NE(editor[0].find(id.toString()), std::string::npos);

    // A session without a folder whose file lies outside the root.
    auto sessions = home->recents().recentSessions.get();
    sessions[1].fullScreenScreenshots.push_back({Uuid::generate(), {}, elsewhere, 0});
    home->recents().recentSessions = sessions;
    runFor(2);
    // Puts the model back to no detail shown and no transition, so that the second session's
    // detail can be opened.
    home->recents().selectedRecentSessionID = std::nullopt;
    home->recents().isRecentSessionTransitioning = false;
    openDetail(1);
    deleteSession(1);
    runFor(7);
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(readText(elsewhere), "keep");
}

// The viewer is opened at 2 s, long before the commit at 6.22 s, so the pending deletion has to be
// carried out as part of opening. Otherwise the viewer would take up progress for a screenshot
// that is about to go.
TEST_F(DeletionTest, OpeningTheViewerOnTheSessionCommitsItsPendingScreenshotFirst) {
    seed(2, 3);
    openDetail(0);
    const fs::path file = shotFile(0);
    deleteScreenshot(0);
    runFor(2);
    home->recents().openSessionScreenshotsInViewer(true);
    // Gone to the Trash before the viewer reads the session's progress.
    EXPECT_EQ(trashed, std::vector<fs::path>{file});
    EXPECT_EQ(editor.size(), 1u);
    EXPECT_FALSE(home->recents().pendingScreenshotUndo.get());
    auto& viewer = VelraQuickViewerWindowCoordinator::shared();
    EXPECT_EQ(viewer.viewerSessionID, session(0).id);
    ASSERT_TRUE(viewer.view());
    EXPECT_EQ(viewer.view()->items.size(), 2u);
    EXPECT_TRUE(viewer.view()->editor().isEditorMode.get());
}

TEST_F(DeletionTest, WithoutCallsOfItsOwnTheCommitsReachTheSharedEditorProgress) {
    // Empties the recording calls set by wire(), so the commits fall through to the shared store.
    home->recents().editorProgress = {};
    seed(2, 3);
    openDetail(0);
    const Uuid sessionID = session(0).id;
    const auto shots = session(0).fullScreenScreenshots;
    // Screenshot 1 with a copy to its right, a stroke on each and one on screenshot 2.
    auto& store = VelraEditorProgressStore::shared();
    VelraEditorProgressStore::Progress p;
    const Uuid copy = Uuid::generate();
    for (const auto& shot : shots) p.editorItems.push_back({shot.id, {}, shot.fileURL, "Session 1"});
    // Gives the page order screenshot 1, its copy, screenshot 2, screenshot 3. The copy has
    // screenshot 1 as both parent and root, so it has to go together with it.
    p.editorItems.insert(p.editorItems.begin() + 1, {copy, {}, shots[0].fileURL, "Session 1"});
    p.duplicateParents[copy] = p.duplicateRoots[copy] = shots[0].id;
    p.duplicateDirections[copy] = VelraEditorDuplicateDirection::right;
    // Makes three strokes with one undo action each. Deleting screenshot 1 takes its own and the
    // copy's, which leaves one stroke and one action, both for screenshot 2.
    for (const Uuid& page : {shots[0].id, copy, shots[1].id}) {
        auto stroke = std::make_shared<VelraEditorStroke>();
        stroke->id = Uuid::generate();
        stroke->itemID = page;
        p.strokes.push_back(stroke);
        p.undoActions.push_back(VelraEditorHistoryAction::stroke(stroke->id));
    }
    store.store(sessionID, p);

    deleteScreenshot(0);
    runFor(6.3);
    ASSERT_FALSE(home->recents().pendingScreenshotUndo.get());
    const auto pruned = store.progress(sessionID);
    EXPECT_TRUE(pruned.editorItems.empty()) << "only originals are left";
    ASSERT_EQ(pruned.strokes.size(), 1u);
    EXPECT_EQ(pruned.strokes[0]->itemID, shots[1].id);
    EXPECT_EQ(pruned.undoActions.size(), 1u);

    deleteSession(0);
    runFor(7);
    ASSERT_FALSE(home->recents().pendingSessionUndo.get());
    EXPECT_FALSE(find(sessionID));
    // Looks for the entry itself, since the session's progress should be removed and not just
    // emptied.
    EXPECT_EQ(store.progressBySession.count(sessionID), 0u);
}

TEST_F(DeletionTest, UndoingASessionBeforeOrAfterTheDetailHasClosedKeepsIt) {
    // At 0.1 s the detail is still closing and the row not yet removed, so Undo has to cancel the
    // removal. At 2.2 s the row is gone and has to be put back. Both end with the same list and
    // the detail closed.
    for (double undoAt : {0.1, 2.2}) {
        SCOPED_TRACE(undoAt);
        makeHome();
        wire();
        seed(3, 2);
        openDetail(1);
        const Uuid id = session(1).id;
        deleteSession(1);
        runFor(undoAt);
        home->recents().undoSessionDeletion();
        runFor(3);
        ASSERT_EQ(home->recents().recentSessions.get().size(), 3u);
        EXPECT_EQ(session(1).id, id);
        EXPECT_FALSE(home->recents().pendingRecentSessionRemovalID.get());
        EXPECT_FALSE(home->recents().selectedRecentSessionID.get());
        runFor(10);
        EXPECT_TRUE(trashed.empty());
        EXPECT_TRUE(find(id));
    }
}

TEST_F(DeletionTest, LeavingTheHomeInsideTheWindowLeavesTheFileWhileTheListLacksIt) {
    seed(2, 3);
    openDetail(0);
    const fs::path file = shotFile(1);
    // Cleared so that the save found below can only come from the deletion, which stores the
    // shortened list at once and not at the commit.
    calls.clear();
    deleteScreenshot(1);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "saveRecents"), calls.end());
    runFor(3);
    // Stops the commit's timer without committing. The file stays on disk while the list no longer
    // names it, which is the state a later load has to settle from the journal.
    home->cancelHomeTasks();
    runFor(10);
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(readText(file), "shot 2");
    EXPECT_EQ(session(0).fullScreenScreenshots.size(), 2u);
}

fs::path storeFolder() { return files::appDataDir() / "Accounts" / kHomeAccount / "RecentSessions"; }
// Lies inside the account's store folder, so removing that folder between cases removes the
// journal too.
fs::path journalFile() { return storeFolder() / std::string(PendingDeletionJournal::fileName); }

TEST_F(DeletionTest, AQuitCarriesOutWhatIsStillInsideItsWindow) {
    // The defaults describe the plain case, a quit that trashes the item; only the rows for an
    // undone or refused deletion override them.
    const struct {
        const char* name;
        bool session;
        double quitAfter;
        bool undo = false;
        int trashRefusals = 0;
        bool trashedAtQuit = true;
    } cases[] = {
        {"a screenshot", false, 2},
        {"a session whose detail is still closing", true, 0.05},
        {"a session after its detail closed", true, 3},
        {"an undone screenshot", false, 1, true, 0, false},
        {"a session the Trash refuses", true, 3, false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        seed(2, 3);
        openDetail(0);
        const Uuid id = session(0).id;
        const fs::path folder = *session(0).shotsFolderURL, file = shotFile(1);
        if (c.session)
            deleteSession(0);
        else
            deleteScreenshot(1);
        runFor(c.quitAfter);
        if (c.undo) {
            home->recents().undoScreenshotDeletion();
            runFor(0.1);
        }
        trashRefusals = c.trashRefusals;
        // The clock isn't run after this, so everything checked below has to be done before the
        // call returns, including a session whose row was still waiting for its detail to close.
        home->handleWillTerminate();
        if (c.trashedAtQuit) {
            EXPECT_EQ(trashed, std::vector<fs::path>{c.session ? folder : file});
        } else {
            EXPECT_TRUE(trashed.empty());
            EXPECT_TRUE(fs::exists(file));
        }
        EXPECT_FALSE(home->recents().pendingScreenshotUndo.get());
        EXPECT_FALSE(home->recents().pendingSessionUndo.get());
        EXPECT_FALSE(home->recents().pendingRecentSessionRemovalID.get());
        // What the last save writes: the item gone, or back when it stayed.
        if (c.session) {
            // A refused session has to be back in the list before the final save, or its folder
            // would stay on disk with nothing naming it.
            EXPECT_EQ(bool(find(id)), !c.trashedAtQuit);
        } else {
            EXPECT_EQ(session(0).fullScreenScreenshots.size(), c.trashedAtQuit ? 2u : 3u);
        }
        EXPECT_FALSE(fs::exists(journalFile())) << "settled before the process ends";
    }
}

TEST_F(DeletionTest, ARunThatEndsInsideTheWindowLeavesItsDeletionToTheNextLoad) {
    // `meanwhile` changes the world between the two runs. It receives the item's path and the
    // fixture, so a case can replace the file or end the first run under another account.
    const struct {
        const char* name;
        bool session = false;
        bool undo = false;
        std::function<void(DeletionTest&, const fs::path& item)> meanwhile = {};
        bool trashedByTheLoad = true;
    } cases[] = {
        {"a screenshot"},
        {"a session", true},
        {"an undone screenshot", false, true, {}, false},
        {"a file replaced at its path",
         false,
         false,
         [](DeletionTest&, const fs::path& item) {
             // Removed first so that a new file takes the path. The load has to notice that it
             // isn't the one the user deleted, leave it there and still drop the journal entry.
             fs::remove(item);
             writeText(item, "another");
         },
         false},
        {"signed out at the quit",
         false,
         false,
         [](DeletionTest& t, const fs::path&) {
             // The quit happens under another account, so it may not touch the pending item and
             // has to leave the journal alone. The first account is then made active again for the
             // next load.
             UserDefaults::standard().setString("velra.activeAccountID", "0A1B2C3D-0000-4000-8000-000000000000");
             t.home->handleWillTerminate();
             EXPECT_TRUE(t.trashed.empty());
             UserDefaults::standard().setString("velra.activeAccountID", kHomeAccount);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        // Removes records and journal left by the previous case, which the relaunch would
        // otherwise load as well.
        fs::remove_all(storeFolder());
        seed(2, 3);
        openDetail(0);
        const fs::path item = c.session ? *session(0).shotsFolderURL : shotFile(1);
        if (c.session)
            deleteSession(0);
        else
            deleteScreenshot(1);
        runFor(1);
        if (c.undo) {
            home->recents().undoScreenshotDeletion();
            runFor(0.1);
        }
        // The journal is written in the background, so its presence can be checked only after the
        // writes have landed. An Undo has to have removed it by then.
        RecentsModel::waitForRecentSessionsWrites();
        EXPECT_EQ(fs::exists(journalFile()), !c.undo);
        if (c.meanwhile) c.meanwhile(*this, item);

        // The process ends here, without its termination; the next one loads the account's recents.
        relaunchAndLoad();
        if (c.trashedByTheLoad) {
            EXPECT_EQ(trashed, std::vector<fs::path>{item});
        } else {
            EXPECT_TRUE(trashed.empty());
            EXPECT_TRUE(fs::exists(item));
        }
        EXPECT_FALSE(fs::exists(journalFile()));
    }
}

// The sheet of a session's last listed screenshot names that file alone: the folder's selection and
// window captures, which the list never shows, stay where they are (also when the run ends inside
// the window and the next load carries the deletion out); the session leaves the list all the same.
TEST_F(DeletionTest, TheLastScreenshotLeavesTheCapturesTheListNeverShowed) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "ended inside the window" : "the window ran out");
        startOver();
        fs::remove_all(storeFolder());
        seed(2, 1);
        openDetail(0);
        const Uuid id = session(0).id;
        const fs::path folder = *session(0).shotsFolderURL;
        const fs::path listed = shotFile(0);
        const fs::path capture = folder / "Session 1 \u2013 Screenshot 2.png";
        // Written straight into the folder and not added to the list, so only a look at the folder
        // can tell the commit that more than the listed file is there.
        writeText(capture, "a window capture");
        deleteScreenshot(0);
        ASSERT_TRUE(home->recents().pendingSessionUndo.get());
        if (killed) {
            runFor(1);
            RecentsModel::waitForRecentSessionsWrites();
            relaunchAndLoad();
        } else {
            // Passes the session's commit at 6.82 s, since a last screenshot uses the session
            // toast even when only its file is moved.
            runFor(6.83);
        }
        // The file alone is trashed, not the folder as in the case where nothing else lay in it.
        EXPECT_EQ(trashed, std::vector<fs::path>{listed});
        EXPECT_TRUE(fs::exists(capture));
        EXPECT_EQ(readText(capture), "a window capture");
        EXPECT_FALSE(find(id));
    }
}

TEST_F(DeletionTest, AJournaledDeletionWaitsWhileTheShotsRootIsUnreachable) {
    seed(2, 3);
    openDetail(0);
    const fs::path file = shotFile(1);
    deleteScreenshot(1);
    runFor(1);
    RecentsModel::waitForRecentSessionsWrites();
    const fs::path away = root.parent_path() / "elsewhere";
    // With the root gone the file can't be found either, but that must not count as already
    // deleted: the entry is kept until the root can be reached again.
    fs::rename(root, away);

    relaunchAndLoad();
    EXPECT_TRUE(trashed.empty());
    ASSERT_TRUE(fs::exists(journalFile())) << "kept for a later run";

    // The disk is back at the next launch.
    fs::rename(away, root);
    // The root is back under its old path, so the path in the journal is valid again. This load
    // carries the deletion out and then removes the journal.
    relaunchAndLoad();
    EXPECT_EQ(trashed, std::vector<fs::path>{file});
    EXPECT_FALSE(fs::exists(journalFile()));
}

}  // namespace

}  // namespace velra::testing
