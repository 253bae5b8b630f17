// On a Wayland desktop every window of Velra carries the application id of its desktop entry, so
// the desktop shows one Velra (its dock, its window switcher) and the portals can name it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/UserDefaults.h"
#include "support/Pixels.h"
#include "support/WaylandDesktop.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

// A returning user presenting from launch: the main window and the presentation window.
TEST(AppIdWayland, TheMainAndThePresentationWindowCarryOneApplicationId) {
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.ok()) << "needs the headless Wayland desktop tools/run-tests starts";
    setReturningUser();
    UserDefaults::standard().setBool("velra.suppressesPresentationTutorials", true);
    const fs::path poster = testHome() / "poster.png";
    ASSERT_TRUE(writePoster(poster));

    auto options = desktop.launchOptions();
    options.environment.push_back({"VELRA_PRESENT_AT_LAUNCH", poster.string()});
    options.output = artifactsDir() / "wayland" / "app-id.log";
    fs::create_directories(options.output->parent_path());
    Child app = start(desktop.busAddress(), options);
    ASSERT_GT(app.pid, 0);

    std::vector<WaylandDesktop::View> views;
    ASSERT_TRUE(waitUntil(
        [&] {
            views.clear();
            for (const auto& v : desktop.views())
                if (v.pid == app.pid) views.push_back(v);
            return desktop.view(app.pid, "Velra Presentation").has_value();
        },
        60))
        << "the presentation did not show (" << views.size() << " windows)";
    for (const auto& v : views) {
        SCOPED_TRACE("window \"" + v.title + "\"");
        EXPECT_EQ(v.appId, "com.lomex.velra");
    }

    ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
    ASSERT_TRUE(app.waitExit(60));
    EXPECT_TRUE(WIFEXITED(app.status) && WEXITSTATUS(app.status) == 0) << "status " << app.status;
}

}  // namespace
}  // namespace velra::testing
