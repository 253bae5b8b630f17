// Allow on a permission that is missing, then a quit, in the real executable: nothing starts Velra
// again. The executable runs as a returning user told it is in a Wayland session (so both
// permissions read as missing while it draws on the test's X display), opens the set-up sheet from
// the home's permission card, presses "Allow Permission" and is closed; for a few seconds after its
// exit no copy of it with the test's HOME appears. Pictures go to test-artifacts/permission-relaunch/.
#include <gtest/gtest.h>

#include <signal.h>

#include "support/AppRoad.h"

namespace velra {
namespace {

using testing::AppRoad;

// The first row of a run of 40 white pixels down column `x` at or below `from`, or -1.
int whiteRunBelow(const Image& image, int x, int from) {
    int run = 0;
    for (int y = std::max(from, 0); y < image.pixelHeight(); ++y) {
        run = testing::brightness(image.pixelAt(x, y)) > 225 ? run + 1 : 0;
        if (run == 40) return y - 39;
    }
    return -1;
}

TEST(PermissionRelaunchDisplay, AQuitAfterAllowIsNotFollowedByARelaunch) {
    AppRoad road("permission-relaunch");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    testing::setReturningUser();
    ASSERT_TRUE(road.launch({{"XDG_SESSION_TYPE", "wayland"}})) << "no window appeared";
    auto& input = road.input();

    // The home settles with the permission card: its white button below the top block, in the same place
    // in two pictures a second apart once the window's height has stopped changing.
    int buttonTop = -1;
    ASSERT_TRUE(road.waitFor(
        [&] {
            road.waitForSettledHeight(20, 1.5);
            auto before = road.picture("");
            AppRoad::pause(1.0);
            auto home = road.picture("1-permission-card");
            const int top = home ? whiteRunBelow(*home, 275, 300) : -1;
            const bool still = before && home && before->pixelHeight() == home->pixelHeight() &&
                               whiteRunBelow(*before, 275, 300) == top;
            buttonTop = top;
            return still && top > 0;
        },
        40))
        << "no permission card; height " << road.main().height;
    auto w = road.main();
    input.moveTo(w.x + 210, w.y + buttonTop + 30);
    input.click();

    // The sheet slides up from the bottom; its Allow Permission button sits 58 points above the
    // footer's 48.
    int allowTop = -1;
    ImageRef sheet;
    ASSERT_TRUE(road.waitFor(
        [&] {
            sheet = road.picture("2-sheet");
            const int expected = road.main().height - 48 - 10 - 60;
            allowTop = sheet ? whiteRunBelow(*sheet, 100, expected - 4) : -1;
            return allowTop > 0 && std::abs(allowTop - expected) <= 2;
        },
        15))
        << "no set-up sheet";
    AppRoad::pause(0.5);
    sheet = road.picture("2-sheet");

    // Allow: refused (no request can grant it here), the sheet's rows give way to what is missing.
    const testing::Box rows{80, allowTop - 75, 300, 45};
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        w = road.main();
        input.moveTo(w.x + 210, w.y + allowTop + 30);
        input.click();
        answered = road.waitFor(
            [&] {
                auto now = road.picture("3-after-allow");
                return now && testing::meanDifference(*sheet, *now, rows) > 4;
            },
            5);
    }
    ASSERT_TRUE(answered) << "Allow Permission did nothing";

    const pid_t first = road.pid();
    ASSERT_TRUE(road.quit()) << "the application did not quit";
    // A copy started without arguments; the permission probes (started with one) end by themselves.
    std::vector<pid_t> relaunched;
    AppRoad::waitFor(
        [&] {
            relaunched = testing::processesOf(testing::executable(), testing::testHome());
            std::erase_if(relaunched, [&](pid_t pid) { return pid == first || testing::commandLineOf(pid).size() != 1; });
            return !relaunched.empty();
        },
        4);
    for (pid_t pid : relaunched) ::kill(pid, SIGKILL);
    EXPECT_TRUE(relaunched.empty()) << "Velra started again after the quit";
}

}  // namespace
}  // namespace velra
