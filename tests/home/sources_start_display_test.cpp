// The road of one presentation with the real executable, as a returning user, by XTest. An image:
// "Select from your files", Ctrl+L, the path of a 1600 × 1000 PNG and Return; width 1200 (less on a
// low screen); "Start
// playing" shows the presentation window centred; Shift+Super+3 files a screenshot into the session
// folder made at acceptance; Ctrl+Q brings the main window back reading "Start playing"; a second
// round ends by "Stop playing"; the card's close button leads back to the three source buttons. A
// website on a loopback server: the address and Return, and Start presents it as high as the work
// area less 32; the graphics WebKit sets up for its first page are set up as the website field is
// taken up, before any address is submitted. Pictures of each step go to test-artifacts/sources/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <set>
#include <string_view>
#include <thread>

#include "support/ServedPage.h"

#include "support/PresentationRoad.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::Box;
using testing::PresentationRoad;
using testing::ServedPage;

std::string describe(const std::vector<testing::Geometry>& windows) {
    std::string text;
    for (const auto& g : windows)
        text += std::to_string(g.width) + "×" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
                std::to_string(g.y) + " ";
    return text;
}

std::set<std::filesystem::path> foldersOf(const std::vector<std::filesystem::path>& files) {
    std::set<std::filesystem::path> folders;
    for (const auto& f : files) folders.insert(f.parent_path());
    return folders;
}

TEST(SourcesStartDisplay, AnImagePresentsCentredFilesAScreenshotStopsTwiceAndClosesBackToTheSources) {
    AppRoad road("sources");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    PresentationRoad page(road);
    auto& input = road.input();

    // A 1600 × 1000 poster, and a returning user whose set-up is complete.
    const auto poster = testing::testHome() / "Launch_Poster-v2.png";
    ASSERT_TRUE(testing::writePoster(poster));
    testing::setReturningUser();

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("1-home")) << "height " << road.main().height;
    ASSERT_TRUE(page.chooseImageFile(poster, "2-chooser-path")) << "no option page; height " << road.main().height;
    AppRoad::pause(0.8);
    auto w = road.main();
    road.picture("3-option-page");

    // The width cell (at the page's top), the width and Return: 1200 gives a 1200 × 750 window; less
    // on a low screen, where that would cover the Start capsule pressed again to stop.
    const testing::ScreenSize screen = testing::testScreenSize();
    const int width = testing::posterWidthAboveTheStartCapsule(), height = width * 5 / 8;
    input.moveTo(w.x + testing::kWidthCellX, w.y + testing::kWidthCellY);
    input.click();
    AppRoad::pause(0.4);
    input.keyChord({XK_Control_L, XK_a});
    input.typeText(std::to_string(width));
    input.keyChord({XK_Return});
    AppRoad::pause(0.6);
    road.picture("3a-width");

    ASSERT_GT(page.scrollToStart("3b-option-page-foot"), 0) << "no Start button in view";
    page.pressStartButton();
    std::optional<testing::Geometry> presented;
    ASSERT_TRUE(road.waitFor([&] { return (presented = road.windowSized(width, height)).has_value(); }, 20))
        << "no " << width << " × " << height << " presentation window";
    EXPECT_NEAR(presented->x, (screen.width - width) / 2, 2);
    EXPECT_TRUE(road.waitForPixel(presented->x + 30, presented->y + height - 30, testing::isPosterCorner, 20))
        << "no poster drawn";
    road.screen("4-presenting");
    page.keepStopLabel("4a-stop-label");

    // Shift+Super+3 files "<short title> – Screenshot 1.png" in the session folder made at acceptance.
    const auto shots = testing::testHome() / "Pictures" / "My Velra Shots";
    EXPECT_TRUE(std::filesystem::exists(shots)) << "no session folder";
    input.keyChord({XK_Shift_L, XK_Super_L, XK_3});
    std::vector<std::filesystem::path> written;
    ASSERT_TRUE(road.waitFor([&] { return !(written = testing::filesUnder(shots, ".png")).empty(); }, 20))
        << "no screenshot filed";
    EXPECT_NE(written.front().filename().string().find("\u2013 Screenshot 1.png"), std::string::npos) << written.front();
    EXPECT_NE(written.front().parent_path().filename().string().find("Launch Poster v2"), std::string::npos)
        << written.front();

    // Ctrl+Q in the presentation: the window leaves; the main window is in front reading "Start playing".
    input.moveTo(presented->x + 700, presented->y + 450);
    input.keyChord({XK_Control_L, XK_q});
    ASSERT_TRUE(road.waitFor([&] { return !road.windowSized(width, height); }, 15)) << "the presentation window stayed";
    EXPECT_TRUE(road.waitFor([&] { return road.mainInFront(); }, 5)) << "the main window is not in front";
    std::optional<bool> start;
    EXPECT_TRUE(road.waitFor([&] { return (start = page.readsStart("5-after-ctrl-q")).value_or(false); }, 5))
        << "the button does not read \"Start playing\"";
    road.picture("5-after-ctrl-q");

    // Second round, ended by "Stop playing": the same draft and folder, the main window in front.
    page.pressStartButton();
    ASSERT_TRUE(road.waitFor([&] { return (presented = road.windowSized(width, height)).has_value(); }, 20))
        << "no presentation in the second round";
    EXPECT_TRUE(road.waitForPixel(presented->x + 30, presented->y + height - 30, testing::isPosterCorner, 20))
        << "no poster drawn";
    EXPECT_TRUE(road.waitFor([&] { return !(start = page.readsStart("6a-stop-label")).value_or(true); }, 5))
        << "the button does not read \"Stop playing\" while presenting";
    road.screen("6-second-round");
    page.pressStartButton();
    ASSERT_TRUE(road.waitFor([&] { return !road.windowSized(width, height); }, 15)) << "\"Stop playing\" left it shown";
    EXPECT_TRUE(road.waitFor([&] { return road.mainInFront(); }, 5)) << "the main window is not in front";
    EXPECT_TRUE(road.waitFor([&] { return (start = page.readsStart("7a-start-label")).value_or(false); }, 5))
        << "the button does not read \"Start playing\" after the second round";
    road.picture("7-after-stop-playing");
    EXPECT_EQ(foldersOf(testing::filesUnder(shots, ".png")).size(), 1u) << "the second round made another session";

    // The card's close button: back to the three source buttons.
    page.closeCard(testing::kImageCardCloseY);
    EXPECT_TRUE(road.waitFor([&] { return road.main().height != 660; }, 15)) << "the option page stayed";
    road.waitForSettledHeight(15);
    auto back = road.pictureWhen("8-sources-again", PresentationRoad::rowsShown, 15);
    ASSERT_TRUE(back);
    EXPECT_TRUE(PresentationRoad::rowsShown(*back)) << "no source buttons after closing the card";

    EXPECT_TRUE(road.quit());
}

TEST(SourcesStartDisplay, ALoopbackWebsitePresentsAsHighAsTheWorkAreaLessItsMargin) {
    AppRoad road("sources");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    PresentationRoad page(road);
    auto& input = road.input();
    ServedPage site(
        "<html><head><title>Loopback Launch</title></head>"
        "<body style='margin:0;background:linear-gradient(135deg,#1d6f42,#f0c419);height:100vh'>"
        "<h1 style='margin:0;padding:80px;font:bold 64px sans-serif;color:white'>Loopback launch</h1></body></html>");

    // A panel 40 high along the bottom of the screen.
    Display* dpy = road.display();
    const testing::ScreenSize screen = testing::testScreenSize();
    const int workHeight = screen.height - 40;
    long area[4] = {0, 0, screen.width, workHeight};
    XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    XSync(dpy, False);
    testing::setReturningUser();

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("w1-home")) << "height " << road.main().height;
    // A click before the home has come to rest can land while its rows still take no clicks.
    road.waitForSettledHeight(10, 0.6);
    // Drawn with cairo (a software rasteriser here), the process has no GL driver until WebKit asks
    // for one; taking up the website field loads it off the main loop, not the address's submission.
    // (Under GL, chosen by GSK_RENDERER, GTK has loaded the driver itself.)
    const char* renderer = std::getenv("GSK_RENDERER");
    const bool cairo = !renderer || std::string_view(renderer) == "cairo";
    if (cairo)
        EXPECT_EQ(testing::glMappingsOf(road.pid()), std::vector<std::string>{}) << "a GL driver before any page";
    auto w = road.main();
    input.moveTo(w.x + 210, w.y + testing::kWebsiteRow.y + 30);
    input.click();
    EXPECT_TRUE(!cairo || road.waitFor([&] { return !testing::glMappingsOf(road.pid()).empty(); }, 30))
        << "no GL driver set up while the website field is taken up";
    AppRoad::pause(0.4);
    input.typeText(site.url());
    road.picture("w2-address");
    input.keyChord({XK_Return});
    ASSERT_TRUE(road.waitFor([&] { return road.main().height == 660; }, 30)) << "height " << road.main().height;
    AppRoad::pause(1.5);
    road.picture("w3-option-page");

    ASSERT_GT(page.scrollToStart("w3a-option-page-foot"), 0) << "no Start button in view";
    page.pressStartButton();
    // 1440 wide (the width cell's default) and the work area's height less 32.
    std::optional<testing::Geometry> presented;
    ASSERT_TRUE(road.waitFor([&] { return (presented = road.windowSized(1440, workHeight - 32)).has_value(); }, 30))
        << "no 1440 × " << workHeight - 32 << " presentation window; " << describe(road.stack());
    EXPECT_NEAR(presented->x, (screen.width - 1440) / 2, 2);
    // The page has drawn once the window's bottom right shows its yellow.
    EXPECT_TRUE(road.waitForPixel(presented->x + 1300, presented->y + presented->height - 58,
                                  [](auto r, auto, auto b) { return r > 120 && b < 80; }, 60))
        << "the page was not drawn";
    // The presentation covers the main window: its label is read again once it is back.
    road.screen("w4-presenting");

    input.moveTo(presented->x + 700, presented->y + 450);
    input.keyChord({XK_Control_L, XK_q});
    ASSERT_TRUE(road.waitFor([&] { return !road.windowSized(1440, workHeight - 32); }, 15))
        << "the presentation window stayed";
    EXPECT_TRUE(road.waitFor([&] { return road.mainInFront(); }, 5)) << "the main window is not in front";
    std::optional<bool> start;
    EXPECT_TRUE(road.waitFor([&] { return (start = page.readsStart("w5a-start-label")).value_or(false); }, 5))
        << "the button does not read \"Start playing\"";
    road.picture("w5-after-stop");

    page.closeCard(testing::kWebsiteCardCloseY);
    EXPECT_TRUE(road.waitFor([&] { return road.main().height != 660; }, 15)) << "height " << road.main().height;
    road.waitForSettledHeight(15);
    auto back = road.pictureWhen("w6-sources-again", PresentationRoad::rowsShown, 15);
    ASSERT_TRUE(back);
    EXPECT_TRUE(PresentationRoad::rowsShown(*back)) << "no source buttons after closing the card";

    EXPECT_TRUE(road.quit());
}

}  // namespace
}  // namespace velra
