// A presented website in the real executable, as a returning user, by XTest: a page that prints
// twenty times opens no Print dialog, and when its web process is killed from outside (as the
// out-of-memory killer does) the presentation shows the notice and then the page again. Pictures
// go to test-artifacts/presented-page/.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <optional>

#include "WebProcesses.h"
#include "support/PresentationRoad.h"
#include "support/ServedPage.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::PresentationRoad;
using testing::ServedPage;

// The page's blue, as the presentation shows it (dimmed while the tutorial card is up).
bool isPageBlue(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < 70 && g > 50 && g < 150 && b > 120; }
bool isBlack(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < 20 && g < 20 && b < 20; }

TEST(PresentedPageRoad, APrintingPageOpensNoDialogAndAKilledPageComesBackAfterANotice) {
    AppRoad road("presented-page");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    PresentationRoad page(road);
    auto& input = road.input();
    ServedPage site(
        "<html><head><title>Loopback Invoice</title></head>"
        "<body style='margin:0;background:rgb(30,111,217);height:100vh'>"
        "<h1 style='margin:0;padding:80px;font:bold 64px sans-serif;color:white'>Invoice</h1><script>"
        "addEventListener('load', () => setTimeout(() => { for (let i = 0; i < 20; ++i) window.print(); }, 300));"
        "</script></body></html>");
    testing::setReturningUser();

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("1-home")) << "height " << road.main().height;
    auto w = road.main();
    input.moveTo(w.x + 210, w.y + testing::kWebsiteRow.y + 30);
    input.click();
    AppRoad::pause(0.4);
    input.typeText(site.url());
    input.keyChord({XK_Return});
    ASSERT_TRUE(road.waitFor([&] { return road.main().height == 660; }, 30)) << "height " << road.main().height;
    AppRoad::pause(1.5);
    ASSERT_GT(page.scrollToStart("2-option-page-foot"), 0) << "no Start button in view";
    page.pressStartButton();

    // 1440 wide: the width cell's default.
    std::optional<testing::Geometry> presented;
    ASSERT_TRUE(road.waitFor(
        [&] {
            for (const auto& g : road.stack())
                if (g.width == 1440) presented = g;
            return presented.has_value();
        },
        30))
        << "no presentation window";
    const int x = presented->x + presented->width - 100, y = presented->y + presented->height - 100;
    const bool drawn = road.waitForPixel(x, y, isPageBlue, 60);
    road.screen("3a-presented");
    ASSERT_TRUE(drawn) << "the page was not drawn";
    AppRoad::pause(2.0);  // the page's twenty print() calls
    road.screen("3-presenting");
    EXPECT_FALSE(road.windowTitled("Print")) << "a Print dialog opened";
    EXPECT_EQ(road.stack().size(), 2u) << "the main window and the presentation, nothing more";

    // The app's web processes descend from this test, which started it.
    const auto processes = testing::webProcesses();
    ASSERT_FALSE(processes.empty());
    for (pid_t pid : processes) kill(pid, SIGKILL);
    EXPECT_TRUE(road.waitForPixel(x, y, isBlack, 15)) << "no loading layer over the dead page";
    road.screen("4-notice");
    EXPECT_TRUE(road.waitForPixel(x, y, isPageBlue, 60)) << "the page did not come back";
    road.screen("5-page-again");

    input.moveTo(presented->x + 700, presented->y + 450);
    input.keyChord({XK_Control_L, XK_q});
    EXPECT_TRUE(road.waitFor([&] { return road.stack().size() == 1; }, 15)) << "the presentation window stayed";
    EXPECT_TRUE(road.quit());
}

}  // namespace
}  // namespace velra
