// Clicks made while a page of the home moves, in the real executable as a returning user with one
// recent session: each is held until the move ends and then acts, rather than being dropped. The
// back pill clicked while the session detail opens closes the detail once it has opened; the back
// pill clicked while the profile page opens closes the page once it has opened. Each back click is
// pressed as soon as the pill shows, while it still slides in, and held while it moves on under
// the pointer. The source card's close clicked while the option page comes in closes the page once
// it stands. Pictures and the output go to test-artifacts/transition-input/.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "support/Pixels.h"
#include "support/PresentationRoad.h"
#include "support/StoredSession.h"
#include "support/ToolkitComplaints.h"
#include "support/ViewerAppRoad.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::Geometry;

// The profile badge at the top bar's right end; the back pills take its place, on the same line.
constexpr int kTopRightX = 404, kTopRightY = 25;
constexpr int kDetailHeight = 616;

// Where a back pill's label shows in `window` now: the columns of its light grey text over the
// pill's neutral grey glass, or nothing. The pages behind are tinted blue or near black there, and
// their own light text (the question) stands on that, so only the pill passes.
std::optional<std::pair<int, int>> backPillLabelSpan(AppRoad& road, const Geometry& window) {
    // The pill's height, 30 points from 10 down; its glass shows above and below the label.
    constexpr int kLeft = 300, kTop = 11, kHeight = 29;
    auto strip = road.pictureOf({window.x + kLeft, window.y + kTop, window.width - kLeft, kHeight}, "");
    if (!strip) return std::nullopt;
    int first = -1, last = -1, lit = 0, columns = 0;
    for (int x = 0; x < strip->pixelWidth(); ++x) {
        int text = 0, glass = 0;
        for (int y = 0; y < strip->pixelHeight(); ++y) {
            const std::uint32_t p = strip->pixelAt(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (std::max({r, g, b}) - std::min({r, g, b}) > 6) continue;
            const int level = testing::brightness(p);
            text += level >= 90 && level <= 200 ? 1 : 0;
            glass += level >= 36 && level <= 72 ? 1 : 0;
        }
        if (text == 0 || glass < 8) continue;
        lit += text;
        ++columns;
        if (first < 0) first = x;
        last = x;
    }
    if (lit < 30 || columns < 30) return std::nullopt;
    return std::pair{kLeft + first, kLeft + last};
}

// A click on the back pill as soon as it shows, while the page that brought it still opens and
// the pill still slides in from the right: pressed on the middle of its label, where the picture
// shows it (the screen can be a frame behind), and held as long as a finger holds while the pill
// moves on under the pointer. The release counts only over the pill: pressed just past the label's
// end, a pill seen early in its slide had gone from under the pointer by then. The window grows
// meanwhile; every look and the click go by where it is at that moment.
void clickBackPillOnceShown(AppRoad& road, const Geometry& home) {
    EXPECT_TRUE(road.waitFor([&] { return road.main().height != home.height; }, 10)) << "the page did not open";
    std::optional<std::pair<int, int>> label;
    Geometry window;
    EXPECT_TRUE(road.waitFor([&] { return (label = backPillLabelSpan(road, window = road.main())).has_value(); }, 10))
        << "no back pill";
    if (!label) return;
    // Where the window is now: on a starved machine it can have grown and moved since the look.
    window = road.main();
    road.input().moveTo(window.x + (label->first + label->second) / 2, window.y + kTopRightY);
    road.input().button(true);
    AppRoad::pause(0.3);
    road.input().button(false);
}

// A returning user's home with one recent session, settled.
struct HomeRoad {
    AppRoad road{"transition-input"};
    testing::PresentationRoad page{road};
    testing::ViewerAppRoad viewer{road};
    Geometry home;

    bool launch() {
        if (!road.ready()) return false;
        testing::setReturningUser();
        testing::storeRecentSession(testing::kReturningAccountID, "Checkout flow", 1,
                                    RecentSessionKind::image, 1920, 1080);
        if (!road.launch() || !page.waitForHomeRows("1-home", testing::kHomeWithOneRecentHeight)) return false;
        road.waitForSettledHeight(20, 0.6);
        home = road.main();
        return true;
    }
    void quit() {
        EXPECT_TRUE(road.quit());
        EXPECT_EQ(testing::toolkitComplaints(testing::fileContents(road.logFile().string())), "");
    }
};

TEST(TransitionInputDisplay, BackClickedWhileTheProfileOpensClosesItOnceItHasOpened) {
    HomeRoad r;
    ASSERT_TRUE(r.launch()) << "needs Xvfb and dbus-daemon; height " << r.road.main().height;
    r.viewer.clickAt(r.home, kTopRightX, kTopRightY);
    clickBackPillOnceShown(r.road, r.home);
    r.road.picture("4-profile-opening");
    EXPECT_TRUE(r.road.waitFor([&] { return r.road.main().height == r.home.height; }, 10))
        << "the back click made during the profile's open was lost: " << r.road.main().height << " high";
    r.road.waitForSettledHeight(10, 0.6);
    r.road.picture("5-profile-closed");
    EXPECT_EQ(r.road.main().height, r.home.height);
    r.quit();
}

TEST(TransitionInputDisplay, BackClickedWhileTheDetailOpensClosesItOnceItHasOpened) {
    HomeRoad r;
    ASSERT_TRUE(r.launch()) << "needs Xvfb and dbus-daemon; height " << r.road.main().height;
    r.viewer.clickAt(r.home, testing::kFirstRecentRowX, r.home.height - testing::kFirstRecentRowRise);
    clickBackPillOnceShown(r.road, r.home);
    r.road.picture("2-back-clicked");
    EXPECT_TRUE(r.road.waitFor([&] { return r.road.main().height == kDetailHeight; }, 10)) << "the detail did not open";
    r.road.picture("2-detail-opened");
    EXPECT_TRUE(r.road.waitFor([&] { return r.road.main().height == r.home.height; }, 10))
        << "the back click made during the open was lost: " << r.road.main().height << " high";
    r.road.waitForSettledHeight(10, 0.6);
    r.road.picture("3-detail-closed");
    EXPECT_EQ(r.road.main().height, r.home.height);
    r.quit();
}

TEST(TransitionInputDisplay, CardClosedWhileTheOptionPageComesInClosesItOnceItStands) {
    HomeRoad r;
    const auto poster = testing::testHome() / "Launch_Poster-v2.png";
    ASSERT_TRUE(testing::writePoster(poster));
    ASSERT_TRUE(r.launch()) << "needs Xvfb and dbus-daemon; height " << r.road.main().height;
    ASSERT_TRUE(r.page.pickInChooser(poster, "")) << "the chooser did not take the file";
    // The card shows and then the window grows to the page's height: the close, clicked meanwhile.
    EXPECT_TRUE(r.road.waitFor([&] { return r.road.main().height > r.home.height; }, 20)) << "the page did not open";
    r.viewer.clickAt(r.road.main(), testing::kCardCloseX, testing::kImageCardCloseY);
    r.road.picture("6-card-closed-while-the-page-comes-in");
    EXPECT_TRUE(r.road.waitFor([&] { return r.road.main().height == 660; }, 10)) << "the page did not stand";
    // Back on the home, whose height then follows its question's retirement.
    EXPECT_TRUE(r.road.waitFor([&] { return r.road.main().height < 660; }, 15))
        << "the close clicked while the page came in was lost: " << r.road.main().height << " high";
    r.road.waitForSettledHeight(10, 0.6);
    const auto home = r.road.pictureWhen("7-page-closed", testing::PresentationRoad::rowsShown, 10);
    EXPECT_TRUE(home && testing::PresentationRoad::rowsShown(*home)) << "no source rows after the close";
    r.quit();
}

}  // namespace
}  // namespace velra
