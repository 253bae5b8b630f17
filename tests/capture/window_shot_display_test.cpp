// Shift+Super+5 and a click on the presentation, in the real executable, on a desktop with a window
// manager, with and without a compositing manager: the PNG filed is the presented picture as the
// window shows it, its size the window's own, without the shadow's room a compositor gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/Image.h"
#include "core/PngEncoder.h"
#include "core/UserDefaults.h"
#include "platform/X11ErrorTrap.h"
#include "support/CompositingDesktop.h"
#include "support/ScreenPicture.h"
#include "support/ShotRounds.h"
#include "support/TestEnvironment.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;
using Compositor = CompositingDesktop::Compositor;

// The poster (1600 × 1000) fitted to the screen: 1440 × 900, in the middle of the presentation
// window (inside the shadow's room where a compositor draws one).
constexpr int kShownWidth = 1440, kShownHeight = 900;
constexpr double kShownScale = 0.9;

// Whether the crosshair of an armed capture is up: a window over the whole screen that takes the
// pointer and shows nothing. (Asking for the pointer would race the crosshair for it.)
bool crosshairShown(Display* dpy) {
    x11::ErrorTrap trap(dpy);
    Window root = DefaultRootWindow(dpy), parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return false;
    bool shown = false;
    for (unsigned i = 0; i < count && !shown; ++i) {
        XWindowAttributes a;
        shown = XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && a.c_class == InputOnly &&
                a.width >= testScreenSize().width && a.height >= testScreenSize().height;
    }
    if (children) XFree(children);
    return shown;
}

class WindowShotDisplay : public ::testing::TestWithParam<Compositor> {};

TEST_P(WindowShotDisplay, AClickOnThePresentationFilesThePresentedPictureAtTheWindowsSize) {
    const std::string name = CompositingDesktop::nameOf(GetParam());
    const std::string area = "window-shot-" + name;
    const fs::path folder = artifactsDir() / area;
    fs::create_directories(folder);
    const auto log = folder / "velra.log";
    fs::remove(log);
    ShotRounds rounds(testHome() / "Window_Poster.png", log);
    ASSERT_TRUE(rounds.ready()) << "needs Xvfb and dbus-daemon";
    // The poster alone, without the first run's instructions over it (clearing them for a shot is
    // the first-shot tests' part).
    UserDefaults::standard().setBool("velra.suppressesPresentationTutorials", true);
    CompositingDesktop desktop(rounds.display(), GetParam());
    ASSERT_TRUE(desktop.ok()) << "needs openbox, and " << name << " (tools/packages.txt)";
    ASSERT_TRUE(rounds.launchPresenting(60, {})) << "no presentation listening for chords";

    // The presentation in the screen's middle (its entrance, a rise, over), showing the poster.
    const ScreenSize screen = testScreenSize();
    const int left = (screen.width - kShownWidth) / 2, top = (screen.height - kShownHeight) / 2;
    const bool shown = waitUntil(
        [&] {
            auto window = windowTitled(rounds.display(), "Velra Presentation");
            if (!window) return false;
            const Geometry part = shownPartOf(rounds.display(), *window);
            if (part.x != left || part.y != top || part.width != kShownWidth || part.height != kShownHeight)
                return false;
            auto picture = captureScreen(left, top, kShownWidth, kShownHeight);
            return picture && posterDifference(*picture, 0, 0, kShownWidth, kShownHeight, kShownScale) < 16;
        },
        60);
    savedScreenPicture(0, 0, screen.width, screen.height, area, "presenting");
    ASSERT_TRUE(shown) << "the poster did not show";

    rounds.input().keyChord({XK_Shift_L, XK_Super_L, XK_5});
    ASSERT_TRUE(waitUntil([&] { return crosshairShown(rounds.display()); }, 20)) << "no crosshair for the window pick";
    rounds.input().moveTo(left + kShownWidth / 2, top + kShownHeight / 2);
    rounds.input().click();

    std::vector<fs::path> shots;
    ASSERT_TRUE(waitUntil([&] { return !(shots = ShotRounds::screenshotFiles()).empty(); }, 30)) << "no shot filed";
    std::string error;
    ImageRef shot = codec::decodeFile(shots.front(), &error);
    ASSERT_TRUE(shot) << error;
    codec::writePNG(*shot, folder / "filed-shot.png");

    // The window's own size: what it shows, not the room around it for a shadow.
    EXPECT_EQ(shot->pixelWidth(), kShownWidth);
    EXPECT_EQ(shot->pixelHeight(), kShownHeight);
    // The picture itself, away from the rounded corners.
    EXPECT_LT(posterDifference(*shot, 0, 0, shot->pixelWidth(), shot->pixelHeight(), kShownScale), 16)
        << "the shot is not the presented picture";

    const auto status = rounds.end(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowShotDisplay,
                         ::testing::Values(Compositor::none, Compositor::xcompmgr, Compositor::picom),
                         [](const auto& info) { return std::string(CompositingDesktop::nameOf(info.param)); });

}  // namespace
}  // namespace velra::testing
