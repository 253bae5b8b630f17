// Windows of the real executable destroyed by another program (XDestroyWindow on their X ids, as
// `xdotool windowclose` does), one launch as a returning user with a recent session: the offscreen
// render windows and the toolkit's hidden window, the presentation window (the presentation stops as Ctrl+Q stops it), the viewer
// window (the viewer closes and opens again), and at last the main window (the application ends
// as when its window closes: status 0). Nothing aborts, no X error ends the process, and the toolkit
// complains of nothing. Pictures and the output go to test-artifacts/window-loss/.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "support/PresentationRoad.h"
#include "support/StoredSession.h"
#include "support/ToolkitComplaints.h"
#include "support/ViewerAppRoad.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::Geometry;

// The X windows of process `pid` on the display, mapped or not.
std::vector<Window> windowsOf(Display* dpy, pid_t pid) {
    x11::ErrorTrap trap(dpy);
    std::vector<Window> found;
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        Atom type;
        int format;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                Success &&
            data && n == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid))
            found.push_back(children[i]);
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

void destroyWindow(Display* dpy, Window w) {
    XDestroyWindow(dpy, w);
    XSync(dpy, False);
}

TEST(WindowLossDisplay, WindowsDestroyedByAnotherProgramCloseAsTheirOwnCloseDoes) {
    AppRoad road("window-loss");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    testing::PresentationRoad page(road);
    testing::ViewerAppRoad viewer(road);
    testing::setReturningUser();
    testing::storeRecentSession(testing::kReturningAccountID, "Checkout flow", 1,
                                RecentSessionKind::image, 1920, 1080);
    const auto poster = testing::testHome() / "Launch_Poster-v2.png";
    ASSERT_TRUE(testing::writePoster(poster));

    ASSERT_TRUE(road.launch()) << "no window appeared";
    Display* dpy = road.display();
    const pid_t pid = road.pid();
    ASSERT_TRUE(page.waitForHomeRows("1-home", testing::kHomeWithOneRecentHeight)) << "height " << road.main().height;

    // Every window but the main one: the offscreen render windows and the toolkit's hidden one.
    // The application goes on.
    auto others = windowsOf(dpy, pid);
    std::erase(others, road.main().window);
    EXPECT_GE(others.size(), 2u) << "no offscreen window to destroy";
    for (Window w : others) destroyWindow(dpy, w);
    AppRoad::pause(1.0);
    ASSERT_TRUE(road.running()) << "ended when its offscreen windows were destroyed";

    // The presentation window: the presentation stops, the main window reads "Start playing".
    ASSERT_TRUE(page.chooseImageFile(poster, "")) << "no option page; height " << road.main().height;
    AppRoad::pause(0.8);
    ASSERT_GT(page.scrollToStart("2-option-page-foot"), 0) << "no Start button in view";
    page.pressStartButton();
    std::optional<Geometry> presented;
    ASSERT_TRUE(road.waitFor([&] { return (presented = road.windowSized(1440, 900)).has_value(); }, 20))
        << "no presentation window";
    AppRoad::pause(0.8);
    destroyWindow(dpy, presented->window);
    EXPECT_TRUE(road.waitFor([&] { return !road.windowSized(1440, 900); }, 10));
    ASSERT_TRUE(road.running()) << "ended when its presentation window was destroyed";
    EXPECT_TRUE(road.waitFor([&] { return page.readsStart("3-capsule") == std::optional<bool>(true); }, 10))
        << "the presentation did not stop";

    // The viewer window: the viewer closes, and opens again in a new window.
    page.closeCard(testing::kImageCardCloseY);
    road.waitForSettledHeight(15);
    road.picture("4-home-again");
    auto quickLook = viewer.openQuickLookFromHome();
    ASSERT_TRUE(quickLook) << "no viewer; main window " << road.main().height << " high";
    destroyWindow(dpy, quickLook->window);
    EXPECT_TRUE(viewer.viewerGone());
    ASSERT_TRUE(road.running()) << "ended when its viewer window was destroyed";
    auto again = viewer.openQuickLookFromDetail();
    ASSERT_TRUE(again) << "the viewer did not open again";
    EXPECT_NE(again->window, quickLook->window);
    road.pictureOf({again->x, again->y, again->width, again->height}, "5-viewer-again");

    // The main window: the application ends as its close ends it.
    destroyWindow(dpy, road.main().window);
    ASSERT_TRUE(road.waitExit(15)) << "still running without its main window";
    EXPECT_TRUE(WIFEXITED(road.exitStatus()) && WEXITSTATUS(road.exitStatus()) == 0)
        << "status " << road.exitStatus();
    EXPECT_EQ(testing::toolkitComplaints(testing::fileContents(road.logFile().string())), "");
}

}  // namespace
}  // namespace velra
