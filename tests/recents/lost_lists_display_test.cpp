// The real executable, for a returning user whose sessions' list misses folders under Pictures:
// with both list files damaged the sessions in the account's own folders are listed again (and
// written to a list that reads), the folders of another account are not; a session folder away
// while the list loads keeps its session listed until it is back; an unlisted folder of the
// account with its listed screenshots is adopted.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "core/Files.h"
#include "recents/RecentSessionsStore.h"
#include "recents/store_fixtures.h"
#include "support/StoredSession.h"
#include "support/VelraProcess.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

TEST(LostListsDisplay, BothListsDamagedTheSessionsComeBackFromTheirFolders) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "display tests need an X server (tools/run-tests starts one)";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    setReturningUser();

    const fs::path root = fs::path(std::getenv("XDG_PICTURES_DIR")) / "My Velra Shots";
    auto folder = [&](const std::string& name, const std::string& owner, int shots) {
        const fs::path f = root / name;
        fs::create_directories(f);
        writeBytes(f / ".velra-owner", owner);
        const std::string title = name.substr(0, name.find(" \u2014 "));
        for (int i = 1; i <= shots; ++i)
            writeBytes(f / (title + " \u2013 Screenshot " + std::to_string(i) + ".png"), smallPNG());
    };
    folder("Quarterly review \u2014 3 Mar 2025, 2.05 PM", kReturningAccountID, 2);
    folder("Roadmap \u2014 4 Mar 2025, 9.07 AM", kReturningAccountID, 1);
    folder("Theirs \u2014 4 Mar 2025, 9.10 AM", "0B1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A99", 1);
    const fs::path store = files::appDataDir() / "Accounts" / kReturningAccountID / "RecentSessions";
    fs::create_directories(store);
    writeBytes(store / "sessions.json", std::string("[{\"id\":\"5F1C"));
    writeBytes(store / "sessions.previous.json", std::string(64, '\0'));

    Child app = start(bus.address);
    auto g = waitForWindow(dpy, app.pid);
    ASSERT_TRUE(g) << "no window appeared";
    std::optional<std::vector<SavedRecentSession>> records;
    EXPECT_TRUE(waitUntil(
        [&] {
            records = RecentSessionsStore::decodeRecords(files::readText(store / "sessions.json").value_or(""));
            return records && records->size() == 2;
        },
        60))
        << files::readText(store / "sessions.json").value_or("(none)");
    sendClose(dpy, g->window);
    EXPECT_TRUE(app.waitExit(30));
    ASSERT_TRUE(records);
    std::set<std::string> titles;
    std::size_t screenshots = 0;
    for (const auto& r : *records) {
        titles.insert(r.title);
        screenshots += r.screenshots.size();
    }
    EXPECT_EQ(titles, (std::set<std::string>{"Quarterly review", "Roadmap"}));
    EXPECT_EQ(screenshots, 3u);
    XCloseDisplay(dpy);
}

// The sessions "sessions.json" lists with the number of screenshots each, by title.
std::map<std::string, std::size_t> listedSessions(const fs::path& store) {
    std::map<std::string, std::size_t> out;
    if (auto records = RecentSessionsStore::decodeRecords(files::readText(store / "sessions.json").value_or("")))
        for (const auto& r : *records) out[r.title] = r.screenshots.size();
    return out;
}

// Launches of a returning user, their output in `log`.
class ListedLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(dpy, nullptr) << "display tests need an X server (tools/run-tests starts one)";
        ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        log = artifactsDir() / "recents" / (name + ".log");
        fs::create_directories(log.parent_path());
        fs::remove(log);
        setReturningUser();
    }
    ~ListedLaunch() override {
        if (dpy) XCloseDisplay(dpy);
    }
    // Starts the executable, waits for its window and for `ready` (or a minute), closes it and
    // waits for the exit; whether all of that happened.
    bool run(const std::function<bool()>& ready = [] { return true; }) {
        LaunchOptions options;
        options.output = log;
        Child app = start(bus.address, options);
        auto g = waitForWindow(dpy, app.pid);
        if (!g) return false;
        const bool readied = waitUntil(ready, 60);
        sendClose(dpy, g->window);
        return app.waitExit(30) && WIFEXITED(app.status) && WEXITSTATUS(app.status) == 0 && readied;
    }
    int logCount(const std::string& needle) const {
        std::ifstream in(log);
        std::string line;
        int count = 0;
        while (std::getline(in, line)) count += line.find(needle) != std::string::npos;
        return count;
    }

    Display* dpy = XOpenDisplay(nullptr);
    PrivateBus bus;
    fs::path log;
    const fs::path store = files::appDataDir() / "Accounts" / kReturningAccountID / "RecentSessions";
};
using LostListsLaunch = ListedLaunch;

// The session's folder is renamed away before the launch (as a drive or share that comes late
// is away) and back once the launch has loaded the list; the list keeps the session all along,
// and the next launch shows it with every screenshot.
TEST_F(LostListsLaunch, ASessionFolderAwayWhileTheListLoadsIsListedWithEveryShotOnceItIsBack) {
    const StoredSession away = storeRecentSession(kReturningAccountID, "Roadmap", 3);
    ASSERT_EQ(listedSessions(store), (std::map<std::string, std::size_t>{{"Roadmap", 3}}));

    const fs::path elsewhere = testHome() / "Roadmap elsewhere";
    fs::rename(away.folder, elsewhere);
    ASSERT_TRUE(run([&] { return logCount("is not there now; kept unshown") >= 3; }))
        << "the launch did not load the list with the folder away";
    fs::rename(elsewhere, away.folder);
    EXPECT_EQ(listedSessions(store), (std::map<std::string, std::size_t>{{"Roadmap", 3}}));
    EXPECT_EQ(logCount("dropped"), 0);
    const int unshown = logCount("kept unshown");

    // The save that follows the load backs the list up: then the load is done.
    fs::remove(store / "sessions.previous.json");
    ASSERT_TRUE(run([&] { return fs::exists(store / "sessions.previous.json"); }));
    EXPECT_EQ(logCount("kept unshown"), unshown) << "the second launch did not show it";
    EXPECT_EQ(listedSessions(store), (std::map<std::string, std::size_t>{{"Roadmap", 3}}));
}

// A folder of the account with its owner mark and listed screenshots that the list does not name
// (an earlier version dropped it while it was away) is listed again at launch; one of another
// account beside it is not.
TEST_F(LostListsLaunch, AnUnlistedOwnerMarkedSessionFolderIsAdopted) {
    const StoredSession orphan = storeRecentSession(kReturningAccountID, "Orphan", 2);
    const StoredSession theirs = storeRecentSession(kOtherAccount, "Theirs", 1);
    writeBytes(theirs.folder / ".velra-owner", kOtherAccount);
    // Listed once, then dropped from the list, as an earlier version did: only the folder (with its
    // listing, written by the save that listed it) knows the session now.
    ASSERT_TRUE(fs::exists(orphan.folder / ".velra-listed"));
    writeBytes(store / "sessions.json", std::string("[]"));
    writeBytes(store / "sessions.previous.json", std::string("[]"));

    ASSERT_TRUE(run([&] { return logCount("was not in the list; listed again") > 0; }));
    EXPECT_EQ(listedSessions(store), (std::map<std::string, std::size_t>{{"Orphan", 2}}));
    EXPECT_EQ(logCount("was not in the list; listed again"), 1);
}

}  // namespace
}  // namespace velra::testing
