// The first presentation of a user who has not switched the instructions off: it opens dimmed and
// blurred under the tutorial card that asks for Shift+Super+3. Doing exactly that (XTest) must
// file the presented picture itself, without the card or the dimming, and the tutorial moves on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/Image.h"
#include "support/CompositingDesktop.h"
#include "support/ScreenPicture.h"
#include "support/ShotRounds.h"
#include "support/TestEnvironment.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

// The poster's colour at (u, v) of a window `w` x `h` showing it whole: red across, green down,
// blue 160 (see writePoster).
struct Expected {
    int r, g, b;
};
Expected posterAt(int u, int v, int w, int h) {
    return {u * 255 / std::max(w, 1), v * 255 / std::max(h, 1), 160};
}

// How the window's inner part (its rounded corners and edges left out) differs from the poster:
// the mean and the largest difference of any channel over a grid of points.
struct Difference {
    double mean = 0;
    int largest = 0;
};
Difference fromPoster(const Image& screen, const Geometry& window) {
    Difference d;
    long total = 0, count = 0;
    for (int v = window.height / 10; v < window.height * 9 / 10; v += 7) {
        for (int u = window.width / 10; u < window.width * 9 / 10; u += 7) {
            const int x = window.x + u, y = window.y + v;
            if (x < 0 || y < 0 || x >= screen.pixelWidth() || y >= screen.pixelHeight()) continue;
            const std::uint32_t p = screen.pixelAt(x, y);
            const Expected e = posterAt(u, v, window.width, window.height);
            const int diff = std::max({std::abs(int(p >> 16 & 0xFF) - e.r), std::abs(int(p >> 8 & 0xFF) - e.g),
                                       std::abs(int(p & 0xFF) - e.b)});
            total += diff;
            ++count;
            d.largest = std::max(d.largest, diff);
        }
    }
    d.mean = count ? double(total) / double(count) : 255;
    return d;
}

// Blue over the window's inner part: 160 where the poster shows plainly, about 109 under the
// tutorial's dimming (black at 32 %).
int meanBlue(const Image& screen, const Geometry& window) {
    long total = 0, count = 0;
    for (int v = window.height / 10; v < window.height * 9 / 10; v += 11)
        for (int u = window.width / 10; u < window.width / 4; u += 11) {
            total += screen.pixelAt(window.x + u, window.y + v) & 0xFF;
            ++count;
        }
    return count ? int(total / count) : 0;
}

// The brightest of the card's three page dots (0, 1 or 2), or -1 when no card shows: the dots sit
// in the card's bottom bar at its trailing side, the card (312 x 222) in the window's middle.
int activeDot(const Image& screen, const Geometry& window) {
    const int cardRight = window.x + window.width / 2 + 156, cardBottom = window.y + window.height / 2 + 111;
    // Brightness above the card's own (about 60) summed per column over the bar's band: the dots are
    // three bright runs (the lit one about 235, the others about 94).
    std::vector<int> columns;
    const int left = cardRight - 80, right = cardRight - 10;
    for (int x = left; x < right; ++x) {
        int sum = 0;
        for (int y = cardBottom - 60; y < cardBottom - 20; ++y) sum += std::max(0, brightness(screen.pixelAt(x, y)) - 75);
        columns.push_back(sum);
    }
    // Runs of bright columns, left to right.
    std::vector<int> runs;
    bool inRun = false;
    for (int sum : columns) {
        if (sum > 20) {
            if (!inRun) runs.push_back(0);
            inRun = true;
            runs.back() += sum;
        } else {
            inRun = false;
        }
    }
    if (runs.size() != 3) return -1;
    return int(std::max_element(runs.begin(), runs.end()) - runs.begin());
}

// The presented poster's part of the presentation window: 1440 x 900 (the poster fitted to the
// screen) in its middle, inside the shadow's room where a compositor draws one.
std::optional<Geometry> presentedPart(Display* dpy) {
    auto window = windowTitled(dpy, "Velra Presentation");
    if (!window) return std::nullopt;
    return Geometry{window->window, window->x + (window->width - 1440) / 2, window->y + (window->height - 900) / 2,
                    1440, 900};
}

// `renderer`: GSK_RENDERER for the executable, or empty for the one Velra picks. `compositing`: on
// a desktop with a window manager and a compositing manager. `stalled`: the compositor is frozen
// from just before the chord until a shot is filed (or a second has passed), as on a machine
// whose cores are all busy: the screen still shows the card after Velra's cleared frames.
void firstShotUnderTheTutorial(const std::string& renderer, bool compositing = false, bool stalled = false) {
    const fs::path folder = artifactsDir() / ("first-shot-" + (renderer.empty() ? std::string("picked") : renderer) +
                                              (compositing ? "-composited" : "") + (stalled ? "-stalled" : ""));
    const auto log = folder / "velra.log";
    fs::create_directories(folder);
    fs::remove(log);
    ShotRounds rounds(testHome() / "Launch_Poster-v2.png", log);
    ASSERT_TRUE(rounds.ready()) << "needs Xvfb and dbus-daemon";
    std::optional<CompositingDesktop> desktop;
    if (compositing) {
        desktop.emplace(rounds.display());
        ASSERT_TRUE(desktop->ok()) << "needs openbox and xcompmgr";
    }
    std::vector<std::pair<std::string, std::string>> environment;
    if (!renderer.empty()) environment.push_back({"GSK_RENDERER", renderer});
    ASSERT_TRUE(rounds.launchPresenting(60, environment)) << "no presentation listening for chords";

    std::optional<Geometry> window;
    ASSERT_TRUE(waitUntil([&] { return (window = presentedPart(rounds.display())).has_value(); },
                          30));
    // The tutorial shows: the poster dimmed, the card with its first dot lit.
    ImageRef before;
    const bool tutorial = waitUntil(
        [&] {
            window = presentedPart(rounds.display());
            before = window ? captureWholeScreen() : nullptr;
            return before && meanBlue(*before, *window) < 125 && activeDot(*before, *window) == 0;
        },
        60);
    if (before) codec::writePNG(*before, folder / "tutorial-card.png");
    ASSERT_TRUE(tutorial) << "the tutorial card did not show";
    // Its entrance ends before the chord (0.38 s).
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    std::vector<fs::path> shots;
    if (stalled) {
        desktop->pauseCompositor();
        // Thawed on every way out.
        std::shared_ptr<void> thaw(nullptr, [&](void*) { desktop->resumeCompositor(); });
        rounds.chord();
        waitUntil([&] { return !ShotRounds::screenshotFiles().empty(); }, 1.0);
    } else {
        rounds.chord();
    }
    ASSERT_TRUE(waitUntil([&] { return !(shots = ShotRounds::screenshotFiles()).empty(); }, 30)) << "no shot filed";
    // The writer renames the finished file into place: what is there decodes whole.
    std::string error;
    ImageRef shot = codec::decodeFile(shots.front(), &error);
    ASSERT_TRUE(shot) << error;
    ASSERT_EQ(shot->pixelWidth(), testScreenSize().width);
    ASSERT_EQ(shot->pixelHeight(), testScreenSize().height);
    codec::writePNG(*shot, folder / "filed-shot.png");

    // The presented picture, plainly: no dimming, no blur worth a level, no card in the middle.
    const Difference shotDifference = fromPoster(*shot, *window);
    EXPECT_LT(shotDifference.mean, 3.0) << "the shot is not the presented picture";
    EXPECT_LT(shotDifference.largest, 16) << "something of Velra's own lies over the picture in the shot";
    EXPECT_GT(meanBlue(*shot, *window), 150) << "the shot is dimmed";
    EXPECT_EQ(activeDot(*shot, *window), -1) << "the tutorial card is in the shot";
    // The same check finds the card and the dimming on the screen before the chord.
    EXPECT_GT(fromPoster(*before, *window).largest, 40);

    // The tutorial comes back a step on: the card with its second dot lit.
    ImageRef after;
    const bool movedOn = waitUntil(
        [&] {
            after = captureWholeScreen();
            return after && activeDot(*after, *window) == 1;
        },
        20);
    if (after) codec::writePNG(*after, folder / "tutorial-after.png");
    EXPECT_TRUE(movedOn) << "the tutorial did not move on from the capture step";

    const auto status = rounds.end(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST(FirstShotDisplay, ShiftSuper3UnderTheTutorialCardFilesThePresentedPictureAndTheTutorialMovesOn) {
    firstShotUnderTheTutorial("");
}

TEST(FirstShotDisplay, TheSameOnTheGLRenderer) { firstShotUnderTheTutorial("gl"); }

// The compositor draws the screen from the windows' contents on its own time: the shot still waits
// for the frame without the tutorial to reach the screen.
TEST(FirstShotDisplay, TheSameUnderACompositingManager) { firstShotUnderTheTutorial("", true); }

// Frames painted prove nothing there: the compositor may not have drawn them yet. The shot waits
// until the screen shows the frame without the tutorial.
TEST(FirstShotDisplay, TheSameWhileTheCompositingManagerLagsBehind) { firstShotUnderTheTutorial("", true, true); }

TEST(FirstShotDisplay, TheSameWhileTheCompositingManagerLagsBehindOnTheGLRenderer) {
    firstShotUnderTheTutorial("gl", true, true);
}

// A compositor that never catches up within the wait does not cost the shot: it is filed with
// what the screen shows, and the log says so.
TEST(FirstShotDisplay, ACompositingManagerThatNeverCatchesUpDoesNotHoldTheShot) {
    const fs::path folder = artifactsDir() / "first-shot-frozen-compositor";
    const auto log = folder / "velra.log";
    fs::create_directories(folder);
    fs::remove(log);
    ShotRounds rounds(testHome() / "Launch_Poster-v2.png", log);
    ASSERT_TRUE(rounds.ready()) << "needs Xvfb and dbus-daemon";
    CompositingDesktop desktop(rounds.display());
    ASSERT_TRUE(desktop.ok()) << "needs openbox and xcompmgr";
    ASSERT_TRUE(rounds.launchPresenting(60, {})) << "no presentation listening for chords";
    std::optional<Geometry> window;
    ASSERT_TRUE(waitUntil(
        [&] {
            window = presentedPart(rounds.display());
            ImageRef screen = window ? captureWholeScreen() : nullptr;
            return screen && meanBlue(*screen, *window) < 125 && activeDot(*screen, *window) == 0;
        },
        60))
        << "the tutorial card did not show";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    desktop.pauseCompositor();
    std::shared_ptr<void> thaw(nullptr, [&](void*) { desktop.resumeCompositor(); });
    rounds.chord();
    EXPECT_TRUE(waitUntil([&] { return !ShotRounds::screenshotFiles().empty(); }, 20))
        << "the shot waits for the compositor";
    const auto logged = [&] {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str().find("did not show the presentation's cleared frame") != std::string::npos;
    };
    EXPECT_TRUE(waitUntil(logged, 5)) << "no word in the log of the shot filed unconfirmed";
    thaw.reset();

    const auto status = rounds.end(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
}  // namespace velra::testing
