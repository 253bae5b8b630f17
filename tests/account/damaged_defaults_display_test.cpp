// A returning user's defaults file cut short (a crash of the disk's writer, a full disk) still
// holds the account and the settings before the cut: the real executable starts signed in, on the
// home's window, with the damaged file set aside and the settings written back.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <nlohmann/json.hpp>

#include "core/Files.h"
#include "core/UserDefaults.h"
#include "support/VelraProcess.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

TEST(DamagedDefaultsDisplay, ATruncatedFileStartsSignedInWithTheSettingsThatStillRead) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "display tests need an X server (tools/run-tests starts one)";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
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
    auto g = waitForWindow(dpy, app.pid);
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
    XCloseDisplay(dpy);
}

}  // namespace
}  // namespace velra::testing
