// The first presentation of a user who has not switched the instructions off, as a native client
// of a Wayland desktop (headless sway with its portals): Shift+Super+3 typed under the tutorial
// card files the presented picture through the Screenshot portal without the card or the dimming,
// and the tutorial moves on; a selection taken after it shows no tutorial either.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/Image.h"
#include "support/ShotRounds.h"
#include "support/WaylandDesktop.h"
#include "support/WaylandPointer.h"

namespace velra::testing {

namespace {

namespace fs = std::filesystem;

// The poster (writePoster, 1600 x 1000) shown `scale` times its size: its colour at a point of the
// window.
std::uint32_t posterShownAt(int x, int y, double scale) {
    const int px = std::clamp(static_cast<int>(x / scale), 0, 1599), py = std::clamp(static_cast<int>(y / scale), 0, 999);
    return 0xFF000000u | std::uint32_t(px * 255 / 1600) << 16 | std::uint32_t(py * 255 / 1000) << 8 | 160;
}
int channelDifference(std::uint32_t a, std::uint32_t b) {
    int largest = 0;
    for (int shift : {0, 8, 16}) largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return largest;
}
// The largest difference from the poster over a grid of the picture's part that shows the
// window's content at (left, top), its middle (where the card lies) included.
int largestDifference(const Image& picture, int left, int top, int width, int height, double scale) {
    int largest = 0;
    for (int y = height / 10; y < height * 9 / 10; y += 9)
        for (int x = width / 10; x < width * 9 / 10; x += 9)
            largest = std::max(largest, channelDifference(picture.pixelAt(left + x, top + y), posterShownAt(x, y, scale)));
    return largest;
}

// The same under the tutorial's dimming (black at 32 %).
std::uint32_t dimmed(std::uint32_t argb) {
    auto channel = [&](int shift) { return std::uint32_t(std::lround(((argb >> shift) & 0xFF) * 0.68)) << shift; };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}
// Whether the picture shows the poster dimmed at the window's corners, away from the card.
bool showsDimmedPoster(const Image& picture, int left, int top, double scale) {
    for (auto [x, y] : {std::pair{150, 150}, {1290, 150}, {150, 750}, {1290, 750}})
        if (channelDifference(picture.pixelAt(left + x, top + y), dimmed(posterShownAt(x, y, scale))) > 12) return false;
    return true;
}

}  // namespace

TEST(FirstShotWayland, ShiftSuper3UnderTheTutorialCardFilesThePresentedPicture) {
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.ok()) << "needs the headless Wayland desktop tools/run-tests starts";
    setReturningUser();
    const fs::path poster = testHome() / "poster.png";
    ASSERT_TRUE(writePoster(poster));

    WaylandPointer pointer(desktop.socketPath().c_str());
    ASSERT_TRUE(pointer.ok()) << "sway offers virtual pointers";
    Child keyboard = desktop.startTool({"wtype", "-s", "600000"});
    ASSERT_GT(keyboard.pid, 0);

    auto options = desktop.launchOptions();
    options.output = artifactsDir() / "wayland" / "first-shot.log";
    options.environment.push_back({"VELRA_PRESENT_AT_LAUNCH", poster.string()});
    fs::create_directories(options.output->parent_path());
    Child app = start(desktop.busAddress(), options);
    ASSERT_GT(app.pid, 0);

    std::optional<WaylandDesktop::View> shown;
    ASSERT_TRUE(waitUntil(
        [&] {
            shown = desktop.view(app.pid, "Velra Presentation");
            return shown && shown->focused;
        },
        60))
        << "no presentation window";
    // The poster at 1440 points wide inside the window's shadow margin.
    const int margin = (shown->width - 1440) / 2;
    const int left = shown->x + margin, top = shown->y + margin;
    const double scale = 1440.0 / 1600;

    // The pointer off the poster: the desktop's screenshot draws it, and an earlier test may have
    // left it anywhere.
    pointer.moveTo(4, 4);

    // The tutorial: the poster dimmed (blue about 109 instead of 160) with the card in the middle.
    ImageRef screen;
    ASSERT_TRUE(waitUntil(
        [&] {
            screen = desktop.picture(0, 0, 1920, 1080, "first-shot-tutorial");
            return screen && showsDimmedPoster(*screen, left, top, scale) &&
                   largestDifference(*screen, left, top, 1440, 900, scale) > 40;
        },
        30))
        << "the tutorial card did not show";
    WaylandPointer::pause(0.8);  // its entrance

    desktop.run({"wtype", "-M", "shift", "-M", "logo", "3", "-m", "logo", "-m", "shift"});
    ASSERT_TRUE(waitUntil([&] { return ShotRounds::screenshotFiles().size() == 1; }, 20)) << "no screenshot was filed";
    auto whole = codec::decodeFile(ShotRounds::screenshotFiles()[0]);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->pixelWidth(), 1920);
    EXPECT_LT(largestDifference(*whole, left, top, 1440, 900, scale), 16)
        << "the card or the dimming is in the screenshot";

    // The tutorial comes back, dimmed again, a step on (its "Next" no longer on the capture step
    // is not told by pixels here; the X11 test reads the dots).
    EXPECT_TRUE(waitUntil(
        [&] {
            screen = desktop.picture(0, 0, 1920, 1080, "first-shot-after");
            return screen && showsDimmedPoster(*screen, left, top, scale);
        },
        15))
        << "the tutorial did not come back";

    // A selection now: Velra's overlay shows the frozen screen, taken once the tutorial had left it.
    desktop.run({"wtype", "-M", "shift", "-M", "logo", "4", "-m", "logo", "-m", "shift"});
    ASSERT_TRUE(waitUntil(
        [&] {
            auto overlay = desktop.view(app.pid, "Velra capture");
            return overlay && overlay->fullscreen;
        },
        15))
        << "no selection overlay";
    WaylandPointer::pause(0.5);
    pointer.drag(left + 500, top + 300, left + 900, top + 600);
    ASSERT_TRUE(waitUntil([&] { return ShotRounds::screenshotFiles().size() == 2; }, 15)) << "no selection was filed";
    auto selection = codec::decodeFile(ShotRounds::screenshotFiles()[1]);
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->pixelWidth(), 400);
    int largest = 0;
    for (int y = 0; y < selection->pixelHeight(); y += 7)
        for (int x = 0; x < selection->pixelWidth(); x += 7)
            largest = std::max(largest, channelDifference(selection->pixelAt(x, y), posterShownAt(500 + x, 300 + y, scale)));
    EXPECT_LT(largest, 16) << "the tutorial is in the selection";

    ::kill(app.pid, SIGTERM);
    EXPECT_TRUE(app.waitExit(30));
}

}  // namespace velra::testing
