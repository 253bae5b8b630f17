// Ctrl+Q in the viewer window of the real executable quits Velra, as it does in the main window:
// the viewer is one of its windows, and the key that quits a Linux program does so from any of
// them. Pictures and the output go to test-artifacts/viewer-quit-key/.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/wait.h>

#include "support/PresentationRoad.h"
#include "support/StoredSession.h"
#include "support/ViewerAppRoad.h"

namespace velra {
namespace {

using testing::AppRoad;

TEST(ViewerQuitKeyDisplay, CtrlQInTheViewerQuitsVelra) {
    AppRoad road("viewer-quit-key");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    testing::PresentationRoad page(road);
    testing::ViewerAppRoad viewer(road);
    testing::setReturningUser();
    testing::storeRecentSession(testing::kReturningAccountID, "Checkout flow", 1, RecentSessionKind::image, 1920, 1080);

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("1-home", testing::kHomeWithOneRecentHeight)) << "height " << road.main().height;
    auto quickLook = viewer.openQuickLookFromHome();
    ASSERT_TRUE(quickLook) << "the viewer did not open";

    // The keyboard in the viewer: a click on its header band, clear of its buttons.
    viewer.clickAt(*quickLook, quickLook->width / 2, 80);
    AppRoad::pause(0.5);
    road.input().keyChord({XK_Control_L, XK_q});
    EXPECT_TRUE(road.exitsCleanly(20)) << "still running after Ctrl+Q in the viewer";
    if (road.running()) road.screen("2-still-running");
}

}  // namespace
}  // namespace velra
