// What a launch finds, with the real shot storage and recents store in the test's HOME and a fresh
// home view for each launch: a shots folder the launch had to make (Pictures on a disk not mounted
// yet) or a session folder that is away keeps its sessions in both store files, unshown, until
// their folders are back; unlisted session folders with their listed screenshots are adopted;
// screenshots a kill kept out of the list are listed; half-written files of an ended process are
// recovered or removed; previews of sessions gone for good go with them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "capture/ShotDelivery.h"
#include "capture/VelraShotsStorage.h"
#include "capture/VelraShotsStorageJournal.h"
#include "core/Files.h"
#include "home/home_harness.h"
#include "recents/PendingDeletionJournal.h"
#include "recents/store_fixtures.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;
using Session = RecentPresentationSession;

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A process id no process has: a child that has ended and been reaped.
pid_t endedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

class RecentsLaunchTest : public HomeTest {
protected:
    // What the application does at launch: the shots root prepared, then the home's load.
    void launch(const std::function<void()>& beforeLoad = {}) {
        RecentsModel::waitForRecentSessionsWrites();
        makeHome();
        home->recents().recentsStore = {};
        if (beforeLoad) beforeLoad();
        UserDefaults::standard().setString("velra.activeAccountID", kHomeAccount);
        VelraShotsStorage::shared().prepareRootFolderAtLaunch();
        home->recents().loadRecentSessions();
        home->recents().finishLoadingRecentSessions();
        RecentsModel::waitForRecentSessionsWrites();
    }
    fs::path root() const { return VelraShotsStorage::shared().rootFolderURL(); }
    fs::path pictures() const { return root().parent_path(); }
    fs::path store() const { return files::appDataDir() / "Accounts" / kHomeAccount / "RecentSessions"; }

    // A session made now with `count` screenshots in a folder of its own.
    Session sessionWithShots(const std::string& title, int count) {
        Session s;
        s.id = Uuid::generate();
        s.ownerAccountID = kHomeAccount;
        s.title = title;
        s.date = secondsNow();
        s.previewImage = ImageSource::bitmap(Image::filled(20, 10, 0xFF445566));
        s.shotsFolderURL = VelraShotsStorage::shared().createSessionFolder(title, VelraShotsStorage::Clock::now());
        for (int i = 0; i < count; ++i) {
            const fs::path file = *s.shotsFolderURL / (title + " \u2013 Screenshot " + std::to_string(i + 1) + ".png");
            writeBytes(file, smallPNG());
            s.fullScreenScreenshots.push_back({Uuid::generate(), ImageSource::file(file, 8, 6), file, s.date + i});
        }
        return s;
    }

    // The session and screenshot ids a store file lists.
    std::set<std::string> listed(const char* name) const {
        std::set<std::string> ids;
        auto records = RecentSessionsStore::decodeRecords(readText(store() / name));
        if (!records) return {"(does not decode)"};
        for (const auto& r : *records) {
            ids.insert(r.id.toString());
            for (const auto& s : r.screenshots) ids.insert(s.id.toString());
        }
        return ids;
    }
    std::size_t shownScreenshots() const {
        std::size_t n = 0;
        for (const auto& s : home->recents().recentSessions.get()) n += s.fullScreenScreenshots.size();
        return n;
    }
};

TEST_F(RecentsLaunchTest, AShotsFolderTheLaunchHadToMakeKeepsEverySessionUntilItsOwnFolderIsBack) {
    launch();
    home->recents().recentSessions = {sessionWithShots("Deck", 2), sessionWithShots("Pitch", 1)};
    home->recents().saveRecentSessions();  // twice: the backup holds them too
    RecentsModel::waitForRecentSessionsWrites();
    const auto before = listed("sessions.json");
    ASSERT_EQ(before.size(), 5u);
    ASSERT_EQ(listed("sessions.previous.json"), before);

    // The disk with Pictures is not mounted for two launches: each finds no shots folder (the
    // first makes one, the second finds that one) and saves more than once.
    const fs::path unmounted = testHome() / "Unmounted Pictures";
    fs::rename(pictures(), unmounted);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("launch " + std::to_string(i + 1) + " without the disk");
        launch();
        EXPECT_TRUE(fs::is_directory(root()));
        EXPECT_TRUE(home->recents().recentSessions.get().empty()) << "nothing of it can be shown now";
        home->recents().saveRecentSessions();
        home->recents().saveRecentSessions();
        RecentsModel::waitForRecentSessionsWrites();
        EXPECT_EQ(listed("sessions.json"), before);
        EXPECT_EQ(listed("sessions.previous.json"), before);
    }

    fs::remove_all(pictures());
    fs::rename(unmounted, pictures());
    launch();
    EXPECT_EQ(home->recents().recentSessions.get().size(), 2u);
    EXPECT_EQ(shownScreenshots(), 3u);
}

// Both list files damaged: each of the account's session folders that no record names becomes a
// session again (the list's own ids and titles where its listing has them, the folder's name and
// numbered pictures where it predates listings); the screenshots the list never showed stay
// unlisted, and folders of another account or of none are never listed.
TEST_F(RecentsLaunchTest, ListsLostTogetherAreMadeAgainFromTheAccountsOwnFolders) {
    launch();
    Session deck = sessionWithShots("Deck", 2);
    Session pitch = sessionWithShots("Pitch", 1);
    home->recents().recentSessions = {pitch, deck};
    home->recents().saveRecentSessions();
    home->recents().saveRecentSessions();
    RecentsModel::waitForRecentSessionsWrites();
    // A window capture beside Pitch's screenshot: a file of the folder the list never showed.
    writeBytes(*pitch.shotsFolderURL / "Pitch \u2013 Screenshot 2.png", smallPNG());
    // A folder of an earlier version, with no listing.
    const fs::path old = root() / "Old review \u2014 3 Mar 2025, 2.05 PM (2)";
    fs::create_directories(old);
    writeBytes(old / ".velra-owner", kHomeAccount);
    writeBytes(old / "Old review \u2013 Screenshot 2.png", smallPNG());
    writeBytes(old / "Old review \u2013 Screenshot 1.png", smallPNG());
    writeBytes(old / "notes.txt", std::string("not a screenshot"));
    // Another account's, and one without a marker.
    const fs::path theirs = root() / "Theirs \u2014 1 Jan 2026, 9.00 AM";
    fs::create_directories(theirs);
    writeBytes(theirs / ".velra-owner", std::string("0B1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A99"));
    writeBytes(theirs / "Theirs \u2013 Screenshot 1.png", smallPNG());
    fs::create_directories(root() / "Unmarked");
    writeBytes(root() / "Unmarked" / "Unmarked \u2013 Screenshot 1.png", smallPNG());

    for (const char* name : {"sessions.json", "sessions.previous.json"}) writeBytes(store() / name, std::string("[{\"id\":"));
    launch();
    auto shown = [&] {
        std::map<std::string, std::size_t> out;
        for (const auto& s : home->recents().recentSessions.get()) out[s.title] += s.fullScreenScreenshots.size();
        return out;
    };
    EXPECT_EQ(shown(), (std::map<std::string, std::size_t>{{"Deck", 2}, {"Pitch", 1}, {"Old review", 2}}));
    std::set<std::string> ids;
    for (const auto& s : home->recents().recentSessions.get())
        if (s.title != "Old review") {
            ids.insert(s.id.toString());
            for (const auto& shot : s.fullScreenScreenshots) ids.insert(shot.id.toString());
        }
    std::set<std::string> before;
    for (const Session* s : {&deck, &pitch}) {
        before.insert(s->id.toString());
        for (const auto& shot : s->fullScreenScreenshots) before.insert(shot.id.toString());
    }
    EXPECT_EQ(ids, before) << "not the list's own ids";
    for (const auto& s : home->recents().recentSessions.get())
        if (s.title == "Old review") {
            EXPECT_EQ(s.fullScreenScreenshots[0].fileURL->filename(), "Old review \u2013 Screenshot 1.png");
        }

    // The save that follows writes them; the damaged list is kept aside. Another launch finds the
    // same three, once each.
    home->recents().saveRecentSessions();
    RecentsModel::waitForRecentSessionsWrites();
    EXPECT_EQ(listed("sessions.json").size(), 3u + 5u);
    launch();
    EXPECT_EQ(shown(), (std::map<std::string, std::size_t>{{"Deck", 2}, {"Pitch", 1}, {"Old review", 2}}));
}

// "sessions.json" damaged while its backup still reads: the backup's entries are kept as they are,
// and only the session it lacks comes back from its folder.
TEST_F(RecentsLaunchTest, ALostListKeepsWhatItsBackupHoldsAndMakesAgainOnlyWhatItLacks) {
    launch();
    Session deck = sessionWithShots("Deck", 2);
    home->recents().recentSessions = {deck};
    home->recents().saveRecentSessions();
    RecentsModel::waitForRecentSessionsWrites();
    const std::string deckAlone = readText(store() / "sessions.json");
    Session later = sessionWithShots("Later", 1);
    home->recents().recentSessions = {later, deck};
    home->recents().saveRecentSessions();
    RecentsModel::waitForRecentSessionsWrites();

    // The backup is older than Later.
    writeBytes(store() / "sessions.previous.json", deckAlone);
    ASSERT_EQ(listed("sessions.previous.json").size(), 3u);
    writeBytes(store() / "sessions.json", std::string("\0\0\0"));
    launch();
    std::map<std::string, std::size_t> shown;
    for (const auto& s : home->recents().recentSessions.get()) shown[s.title] = s.fullScreenScreenshots.size();
    EXPECT_EQ(shown, (std::map<std::string, std::size_t>{{"Deck", 2}, {"Later", 1}}));
    ASSERT_EQ(home->recents().recentSessions.get().size(), 2u);
    EXPECT_EQ(home->recents().recentSessions.get()[0].id, later.id) << "newest first";

    // Without a damaged list, a folder no record names is listed only from the screenshots its
    // listing names: a session deleted from the list, whose screenshot went to the Trash while a
    // window capture stays in its folder, is not.
    home->recents().saveRecentSessions();
    RecentsModel::waitForRecentSessionsWrites();
    home->recents().recentSessions = {deck};
    home->recents().saveRecentSessions();
    RecentsModel::waitForRecentSessionsWrites();
    fs::remove(*later.fullScreenScreenshots[0].fileURL);
    writeBytes(*later.shotsFolderURL / "Later \u2013 Screenshot 2.png", smallPNG());
    launch();
    ASSERT_EQ(home->recents().recentSessions.get().size(), 1u);
    EXPECT_EQ(home->recents().recentSessions.get()[0].id, deck.id);
}

// A session folder away from a shots folder that is there (moved for a moment, a share that comes
// late) keeps its session in the list, unshown, until it is back; once the session is past the
// retention period (the purge takes such folders) it goes. A folder that is there without its
// screenshot drops the session.
TEST_F(RecentsLaunchTest, ASessionWhoseFolderIsAwayStaysListedUntilItIsBackOrExpired) {
    launch();
    Session away = sessionWithShots("Away", 2);
    Session purged = sessionWithShots("Purged", 1);
    purged.date -= 40 * 86400.0;
    Session emptied = sessionWithShots("Emptied", 1);
    home->recents().recentSessions = {sessionWithShots("Kept", 1), away, emptied, purged};
    RecentsModel::waitForRecentSessionsWrites();
    const fs::path elsewhere = testHome() / "Away for now";
    fs::rename(*away.shotsFolderURL, elsewhere);
    fs::remove_all(*purged.shotsFolderURL);
    fs::remove(*emptied.fullScreenScreenshots[0].fileURL);
    writeBytes(*emptied.shotsFolderURL / "notes.txt", std::string("not a screenshot"));

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("launch " + std::to_string(i + 1) + " with the folder away");
        launch();
        ASSERT_EQ(home->recents().recentSessions.get().size(), 1u);
        EXPECT_EQ(home->recents().recentSessions.get()[0].title, "Kept");
        home->recents().saveRecentSessions();
        RecentsModel::waitForRecentSessionsWrites();
        EXPECT_TRUE(listed("sessions.json").count(away.id.toString())) << readText(store() / "sessions.json");
        EXPECT_FALSE(listed("sessions.json").count(purged.id.toString())) << readText(store() / "sessions.json");
        EXPECT_FALSE(listed("sessions.json").count(emptied.id.toString())) << readText(store() / "sessions.json");
    }

    fs::rename(elsewhere, *away.shotsFolderURL);
    launch();
    std::map<std::string, std::size_t> shown;
    for (const auto& s : home->recents().recentSessions.get()) shown[s.title] = s.fullScreenScreenshots.size();
    EXPECT_EQ(shown, (std::map<std::string, std::size_t>{{"Kept", 1}, {"Away", 2}}));
}

// A session folder of the account whose listed screenshots are there but which the list does not
// name (an earlier version dropped it while the folder was away) is listed again at launch, as the
// session its listing names; one on its way to the Trash is not.
TEST_F(RecentsLaunchTest, AnUnlistedSessionFolderWithItsListedScreenshotsIsAdopted) {
    launch();
    Session orphan = sessionWithShots("Orphan", 2);
    Session deleting = sessionWithShots("Deleting", 1);
    home->recents().recentSessions = {orphan, deleting};
    RecentsModel::waitForRecentSessionsWrites();
    home->recents().recentSessions = std::vector<Session>{};
    RecentsModel::waitForRecentSessionsWrites();
    ASSERT_TRUE(listed("sessions.json").empty());
    PendingDeletionEntry entry{Uuid::generate(), kHomeAccount, deleting.id, std::nullopt, {}};
    entry.items.push_back(*PendingDeletionEntry::itemAt(*deleting.shotsFolderURL, true));
    ASSERT_TRUE(PendingDeletionJournal(store()).write({entry}));
    // The Trash refuses it: the deletion stays pending.
    launch([&] {
        home->recents().deletionCalls.deleteSessionFolder = [](const std::optional<fs::path>&) { return false; };
    });
    const auto& sessions = home->recents().recentSessions.get();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].id, orphan.id);
    EXPECT_EQ(sessions[0].title, "Orphan");
    ASSERT_EQ(sessions[0].fullScreenScreenshots.size(), 2u);
    EXPECT_EQ(sessions[0].fullScreenScreenshots[0].id, orphan.fullScreenScreenshots[0].id);
    EXPECT_EQ(sessions[0].fullScreenScreenshots[1].fileURL, orphan.fullScreenScreenshots[1].fileURL);
    RecentsModel::waitForRecentSessionsWrites();
    EXPECT_TRUE(listed("sessions.json").count(orphan.id.toString())) << readText(store() / "sessions.json");
    launch();
    EXPECT_EQ(home->recents().recentSessions.get().size(), 1u) << "adopted once";
}

TEST_F(RecentsLaunchTest, ScreenshotsWrittenButNeverSavedAreListedAndDeletedOnesStayDeleted) {
    launch();
    signIn();
    Session saved = sessionWithShots("Deck", 1);
    home->recents().recentSessions = {saved};
    RecentsModel::waitForRecentSessionsWrites();

    // The writer files a screenshot of the saved session and the first one of a new session; the
    // process ends before the list is saved again.
    auto file = [&](const Session& session, bool fullScreen) {
        ShotWriteRequest request;
        request.image = Image::filled(6, 4, 0xFF123456);
        request.folder = session.shotsFolderURL.value_or(fs::path());
        request.ownerAccountID = kHomeAccount;
        request.sessionTitle = session.title;
        request.sessionID = session.id;
        const Uuid id = Uuid::generate();
        if (fullScreen) {
            Session record = session;
            record.fullScreenScreenshots.clear();
            request.listing = ShotWriteRequest::Listing{
                RecentSessionsStore::encodeRecord(RecentSessionsStore::savedRecord(record, kHomeAccount)), id,
                secondsNow() - RecentSessionsStore::referenceDateOffset};
        }
        auto outcome = writeShot(request);
        EXPECT_TRUE(outcome.file);
        return std::make_pair(id, outcome.file.value_or(fs::path()));
    };
    const auto [addedID, added] = file(saved, true);
    Session fresh = sessionWithShots("Fresh", 0);
    fresh.date = secondsNow();
    const auto [freshID, freshFile] = file(fresh, true);
    const auto [selectionID, selection] = file(fresh, false);

    launch();
    const auto& sessions = home->recents().recentSessions.get();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].id, fresh.id) << "the new session, newest first";
    EXPECT_EQ(sessions[0].title, "Fresh");
    ASSERT_EQ(sessions[0].fullScreenScreenshots.size(), 1u) << "a selection stays in its folder only";
    EXPECT_EQ(sessions[0].fullScreenScreenshots[0].id, freshID);
    EXPECT_EQ(sessions[0].fullScreenScreenshots[0].fileURL, freshFile);
    ASSERT_EQ(sessions[1].fullScreenScreenshots.size(), 2u);
    EXPECT_EQ(sessions[1].fullScreenScreenshots[1].id, addedID);
    EXPECT_TRUE(fs::exists(selection));
    // Once saved, the list needs no journal.
    EXPECT_FALSE(fs::exists(*fresh.shotsFolderURL / std::string(SessionJournal::fileName)));

    // Deleted from the list: a screenshot whose file is still on disk is not listed again from the
    // journal, nor a session whose listed screenshot went to the Trash (its selection stays).
    auto list = home->recents().recentSessions.get();
    list[1].fullScreenScreenshots.pop_back();
    list.erase(list.begin());
    home->recents().recentSessions = list;
    RecentsModel::waitForRecentSessionsWrites();
    fs::remove(freshFile);
    launch();
    ASSERT_EQ(home->recents().recentSessions.get().size(), 1u);
    EXPECT_EQ(shownScreenshots(), 1u);
}

// The store is read on its worker: the load returns at once, however long the disk takes. A
// session that comes meanwhile (a first screenshot) stays on top, and nothing is saved before the
// stored sessions have landed, so none of them is lost from the list.
TEST_F(RecentsLaunchTest, TheLoadReadsOffTheMainThreadAndKeepsWhatCameMeanwhile) {
    launch();
    Session stored = sessionWithShots("Stored", 2);
    home->recents().recentSessions = {stored};
    RecentsModel::waitForRecentSessionsWrites();

    makeHome();
    home->recents().recentsStore = {};
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    // The disk holds the worker.
    RecentsModel::runAfterRecentSessionsWrites([&] {
        std::unique_lock held(lock);
        released.wait(held, [&] { return release; });
    });
    home->recents().loadRecentSessions();
    EXPECT_TRUE(home->recents().isLoadingRecentSessions());
    EXPECT_TRUE(home->recents().recentSessions.get().empty());
    Session fresh = sessionWithShots("Fresh", 1);
    home->recents().recentSessions = {fresh};
    home->recents().saveRecentSessions();
    {
        std::lock_guard held(lock);
        release = true;
    }
    released.notify_all();
    home->recents().finishLoadingRecentSessions();
    EXPECT_FALSE(home->recents().isLoadingRecentSessions());
    const auto& sessions = home->recents().recentSessions.get();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].id, fresh.id);
    EXPECT_EQ(sessions[1].id, stored.id);
    RecentsModel::waitForRecentSessionsWrites();
    EXPECT_EQ(listed("sessions.json").size(), 2u + 3u) << readText(store() / "sessions.json");
}

TEST_F(RecentsLaunchTest, HalfWrittenFilesOfAnEndedProcessAreRecoveredOrRemoved) {
    launch();
    signIn();
    Session session = sessionWithShots("Deck", 1);
    home->recents().recentSessions = {session};
    RecentsModel::waitForRecentSessionsWrites();
    const fs::path folder = *session.shotsFolderURL;
    const std::string ended = std::to_string(endedProcess());
    const auto png = smallPNG(7, 5);
    const std::string name2 = "Deck \u2013 Screenshot 2.png";

    // A full-screen screenshot written to its end, journaled, killed before its rename.
    const Uuid journaled = Uuid::generate();
    Session record = session;
    record.fullScreenScreenshots.clear();
    ASSERT_TRUE(SessionJournal::record(folder, RecentSessionsStore::encodeRecord(RecentSessionsStore::savedRecord(record, kHomeAccount)),
                                       {journaled, name2, secondsNow() - RecentSessionsStore::referenceDateOffset,
                                        png.size()}));
    writeBytes(folder / ("." + name2 + ".tmp-" + ended + "-0a1b2c3d"), png);
    // A complete one whose name another file took meanwhile: it gets the next number.
    writeBytes(folder / (".Deck \u2013 Screenshot 1.png.tmp-" + ended + "-11111111"), png);
    // A screenshot cut short, and an owner marker's write.
    writeBytes(folder / (".Deck \u2013 Screenshot 9.png.tmp-" + ended + "-22222222"),
               std::vector<std::uint8_t>(png.begin(), png.end() - 20));
    writeBytes(folder / ("..velra-owner.tmp-" + ended + "-33333333"), std::string("5F1C"));
    // A write still running in a live process is left to it.
    const std::string live = ".Deck \u2013 Screenshot 4.png.tmp-" + std::to_string(::getppid()) + "-44444444";
    writeBytes(folder / live, png);

    launch();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The listing names what the list saved of the folder.
    EXPECT_EQ(names, (std::vector<std::string>{live, ".velra-listed", ".velra-owner", "Deck \u2013 Screenshot 1.png",
                                               name2, "Deck \u2013 Screenshot 3.png"}));
    EXPECT_EQ(readText(folder / name2), std::string(png.begin(), png.end()));
    EXPECT_EQ(readText(folder / "Deck \u2013 Screenshot 3.png"), std::string(png.begin(), png.end()));
    // The journaled one is a full-screen screenshot of the session again; the other stays a file.
    ASSERT_EQ(home->recents().recentSessions.get().size(), 1u);
    const auto& shots = home->recents().recentSessions.get()[0].fullScreenScreenshots;
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[1].id, journaled);
    EXPECT_EQ(shots[1].fileURL, folder / name2);
}

TEST_F(RecentsLaunchTest, PreviewsOfSessionsGoneForGoodGoWithThem) {
    launch();
    signIn();
    Session kept = sessionWithShots("Kept", 1), purged = sessionWithShots("Purged", 1), deleted = sessionWithShots("Deleted", 1);
    purged.date -= 40 * 86400.0;
    home->recents().recentSessions = {kept, purged, deleted};
    RecentsModel::waitForRecentSessionsWrites();
    for (const auto& s : {kept, purged, deleted})
        ASSERT_TRUE(fs::exists(store() / (s.id.toString() + ".png"))) << s.title;
    // One deleted (from the list, its folder to the Trash), one whose files the retention purge took.
    home->recents().recentSessions = {kept, purged};
    RecentsModel::waitForRecentSessionsWrites();
    fs::remove_all(*deleted.shotsFolderURL);
    fs::remove_all(*purged.shotsFolderURL);

    launch();
    ASSERT_EQ(home->recents().recentSessions.get().size(), 1u);
    EXPECT_TRUE(fs::exists(store() / (kept.id.toString() + ".png")));
    EXPECT_FALSE(fs::exists(store() / (purged.id.toString() + ".png")));
    EXPECT_FALSE(fs::exists(store() / (deleted.id.toString() + ".png")));
}

}  // namespace
}  // namespace velra::testing
