// The road of one presentation with the real executable, as a returning user, by XTest. An image:
// "Select from your files", Ctrl+L, the path of a 1600 × 1000 PNG and Return; width 1200; "Start
// playing" shows the presentation window centred; Shift+Super+3 files a screenshot into the session
// folder made at acceptance; Ctrl+Q brings the main window back reading "Start playing"; a second
// round ends by "Stop playing"; the card's close button leads back to the three source buttons. A
// website on a loopback server: the address and Return, and Start presents it as high as the work
// area less 32. Pictures of each step go to test-artifacts/sources/.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "web/WebTestSupport.h"

#include "support/AppRoad.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::Box;

// A page served from a loopback address on a thread of its own (the test thread never runs a main
// loop).
class ServedPage {
public:
    explicit ServedPage(std::string html) {
        std::promise<std::string> address;
        thread_ = std::thread([this, html = std::move(html), &address] {
            context_ = g_main_context_new();
            g_main_context_push_thread_default(context_);
            {
                testing::LoopbackServer server;
                server.page("/", html);
                GMainLoop* loop = g_main_loop_new(context_, FALSE);
                loop_ = loop;
                address.set_value(server.url("/"));
                g_main_loop_run(loop);
                g_main_loop_unref(loop);
            }
            g_main_context_pop_thread_default(context_);
        });
        url_ = address.get_future().get();
    }
    ~ServedPage() {
        // Quit from inside the loop, so a quit cannot come before it runs.
        g_main_context_invoke(
            context_,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        g_main_context_unref(context_);
    }
    const std::string& url() const { return url_; }

private:
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::string url_;
};

// Where things are in the main window (points; the test display has one pixel a point).
constexpr Box kFileRow{10, 160, 400, 60};
constexpr Box kWebsiteRow{10, 230, 400, 60};
constexpr Box kFigmaRow{10, 300, 400, 60};
// The close buttons of the cards at the page's top: the image card's top-trailing, the website
// card's bottom-trailing (its plate 215 high from 52 down).
constexpr int kCardCloseX = 385, kImageCardCloseY = 77, kWebsiteCardCloseY = 52 + 215 - 25;
constexpr int kWidthCellX = 268, kWidthCellY = 247;

// The road's steps on the option page and the presentation, shared by both sources.
class PresentationRoad {
public:
    explicit PresentationRoad(AppRoad& road) : road_(road) {}

    // The home at rest after the greeting's retirement (418 high, the rows 160 points down).
    bool waitForHomeRows(const std::string& name) {
        const bool rested = road_.waitFor([&] { return road_.main().height == 418; }, 25);
        // The rows rest once the greeting has retired.
        const auto atRest = [](const Image& image) {
            return rowsShownBetween(image, kFigmaRow.y, kFigmaRow.y + kFigmaRow.height);
        };
        auto home = road_.pictureWhen(name, atRest, 25);
        return rested && home && atRest(*home);
    }

    // Scrolls the option page down to the Start capsule; its top in the window, or -1.
    int scrollToStart(const std::string& name) {
        const auto w = road_.main();
        road_.input().moveTo(w.x + 210, w.y + 400);
        road_.input().click(25, 5);
        int top = -1;
        road_.waitFor(
            [&] {
                auto page = road_.picture(name);
                top = page ? testing::whiteRunTop(*page, 30) : -1;
                return top > 0;
            },
            10);
        if (top > 0 && !startLabel_) {
            AppRoad::pause(0.6);  // the wheel's last steps
            auto page = road_.picture(name);
            top = page ? testing::whiteRunTop(*page, 30) : -1;
            startLabel_ = page;
        }
        startTop_ = top;
        return top;
    }

    void pressStartButton() {
        const auto w = road_.main();
        road_.input().moveTo(w.x + 210, w.y + startTop_ + 30);
        road_.input().click();
    }

    // The label of the Start capsule, read against the pictures of "Start playing" (taken before
    // the first start) and "Stop playing" (taken while presenting): true for "Start playing".
    // Without a picture of "Stop playing", the label must be the first one's (the two labels differ
    // by about 20 levels on average).
    std::optional<bool> readsStart(const std::string& name) {
        auto now = capsuleLabel(name);
        if (!now || !startLabel_) return std::nullopt;
        const Box box{0, 0, now->pixelWidth(), now->pixelHeight()};
        const double fromStart = testing::meanDifference(*now, *labelOf(*startLabel_), box);
        if (!stopLabel_) return fromStart < 6;
        return fromStart < testing::meanDifference(*now, *stopLabel_, box);
    }
    // Keeps what the capsule shows now as the picture of "Stop playing".
    void keepStopLabel(const std::string& name) { stopLabel_ = capsuleLabel(name); }

    // Scrolls the page back to its top and presses the card's close button.
    void closeCard(int closeY) {
        const auto w = road_.main();
        road_.input().moveTo(w.x + 210, w.y + 300);
        road_.input().click(25, 4);
        AppRoad::pause(0.8);
        road_.input().moveTo(w.x + kCardCloseX, w.y + closeY);
        road_.input().click();
    }

    // The three source rows anywhere down the window: the Figma row's black plate around its grey
    // "Find" capsule, with the website and file rows' light plates 70 and 140 points above.
    static bool rowsShown(const Image& image) { return rowsShownBetween(image, 140, image.pixelHeight()); }
    // ... with the Figma row's plate in rows [from, to).
    static bool rowsShownBetween(const Image& image, int from, int to) {
        const auto at = [&](int x, int y) { return testing::brightness(image.pixelAt(x, y)); };
        for (int y = std::max(from, 140); y < to && y + 30 < image.pixelHeight(); ++y) {
            const int find = at(367, y);
            if (at(310, y) < 15 && at(405, y) < 15 && find > 90 && find < 160 && at(310, y - 70) > 50 &&
                at(310, y - 140) > 50)
                return true;
        }
        return false;
    }

private:
    ImageRef capsuleLabel(const std::string& name) {
        const auto w = road_.main();
        auto capsule = road_.pictureOf({w.x + 10, w.y + startTop_, 400, 60}, name);
        return capsule ? labelOf(*capsule, false) : nullptr;
    }
    // The label's band of the capsule (or of a whole page picture).
    ImageRef labelOf(const Image& image, bool wholePage = true) const {
        const int top = wholePage ? startTop_ : 0, left = wholePage ? 10 : 0;
        std::vector<std::uint32_t> pixels;
        const int width = 220, height = 30;
        pixels.reserve(width * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels.push_back(image.pixelAt(left + 90 + x, top + 15 + y));
        return Image::fromPixels(width, height, std::move(pixels));
    }

    AppRoad& road_;
    ImageRef startLabel_, stopLabel_;
    int startTop_ = -1;
};

// The poster's bottom left corner is green.
bool posterCorner(std::uint8_t r, std::uint8_t g, std::uint8_t) { return r < 60 && g > 150; }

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
    std::vector<std::uint32_t> pixels(1600 * 1000);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1600; ++x) pixels[y * 1600 + x] = 0xFF000000u | (x * 255 / 1600) << 16 | (y * 255 / 1000) << 8 | 160;
    const auto poster = testing::testHome() / "Launch_Poster-v2.png";
    ASSERT_TRUE(codec::writePNG(*Image::fromPixels(1600, 1000, std::move(pixels)), poster));
    testing::setReturningUser();

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("1-home")) << "height " << road.main().height;

    auto w = road.main();
    input.moveTo(w.x + 210, w.y + 190);
    input.click();
    std::optional<testing::Geometry> chooser;
    ASSERT_TRUE(road.waitFor([&] { return (chooser = road.windowTitled("Choose an image")).has_value(); }, 15));
    AppRoad::pause(1.0);
    input.moveTo(chooser->x + chooser->width / 2, chooser->y + chooser->height / 2);
    input.keyChord({XK_Control_L, XK_l});
    AppRoad::pause(0.4);
    input.typeText(poster.string());
    AppRoad::pause(0.3);
    road.pictureOf({chooser->x, chooser->y, chooser->width, chooser->height}, "2-chooser-path");
    input.keyChord({XK_Return});
    ASSERT_TRUE(road.waitFor([&] { return !road.windowTitled("Choose an image"); }, 10));

    // The option page: the window grows to 660.
    ASSERT_TRUE(road.waitFor([&] { return road.main().height == 660; }, 20)) << "height " << road.main().height;
    AppRoad::pause(0.8);
    w = road.main();
    road.picture("3-option-page");

    // The width cell (at the page's top), 1200 and Return: the presentation window is 1200 × 750.
    input.moveTo(w.x + kWidthCellX, w.y + kWidthCellY);
    input.click();
    AppRoad::pause(0.4);
    input.keyChord({XK_Control_L, XK_a});
    input.typeText("1200");
    input.keyChord({XK_Return});
    AppRoad::pause(0.6);
    road.picture("3a-width-1200");

    ASSERT_GT(page.scrollToStart("3b-option-page-foot"), 0) << "no Start button in view";
    page.pressStartButton();
    std::optional<testing::Geometry> presented;
    ASSERT_TRUE(road.waitFor([&] { return (presented = road.windowSized(1200, 750)).has_value(); }, 20))
        << "no 1200 × 750 presentation window";
    EXPECT_NEAR(presented->x, (1920 - 1200) / 2, 2);
    EXPECT_TRUE(road.waitForPixel(presented->x + 30, presented->y + 720, posterCorner, 20)) << "no poster drawn";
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
    ASSERT_TRUE(road.waitFor([&] { return !road.windowSized(1200, 750); }, 15)) << "the presentation window stayed";
    EXPECT_TRUE(road.waitFor([&] { return road.mainInFront(); }, 5)) << "the main window is not in front";
    std::optional<bool> start;
    EXPECT_TRUE(road.waitFor([&] { return (start = page.readsStart("5-after-ctrl-q")).value_or(false); }, 5))
        << "the button does not read \"Start playing\"";
    road.picture("5-after-ctrl-q");

    // Second round, ended by "Stop playing": the same draft and folder, the main window in front.
    page.pressStartButton();
    ASSERT_TRUE(road.waitFor([&] { return (presented = road.windowSized(1200, 750)).has_value(); }, 20))
        << "no presentation in the second round";
    EXPECT_TRUE(road.waitForPixel(presented->x + 30, presented->y + 720, posterCorner, 20)) << "no poster drawn";
    EXPECT_TRUE(road.waitFor([&] { return !(start = page.readsStart("6a-stop-label")).value_or(true); }, 5))
        << "the button does not read \"Stop playing\" while presenting";
    road.screen("6-second-round");
    page.pressStartButton();
    ASSERT_TRUE(road.waitFor([&] { return !road.windowSized(1200, 750); }, 15)) << "\"Stop playing\" left it shown";
    EXPECT_TRUE(road.waitFor([&] { return road.mainInFront(); }, 5)) << "the main window is not in front";
    EXPECT_TRUE(road.waitFor([&] { return (start = page.readsStart("7a-start-label")).value_or(false); }, 5))
        << "the button does not read \"Start playing\" after the second round";
    road.picture("7-after-stop-playing");
    EXPECT_EQ(foldersOf(testing::filesUnder(shots, ".png")).size(), 1u) << "the second round made another session";

    // The card's close button: back to the three source buttons.
    page.closeCard(kImageCardCloseY);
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

    // A panel along the bottom: the work area is 1040 high.
    Display* dpy = road.display();
    long area[4] = {0, 0, 1920, 1040};
    XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    XSync(dpy, False);
    testing::setReturningUser();

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("w1-home")) << "height " << road.main().height;

    auto w = road.main();
    input.moveTo(w.x + 210, w.y + kWebsiteRow.y + 30);
    input.click();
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
    ASSERT_TRUE(road.waitFor([&] { return (presented = road.windowSized(1440, 1040 - 32)).has_value(); }, 30))
        << "no 1440 × 1008 presentation window; " << describe(road.stack());
    EXPECT_NEAR(presented->x, (1920 - 1440) / 2, 2);
    // The page has drawn once the window's bottom right shows its yellow.
    EXPECT_TRUE(road.waitForPixel(presented->x + 1300, presented->y + 950,
                                  [](auto r, auto, auto b) { return r > 120 && b < 80; }, 60))
        << "the page was not drawn";
    // The presentation covers the main window: its label is read again once it is back.
    road.screen("w4-presenting");

    input.moveTo(presented->x + 700, presented->y + 450);
    input.keyChord({XK_Control_L, XK_q});
    ASSERT_TRUE(road.waitFor([&] { return !road.windowSized(1440, 1008); }, 15)) << "the presentation window stayed";
    EXPECT_TRUE(road.waitFor([&] { return road.mainInFront(); }, 5)) << "the main window is not in front";
    std::optional<bool> start;
    EXPECT_TRUE(road.waitFor([&] { return (start = page.readsStart("w5a-start-label")).value_or(false); }, 5))
        << "the button does not read \"Start playing\"";
    road.picture("w5-after-stop");

    page.closeCard(kWebsiteCardCloseY);
    EXPECT_TRUE(road.waitFor([&] { return road.main().height != 660; }, 15)) << "height " << road.main().height;
    road.waitForSettledHeight(15);
    auto back = road.pictureWhen("w6-sources-again", PresentationRoad::rowsShown, 15);
    ASSERT_TRUE(back);
    EXPECT_TRUE(PresentationRoad::rowsShown(*back)) << "no source buttons after closing the card";

    EXPECT_TRUE(road.quit());
}

}  // namespace
}  // namespace velra
