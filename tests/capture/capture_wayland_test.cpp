// The real executable as a native client of a Wayland desktop (headless sway with its portals):
// a returning user presents an image, Shift+Super+3 typed with wtype files the whole screen as a
// PNG in the session folder through the Screenshot portal, and Shift+Super+4 with a drag on
// Velra's own overlay files the selection. And what the permission-status mode answers there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/Image.h"
#include "core/UserDefaults.h"
#include "support/AppRoad.h"
#include "support/FakePortal.h"
#include "support/PresentationRoad.h"
#include "support/WaylandDesktop.h"
#include "support/WaylandPointer.h"

namespace velra::testing {

namespace {

namespace fs = std::filesystem;

// What `velra --velra-permission-status` prints on the desktop, with its session bus at `bus`.
std::optional<std::string> permissionStatus(const WaylandDesktop& desktop, const std::string& bus, bool wayland) {
    auto options = desktop.launchOptions({"--velra-permission-status"});
    if (!wayland) options.unset.push_back("WAYLAND_DISPLAY");
    if (!wayland) std::erase_if(options.environment, [](const auto& e) { return e.first == "WAYLAND_DISPLAY"; });
    gchar** envp = g_environ_setenv(g_get_environ(), "DBUS_SESSION_BUS_ADDRESS", bus.c_str(), TRUE);
    for (const auto& [name, value] : options.environment) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    for (const auto& name : options.unset) envp = g_environ_unsetenv(envp, name.c_str());
    gchar* argv[] = {const_cast<gchar*>(executable()), const_cast<gchar*>("--velra-permission-status"), nullptr};
    gchar* out = nullptr;
    gint status = -1;
    const bool ran =
        g_spawn_sync(nullptr, argv, envp, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr, &status, nullptr);
    g_strfreev(envp);
    std::optional<std::string> result;
    if (ran && g_spawn_check_wait_status(status, nullptr)) result = out ? out : "";
    g_free(out);
    return result;
}

// The poster (PresentationRoad's writePoster) at a point of its own, 1600 x 1000.
std::uint32_t posterAt(double x, double y) {
    const int px = std::clamp(static_cast<int>(x), 0, 1599), py = std::clamp(static_cast<int>(y), 0, 999);
    return 0xFF000000u | std::uint32_t(px * 255 / 1600) << 16 | std::uint32_t(py * 255 / 1000) << 8 | 160;
}
bool near(std::uint32_t a, std::uint32_t b, int tolerance = 10) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// The session folder's screenshots, by name.
std::vector<fs::path> screenshots() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(testHome() / "Pictures" / "My Velra Shots", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".png") out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(CaptureWayland, ThePermissionStatusOfAWaylandSession) {
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.ok()) << "needs the headless Wayland desktop tools/run-tests starts";
    // The desktop's Screenshot portal, and the chords heard in Velra's own windows.
    EXPECT_EQ(permissionStatus(desktop, desktop.busAddress(), true), R"({"screen":true,"input":true})");
    // A session bus without a portal: no screen, the chords still.
    FakePortal none({.ownsName = false});
    ASSERT_TRUE(none.ready());
    EXPECT_EQ(permissionStatus(desktop, none.address(), true), R"({"screen":false,"input":true})");
    // No compositor to reach and no X display: neither.
    EXPECT_EQ(permissionStatus(desktop, desktop.busAddress(), false), R"({"screen":false,"input":false})");
}

TEST(CaptureWayland, APresentedImageIsCapturedWholeAndAsASelection) {
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.ok()) << "needs the headless Wayland desktop tools/run-tests starts";
    setReturningUser();
    UserDefaults::standard().setBool("velra.suppressesPresentationTutorials", true);
    const fs::path poster = testHome() / "poster.png";
    ASSERT_TRUE(writePoster(poster));

    // A pointer and a keyboard that stay for the whole test: a client binds its pointer and keyboard
    // only once the seat has one, and would miss the first events of a device made just for them.
    WaylandPointer pointer(desktop.socketPath().c_str());
    ASSERT_TRUE(pointer.ok()) << "sway offers virtual pointers";
    Child keyboard = desktop.startTool({"wtype", "-s", "600000"});
    ASSERT_GT(keyboard.pid, 0);

    auto options = desktop.launchOptions();
    options.output = artifactsDir() / "wayland" / "velra.log";
    fs::create_directories(options.output->parent_path());
    Child app = start(desktop.busAddress(), options);
    ASSERT_GT(app.pid, 0);

    // The home at rest: 418 high with its three rows, as a native window of the compositor.
    std::optional<WaylandDesktop::View> main;
    ASSERT_TRUE(waitUntil(
        [&] {
            main = desktop.view(app.pid, "Velra");
            if (!main || main->height != 418) return false;
            auto home = desktop.picture(main->x, main->y, main->width, main->height, "1-home");
            return home && PresentationRoad::rowsShownBetween(*home, kFigmaRow.y, kFigmaRow.y + kFigmaRow.height);
        },
        60))
        << "the home did not come to rest: " << (main ? std::to_string(main->width) + "x" + std::to_string(main->height) : std::string("no window"));
    EXPECT_EQ(main->appId, "com.lomex.velra") << "a Wayland surface of its own, not an XWayland window";

    // "Select from your files": the chooser, the path typed, Return.
    pointer.moveTo(main->x + 210, main->y + kFileRow.y + 30);
    WaylandPointer::pause(0.2);
    pointer.click();
    ASSERT_TRUE(waitUntil([&] { return desktop.view(app.pid, "Choose an image").has_value(); }, 15));
    WaylandPointer::pause(1.0);
    desktop.run({"wtype", "-M", "ctrl", "l", "-m", "ctrl"});
    WaylandPointer::pause(0.4);
    desktop.run({"wtype", poster.string()});
    WaylandPointer::pause(0.3);
    desktop.run({"wtype", "-k", "Return"});
    ASSERT_TRUE(waitUntil(
        [&] {
            main = desktop.view(app.pid, "Velra");
            return !desktop.view(app.pid, "Choose an image") && main && main->height == 660;
        },
        20))
        << "the option page did not open";

    // Down to "Start playing" and press it.
    pointer.moveTo(main->x + 210, main->y + 400);
    WaylandPointer::pause(0.2);
    pointer.scroll(25);
    int startTop = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            auto page = desktop.picture(main->x, main->y, main->width, main->height, "2-options");
            startTop = page ? whiteRunTop(*page, 30) : -1;
            return startTop > 0;
        },
        10));
    WaylandPointer::pause(0.6);
    pointer.moveTo(main->x + 210, main->y + startTop + 30);
    WaylandPointer::pause(0.2);
    pointer.click();

    // The presentation: the poster at 1440 points wide inside the window's shadow margin, with the
    // keyboard focus.
    std::optional<WaylandDesktop::View> shown;
    ASSERT_TRUE(waitUntil(
        [&] {
            shown = desktop.view(app.pid, "Velra Presentation");
            return shown && shown->focused;
        },
        20))
        << "no presentation window";
    const int margin = (shown->width - 1440) / 2;
    const int left = shown->x + margin, top = shown->y + margin;
    const double posterScale = 1600.0 / 1440;
    ASSERT_TRUE(waitUntil(
        [&] {
            auto content = desktop.picture(left, top, 1440, 900, "3-presented");
            return content && near(content->pixelAt(720, 450), posterAt(720 * posterScale, 450 * posterScale));
        },
        15))
        << "the poster is not shown";

    // Shift+Super+3, typed as a person types it: the whole screen lands in the session folder.
    desktop.run({"wtype", "-M", "shift", "-M", "logo", "3", "-m", "logo", "-m", "shift"});
    ASSERT_TRUE(waitUntil([&] { return screenshots().size() == 1; }, 15)) << "no screenshot was filed";
    const auto files = screenshots();
    EXPECT_EQ(files[0].filename(), "poster \u2013 Screenshot 1.png");
    auto whole = codec::decodeFile(files[0]);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->pixelWidth(), 1920);
    EXPECT_EQ(whole->pixelHeight(), 1080);
    for (auto [x, y] : {std::pair{100, 100}, {1300, 120}, {200, 800}, {720, 450}})
        EXPECT_TRUE(near(whole->pixelAt(left + x, top + y), posterAt(x * posterScale, y * posterScale)))
            << "the presented poster at " << x << "," << y;
    EXPECT_FALSE(fs::exists("/tmp/out.png")) << "the portal's file is removed";

    // Shift+Super+4: Velra's overlay over the frozen screen takes the drag; the selection is filed.
    desktop.run({"wtype", "-M", "shift", "-M", "logo", "4", "-m", "logo", "-m", "shift"});
    std::optional<WaylandDesktop::View> overlay;
    ASSERT_TRUE(waitUntil(
        [&] {
            overlay = desktop.view(app.pid, "Velra capture");
            return overlay && overlay->fullscreen;
        },
        15))
        << "no selection overlay";
    WaylandPointer::pause(0.5);
    desktop.picture(0, 0, 1920, 1080, "4-overlay");
    pointer.drag(left + 100, top + 150, left + 600, top + 550);
    ASSERT_TRUE(waitUntil([&] { return screenshots().size() == 2; }, 15)) << "no selection was filed";
    auto selection = codec::decodeFile(screenshots()[1]);
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->pixelWidth(), 500);
    EXPECT_EQ(selection->pixelHeight(), 400);
    for (auto [x, y] : {std::pair{0, 0}, {499, 0}, {0, 399}, {250, 200}})
        EXPECT_TRUE(near(selection->pixelAt(x, y), posterAt((100 + x) * posterScale, (150 + y) * posterScale)))
            << "the selection at " << x << "," << y << ", undimmed";
    EXPECT_TRUE(waitUntil([&] { return !desktop.view(app.pid, "Velra capture"); }, 5)) << "the overlay closed";
    EXPECT_TRUE(waitUntil(
        [&] {
            auto v = desktop.view(app.pid, "Velra Presentation");
            return v && v->focused;
        },
        5))
        << "the presentation has the keyboard again";
}

}  // namespace velra::testing
