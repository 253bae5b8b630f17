// A returning user's defaults file damaged: the real executable starts signed in from the last
// good copy beside it, on the home's window, with the damaged file set aside, the settings written
// back and the user told once. Without a copy, a file cut short still holds the account and the
// settings before the cut.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>

#include "core/Files.h"
#include "core/UserDefaults.h"
#include "support/VelraProcess.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

struct DamagedDefaultsDisplay : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(dpy, nullptr) << "display tests need an X server (tools/run-tests starts one)";
        ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    }
    ~DamagedDefaultsDisplay() override {
        if (dpy) XCloseDisplay(dpy);
    }
    Display* dpy = XOpenDisplay(nullptr);
    PrivateBus bus;
};

TEST_F(DamagedDefaultsDisplay, ATruncatedFileStartsSignedInWithTheSettingsThatStillRead) {
    // This process's store first, so that it never reads (and sets aside) the file made below.
    UserDefaults::standard();

    const fs::path file = files::configHome() / "velra" / "defaults.json";
    fs::create_directories(file.parent_path());
    const std::string whole = std::string("{\n  \"velra.didEnterHome\": true,\n  \"velra.activeAccountID\": \"") +
                              kReturningAccountID +
                              "\",\n  \"velra.homeUserName\": \"Ada Lovelace\",\n"
                              "  \"velra.permissionSetupCompleted\": true,\n  \"velra.recentRetentionDays\": 10\n}\n";
    const std::string cut = whole.substr(0, whole.find("10\n"));
    ASSERT_TRUE(files::writeAtomically(file, std::string_view(cut), 0600));

    Child app = start(bus.address);
    auto g = waitForWindow(dpy, app.pid, 60, "Velra");
    ASSERT_TRUE(g) << "no window appeared";
    // 232 is a first run's window: the settings were lost.
    EXPECT_EQ(g->height, 260) << "started as a new user";

    // The settings are in the file again (before any change), the damaged file beside it.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(file); }, 30)) << "no defaults file written back";
    sendClose(dpy, g->window);
    EXPECT_TRUE(app.waitExit(30));
    const auto stored = nlohmann::json::parse(files::readText(file).value_or("{}"), nullptr, false);
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored.value("velra.activeAccountID", ""), kReturningAccountID);
    EXPECT_EQ(stored.value("velra.homeUserName", ""), "Ada Lovelace");
    EXPECT_FALSE(stored.contains("velra.recentRetentionDays"));  // cut off before its value
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().rfind("defaults.corrupt-", 0) == 0) {
            ++aside;
            EXPECT_EQ(files::readText(entry.path()), cut);
        }
    EXPECT_EQ(aside, 1);
}

// However the file is damaged, the last good copy written with it keeps the account signed in;
// the user is told once, at that launch only.
TEST_F(DamagedDefaultsDisplay, ADamagedFileStartsSignedInFromItsLastGoodCopyAndTellsTheUserOnce) {
    // This process's store first, so that it never reads (and sets aside) the files made below.
    UserDefaults::standard();

    const fs::path file = files::configHome() / "velra" / "defaults.json";
    const std::string good = std::string("{\n  \"velra.didEnterHome\": true,\n  \"velra.activeAccountID\": \"") +
                             kReturningAccountID + "\",\n  \"velra.homeUserName\": \"Ada Lovelace\",\n"
                             "  \"velra.permissionSetupCompleted\": true\n}\n";
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"NUL bytes", [&] { ASSERT_TRUE(files::writeAtomically(file, std::string(4096, '\0'), 0600)); }},
        {"200 MB of garbage",
         [&] {
             std::ofstream(file) << "\x8f\x01 not settings";
             fs::resize_file(file, std::uintmax_t(200) << 20);
         }},
        {"an array 200,000 deep",
         [&] { ASSERT_TRUE(files::writeAtomically(file, std::string(200000, '[') + std::string(200000, ']'), 0600)); }},
        {"a folder in its place", [&] { fs::create_directories(file / "in the way"); }},
        {"truncated", [&] { ASSERT_TRUE(files::writeAtomically(file, good.substr(0, good.find("Ada")), 0600)); }},
    };
    const std::string notice = "Velra\u2019s settings file was damaged";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(files::writeAtomically(UserDefaults::backupFile(file), good, 0600));
        c.damage();

        Child app = start(bus.address);
        auto g = waitForWindow(dpy, app.pid, 60, "Velra");
        ASSERT_TRUE(g) << "no window appeared";
        EXPECT_EQ(g->height, 260) << "started as a new user";
        EXPECT_TRUE(waitUntil([&] { return findWindowTitled(dpy, app.pid, notice).has_value(); }, 30))
            << "the user was not told";
        sendClose(dpy, g->window);
        EXPECT_TRUE(app.waitExit(30));
        const auto stored = nlohmann::json::parse(files::readText(file).value_or("{}"), nullptr, false);
        ASSERT_TRUE(stored.is_object());
        EXPECT_EQ(stored.value("velra.activeAccountID", ""), kReturningAccountID);
        EXPECT_EQ(stored.value("velra.homeUserName", ""), "Ada Lovelace");
    }
    // The next launch finds the file whole: nothing to tell.
    Child again = start(bus.address);
    auto h = waitForWindow(dpy, again.pid, 60, "Velra");
    ASSERT_TRUE(h) << "no window appeared";
    EXPECT_EQ(h->height, 260);
    EXPECT_FALSE(findWindowTitled(dpy, again.pid, notice)) << "told again";
    sendClose(dpy, h->window);
    EXPECT_TRUE(again.waitExit(30));
}

}  // namespace
}  // namespace velra::testing
