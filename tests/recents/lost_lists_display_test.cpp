// The real executable, for a returning user whose two recents list files are both damaged: the
// sessions in the account's own folders under Pictures are listed again (and written to a list
// that reads), the folders of another account are not.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <set>

#include "core/Files.h"
#include "recents/RecentSessionsStore.h"
#include "recents/store_fixtures.h"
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

}  // namespace
}  // namespace velra::testing
