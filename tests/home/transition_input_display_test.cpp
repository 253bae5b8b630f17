// Clicks made while a page of the home moves, in the real executable as a returning user with one
// recent session: each is held until the move ends and then acts, rather than being dropped. The
// back pill clicked while the session detail opens closes the detail once it has opened; the back
// pill clicked while the profile page opens closes the page once it has opened. Each back click
// comes as soon as the pill shows, which is early in a move that runs on for about half a second
// of wall-clock time (the window still grows then). Pictures and the output go to
// test-artifacts/transition-input/.
#include <gtest/gtest.h>

#include "support/PresentationRoad.h"
#include "support/StoredSession.h"
#include "support/ToolkitComplaints.h"
#include "support/ViewerAppRoad.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::Geometry;

// The top bar's right end: the profile badge at rest, and the back pills of the detail and of the
// profile page (right-aligned there) once they show, also while they still slide in from the right.
constexpr int kTopRightX = 404, kTopRightY = 25;
constexpr int kDetailHeight = 616;

// Whether a back pill's label ("Home") shows left of the badge's place in `window`.
bool backPillShown(AppRoad& road, const Geometry& window) {
    auto label = road.pictureOf({window.x + 345, window.y + 17, 40, 16}, "");
    if (!label) return false;
    // Light grey text; the home's top there is a tinted gradient, the badge purple.
    int grey = 0;
    for (int y = 0; y < label->pixelHeight(); ++y)
        for (int x = 0; x < label->pixelWidth(); ++x) {
            const std::uint32_t p = label->pixelAt(x, y);
            grey += testing::brightness(p) > 110 && std::abs(int((p >> 16) & 0xFF) - int(p & 0xFF)) < 12 ? 1 : 0;
        }
    return grey >= 6;
}

// A click on the back pill as soon as it shows, while the page that brought it still opens.
void clickBackPillOnceShown(AppRoad& road, const Geometry& window) {
    // Seen in two pictures in a row: a frame of the pages crossing over is no pill.
    int seen = 0;
    EXPECT_TRUE(road.waitFor([&] { return (seen = backPillShown(road, window) ? seen + 1 : 0) >= 2; }, 10))
        << "no back pill";
    road.input().moveTo(window.x + kTopRightX, window.y + kTopRightY);
    AppRoad::pause(0.05);
    road.input().click();
}

TEST(TransitionInputDisplay, BackClickedWhileAPageOpensClosesItOnceItHasOpened) {
    AppRoad road("transition-input");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    testing::PresentationRoad page(road);
    testing::ViewerAppRoad viewer(road);
    testing::setReturningUser();
    testing::storeRecentSession(testing::kReturningAccountID, "Checkout flow", 1,
                                FreeHomeView::RecentSessionKind::image, 1920, 1080);

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("1-home", testing::kHomeWithOneRecentHeight)) << "height " << road.main().height;
    road.waitForSettledHeight(20, 0.6);
    const Geometry home = road.main();

    // The detail: its row, then at once its back pill while the detail still opens.
    viewer.clickAt(home, testing::kFirstRecentRowX, home.height - testing::kFirstRecentRowRise);
    clickBackPillOnceShown(road, home);
    road.picture("2-back-clicked");
    EXPECT_TRUE(road.waitFor([&] { return road.main().height == kDetailHeight; }, 10)) << "the detail did not open";
    road.picture("2-detail-opened");
    EXPECT_TRUE(road.waitFor([&] { return road.main().height == home.height; }, 10))
        << "the back click made during the open was lost: " << road.main().height << " high";
    road.waitForSettledHeight(10, 0.6);
    road.picture("3-detail-closed");
    EXPECT_EQ(road.main().height, home.height);

    // The profile: the badge, then the page's back pill while the page still opens.
    viewer.clickAt(home, kTopRightX, kTopRightY);
    clickBackPillOnceShown(road, home);
    road.picture("4-profile-opening");
    EXPECT_TRUE(road.waitFor([&] { return road.main().height != home.height; }, 10)) << "the profile did not open";
    EXPECT_TRUE(road.waitFor([&] { return road.main().height == home.height; }, 10))
        << "the back click made during the profile's open was lost: " << road.main().height << " high";
    road.waitForSettledHeight(10, 0.6);
    road.picture("5-profile-closed");
    EXPECT_EQ(road.main().height, home.height);

    EXPECT_TRUE(road.quit());
    EXPECT_EQ(testing::toolkitComplaints(testing::fileContents(road.logFile().string())), "");
}

}  // namespace
}  // namespace velra
