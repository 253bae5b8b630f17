// Velra's borderless windows on KWin 5.27 (the headless KDE desktop tools/run-tests starts,
// tools/headless-kde) with a window decoration theme loaded: KWin draws no title bar around them.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/UserDefaults.h"
#include "support/Pixels.h"
#include "support/TestEnvironment.h"
#include "support/KdeDesktop.h"
#include "support/VelraProcess.h"

namespace velra::testing {
namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// The whole screen as KWin composes it, as 32-bit pixels; empty when KWin gives none.
std::vector<std::uint32_t> screen(GDBusConnection* bus) {
    const ImageRef shot = kwinScreen(bus, kWidth, kHeight);
    if (!shot) return {};
    return std::vector<std::uint32_t>(shot->pixels(), shot->pixels() + std::size_t(kWidth) * kHeight);
}

bool light(std::uint32_t p) { return (p & 0xff) > 190 && ((p >> 8) & 0xff) > 190 && ((p >> 16) & 0xff) > 190; }
bool lit(std::uint32_t p) { return (p & 0xffffff) != 0; }

// Starts Velra on the KDE desktop, waits for its windows to hold still and gives how many of the
// pixels along the top edge of what it shows are light (a title bar is a light band there, Breeze's;
// Velra's own top edges are dark), and of how many.
void lightAlongTheTop(const std::vector<std::pair<std::string, std::string>>& environment, const char* log,
                      const std::function<bool(std::uint32_t)>& awaited, std::size_t& lightPixels, std::size_t& all) {
    const char* address = std::getenv("VELRA_TEST_KDE_BUS");
    const char* runtime = std::getenv("VELRA_TEST_KDE_RUNTIME_DIR");
    const char* display = std::getenv("VELRA_TEST_KDE_DISPLAY");
    ASSERT_TRUE(address && runtime && display) << "needs the headless KDE desktop tools/run-tests starts";
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
    ASSERT_TRUE(bus);

    LaunchOptions options = KdeDesktop::launchOptions();
    for (const auto& e : environment) options.environment.push_back(e);
    options.output = artifactsDir() / "kde" / log;
    std::filesystem::create_directories(options.output->parent_path());
    Child app = start(address, options);
    ASSERT_GT(app.pid, 0);

    // The windows have drawn and hold still (they fade in).
    std::vector<std::uint32_t> shot, previous;
    ASSERT_TRUE(waitUntil(
        [&] {
            previous = std::move(shot);
            shot = screen(bus);
            std::size_t litPixels = 0, seen = 0;
            for (auto p : shot) {
                litPixels += lit(p);
                seen += awaited(p);
            }
            return litPixels > 10000 && seen > 0 && shot == previous;
        },
        60))
        << "Velra's window never showed on KWin";

    // For a look at what KWin showed.
    codec::writePNG(*Image::fromPixels(kWidth, kHeight, std::vector<std::uint32_t>(shot)),
                    std::filesystem::path(*options.output).replace_extension(".png"));
    int top = kHeight, left = kWidth, right = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (lit(shot[std::size_t(y) * kWidth + x])) {
                top = std::min(top, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_LT(top, kHeight);
    lightPixels = all = 0;
    for (int y = top; y < std::min(top + 20, kHeight); ++y)
        for (int x = left; x <= right; ++x, ++all) lightPixels += light(shot[std::size_t(y) * kWidth + x]);

    ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
    EXPECT_TRUE(app.waitExit(60));
    g_object_unref(bus);
}

TEST(BorderlessKde, KWinDrawsNoTitleBarAroundTheSignInWindow) {
    std::size_t lightPixels = 0, all = 0;
    ASSERT_NO_FATAL_FAILURE(lightAlongTheTop({}, "sign-in.log", lit, lightPixels, all));
    EXPECT_LT(lightPixels * 20, all) << lightPixels << " of " << all << " pixels along the top edge are light";
}

// A returning user presenting a dark poster from launch: the presentation window and the main window.
TEST(BorderlessKde, KWinDrawsNoTitleBarAroundThePresentation) {
    setReturningUser();
    UserDefaults::standard().setBool("velra.suppressesPresentationTutorials", true);
    const auto poster = testHome() / "poster.png";
    ASSERT_TRUE(writePoster(poster));
    std::size_t lightPixels = 0, all = 0;
    ASSERT_NO_FATAL_FAILURE(
        lightAlongTheTop({{"VELRA_PRESENT_AT_LAUNCH", poster.string()}}, "presentation.log",
                         [](std::uint32_t p) { return isPosterCorner(p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff); },
                         lightPixels, all));
    EXPECT_LT(lightPixels * 20, all) << lightPixels << " of " << all << " pixels along the top edge are light";
}

}  // namespace
}  // namespace velra::testing
