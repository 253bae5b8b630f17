// "Stop playing" stays in reach while the presentation runs: on a desktop with a window manager,
// with and without a compositing manager (under which the main window keeps room around itself for
// its shadow), the main window grows to the option page where it stood (moving up only as far as
// the screen's foot needs), and a presentation of 1200 × 750 (less on a low screen), centred on the
// screen, leaves the button below it uncovered. Pressed, it stops the presentation.
// The real executable as a returning user, by XTest; pictures go to test-artifacts/stop-playing-*/.
#include <gtest/gtest.h>

#include "core/UserDefaults.h"
#include "support/CompositingDesktop.h"
#include "support/PresentationRoad.h"

namespace velra::testing {
namespace {

using Compositor = CompositingDesktop::Compositor;

// The top-level window (a window manager's frame, or the window itself) that holds `w`.
Window topLevelOf(Display* dpy, Window w) {
    x11::ErrorTrap trap(dpy);
    const Window rootWindow = DefaultRootWindow(dpy);
    for (int depth = 0; w != None && depth < 8; ++depth) {
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return None;
        if (children) XFree(children);
        if (parent == rootWindow) return w;
        w = parent;
    }
    return None;
}

// The top-level window the pointer would meet at a root point.
Window topmostAt(Display* dpy, int x, int y) {
    int dx = 0, dy = 0;
    Window child = None;
    XTranslateCoordinates(dpy, DefaultRootWindow(dpy), DefaultRootWindow(dpy), x, y, &dx, &dy, &child);
    return child;
}

class StopPlayingDisplay : public ::testing::TestWithParam<Compositor> {};

TEST_P(StopPlayingDisplay, TheButtonBelowThePresentationIsUncoveredAndStopsIt) {
    const std::string name = CompositingDesktop::nameOf(GetParam());
    AppRoad road("stop-playing-" + name);
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    CompositingDesktop desktop(road.display(), GetParam());
    ASSERT_TRUE(desktop.ok()) << "needs openbox, and " << name << " (tools/packages.txt)";
    PresentationRoad page(road);
    const auto poster = testHome() / "Launch_Poster-v2.png";
    ASSERT_TRUE(writePoster(poster));
    setReturningUser();
    UserDefaults::standard().setBool("velra.suppressesPresentationTutorials", true);

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("1-home")) << "height " << road.main().height;
    const Geometry home = road.main();
    ASSERT_TRUE(page.chooseImageFile(poster, "2-chooser-path")) << "no option page; height " << road.main().height;
    road.waitForSettledHeight(10);
    // The window grew down from where it stood: its top did not move, but for what keeps it on a low
    // screen.
    Geometry w = road.main();
    const ScreenSize screen = testScreenSize();
    EXPECT_EQ(w.y, std::min(home.y, screen.height - w.height)) << "the option page moved the window";
    EXPECT_EQ(w.x, home.x);

    // The width cell, the width and Return: a presentation of 1200 × 750 (less on a low screen), which
    // leaves room below it.
    const int width = posterWidthAboveTheStartCapsule(), height = width * 5 / 8;
    road.input().moveTo(w.x + kWidthCellX, w.y + kWidthCellY);
    road.input().click();
    AppRoad::pause(0.4);
    road.input().keyChord({XK_Control_L, XK_a});
    road.input().typeText(std::to_string(width));
    road.input().keyChord({XK_Return});
    AppRoad::pause(0.6);

    ASSERT_GT(page.scrollToStart("3-option-page-foot"), 0) << "no Start button in view";
    page.pressStartButton();
    // Centred on the screen once its entrance (a rise of 12 points) is over.
    std::optional<Geometry> presented;
    ASSERT_TRUE(road.waitFor(
        [&] {
            auto window = windowTitled(road.display(), "Velra Presentation");
            if (window) presented = shownPartOf(road.display(), *window);
            return presented && presented->width == width && presented->height == height &&
                   std::abs(presented->y - (screen.height - height) / 2) <= 1;
        },
        30))
        << "no " << width << " × " << height << " presentation in the screen's middle";
    EXPECT_TRUE(road.waitForPixel(presented->x + 30, presented->y + height - 30, isPosterCorner, 20))
        << "no poster drawn";
    road.screen("4-presenting");

    // The capsule, 400 × 60 at the page's foot, below the presentation and the topmost window there.
    w = road.main();
    const int capsuleTop = w.y + page.startTop(), capsuleMiddle = capsuleTop + 30;
    EXPECT_GE(capsuleTop, presented->y + presented->height)
        << "the presentation covers \"Stop playing\": main window at " << w.y << ", presentation " << presented->y
        << "–" << presented->y + presented->height;
    const Window mainTop = topLevelOf(road.display(), w.window);
    for (int x : {w.x + 30, w.x + 210, w.x + 390})
        EXPECT_EQ(topmostAt(road.display(), x, capsuleMiddle), mainTop) << "at " << x << "," << capsuleMiddle;
    EXPECT_TRUE(road.waitFor([&] { return !page.readsStart("4a-stop-label").value_or(true); }, 5))
        << "the button does not read \"Stop playing\"";

    page.pressStartButton();
    EXPECT_TRUE(road.waitFor([&] { return !windowTitled(road.display(), "Velra Presentation"); }, 15))
        << "\"Stop playing\" left the presentation shown";
    EXPECT_TRUE(road.quit());
}

INSTANTIATE_TEST_SUITE_P(Desktops, StopPlayingDisplay,
                         ::testing::Values(Compositor::none, Compositor::xcompmgr, Compositor::picom),
                         [](const auto& info) { return std::string(CompositingDesktop::nameOf(info.param)); });

}  // namespace
}  // namespace velra::testing
