// Presentations larger than the screen in the real executable, as a returning user, by XTest, on a
// 1440 × 900 screen without a window manager and with one (openbox): images of
// 1440 × 1200 and 1000 × 3000 at the default width, and a website 1600 wide. The presentation
// window's real frame must lie on the screen, sized to what fits (an image keeping its aspect),
// with the whole content drawn in it. Pictures go to test-artifacts/oversized/.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/CompositingDesktop.h"
#include "support/PresentationRoad.h"
#include "support/ServedPage.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::Geometry;
using testing::PresentationRoad;

constexpr int kScreenWidth = 1440, kScreenHeight = 900;
// The width cell of the website's option page (below its 215-high card).
constexpr int kWebsiteWidthCellY = 346;

using Colour = bool (*)(std::uint8_t, std::uint8_t, std::uint8_t);
// The quadrants' colours, also dimmed under the tutorial's veil.
bool isRed(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r > g + 40 && r > b + 40; }
bool isYellow(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r > b + 40 && g > b + 40 && r > 60; }
bool isGreen(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return g > r + 40 && g > b + 40; }
bool isBlue(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return b > r + 40 && b > g + 40; }

// An image in four quadrants: red, yellow / green, blue.
bool writeQuadrants(const std::filesystem::path& file, int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            pixels[static_cast<std::size_t>(y) * width + x] =
                !bottom ? (right ? 0xFFE6D232u : 0xFFDC2828u) : (right ? 0xFF283CDCu : 0xFF28B43Cu);
        }
    return codec::writePNG(*Image::fromPixels(width, height, std::move(pixels)), file);
}

class OversizedPresentation : public ::testing::TestWithParam<bool> {
protected:
    OversizedPresentation()
        : road_("oversized", testing::PrivateDisplay::Options{.screen = std::to_string(kScreenWidth) + "x" +
                                                                       std::to_string(kScreenHeight) + "x24"}),
          page_(road_) {}

    void SetUp() override {
        ASSERT_TRUE(road_.ready()) << "needs Xvfb and dbus-daemon";
        if (withWindowManager()) {
            desktop_.emplace(road_.display(), false);
            ASSERT_TRUE(desktop_->ok()) << "needs openbox";
        }
        testing::setReturningUser();
        ASSERT_TRUE(road_.launch()) << "no window appeared";
        ASSERT_TRUE(page_.waitForHomeRows(name("1-home"))) << "height " << road_.main().height;
    }
    void TearDown() override { EXPECT_TRUE(road_.quit()); }

    bool withWindowManager() const { return GetParam(); }
    std::string name(const std::string& step) const { return (withWindowManager() ? "wm-" : "bare-") + step; }

    // Start, then the presentation window once its frame has settled at `width` × `height` (a
    // point either way). Its last frame when it never does.
    std::optional<Geometry> present(int width, int height, const std::string& picture) {
        page_.pressStartButton();
        std::optional<Geometry> shown, last;
        AppRoad::waitFor(
            [&] {
                shown = road_.windowTitled("Velra Presentation");
                const bool settled = shown && last && shown->x == last->x && shown->y == last->y &&
                                     std::abs(shown->width - width) <= 1 && std::abs(shown->height - height) <= 1;
                last = shown;
                if (!settled) AppRoad::pause(0.2);
                return settled;
            },
            30);
        road_.screen(name(picture));
        return last;
    }

    static std::string describe(const std::optional<Geometry>& g) {
        if (!g) return "no presentation window";
        return std::to_string(g->width) + "×" + std::to_string(g->height) + "+" + std::to_string(g->x) + "+" +
               std::to_string(g->y);
    }

    // The frame lies on the screen, and the content's four corners show the given colours.
    void expectShownWhole(const Geometry& g, const std::vector<Colour>& corners, const std::string& picture) {
        EXPECT_GE(g.x, 0) << describe(g);
        EXPECT_GE(g.y, 0) << describe(g);
        EXPECT_LE(g.x + g.width, kScreenWidth) << describe(g);
        EXPECT_LE(g.y + g.height, kScreenHeight) << describe(g);
        const int inset = std::min(24, std::min(g.width, g.height) / 4);
        const int xs[] = {g.x + inset, g.x + g.width - inset, g.x + inset, g.x + g.width - inset};
        const int ys[] = {g.y + inset, g.y + inset, g.y + g.height - inset, g.y + g.height - inset};
        for (std::size_t i = 0; i < corners.size(); ++i)
            EXPECT_TRUE(road_.waitForPixel(xs[i], ys[i], corners[i], 30))
                << "corner " << i << " of " << describe(g) << " does not show its colour";
        road_.screen(name(picture));
    }

    // Ctrl+Q over the presentation; whether it went and the main window is back at rest.
    bool stop(const Geometry& g) {
        road_.input().moveTo(g.x + g.width / 2, g.y + g.height / 2);
        road_.input().keyChord({XK_Control_L, XK_q});
        const bool gone = AppRoad::waitFor([&] { return !road_.windowTitled("Velra Presentation"); }, 15);
        AppRoad::pause(1.0);
        return gone;
    }

    AppRoad road_;
    PresentationRoad page_;
    std::optional<testing::CompositingDesktop> desktop_;
};

TEST_P(OversizedPresentation, TallImagesFitTheScreenKeepingTheirAspect) {
    const auto wide = testing::testHome() / "Wide_Board.png";
    const auto tall = testing::testHome() / "Tall_Board.png";
    ASSERT_TRUE(writeQuadrants(wide, 1440, 1200));
    ASSERT_TRUE(writeQuadrants(tall, 1000, 3000));
    const std::vector<Colour> quadrants{isRed, isYellow, isGreen, isBlue};

    // 1440 × 1200 at the default width 1440: 1080 × 900, its whole height on the screen.
    ASSERT_TRUE(page_.chooseImageFile(wide, name("2-chooser"))) << "no option page";
    AppRoad::pause(0.8);
    ASSERT_GT(page_.scrollToStart(name("3-option-page-foot")), 0) << "no Start button in view";
    auto shown = present(1080, 900, "4-wide-frame");
    ASSERT_TRUE(shown) << describe(shown);
    EXPECT_EQ(shown->width, 1080) << describe(shown);
    EXPECT_EQ(shown->height, 900) << describe(shown);
    expectShownWhole(*shown, quadrants, "4-wide-presented");
    ASSERT_TRUE(stop(*shown)) << "Ctrl+Q left the presentation";

    // 1000 × 3000 at width 1440 asks for 1440 × 4320: 300 × 900.
    page_.closeCard(testing::kImageCardCloseY);
    ASSERT_TRUE(road_.waitFor([&] { return road_.main().height != 660; }, 15)) << "the option page stayed";
    road_.waitForSettledHeight(15);
    auto sources = road_.pictureWhen(name("5-sources-again"), PresentationRoad::rowsShown, 15);
    const int rows = sources ? PresentationRoad::rowsAt(*sources) : -1;
    ASSERT_GT(rows, 0) << "no source buttons after closing the card";
    ASSERT_TRUE(page_.chooseImageFile(tall, name("6-chooser"), rows - 120)) << "no option page";
    AppRoad::pause(0.8);
    ASSERT_GT(page_.scrollToStart(name("7-option-page-foot")), 0) << "no Start button in view";
    shown = present(300, 900, "8-tall-frame");
    ASSERT_TRUE(shown) << describe(shown);
    EXPECT_EQ(shown->width, 300) << describe(shown);
    EXPECT_EQ(shown->height, 900) << describe(shown);
    EXPECT_NEAR(shown->x, (kScreenWidth - 300) / 2, 1) << describe(shown);
    expectShownWhole(*shown, quadrants, "8-tall-presented");
    ASSERT_TRUE(stop(*shown)) << "Ctrl+Q left the presentation";
}

TEST_P(OversizedPresentation, AWebsiteWiderThanTheScreenTakesItsWidth) {
    testing::ServedPage site(
        "<html><head><title>Wide Launch</title></head>"
        "<body style='margin:0;height:100vh;background:linear-gradient(90deg,#dc2828 50%,#283cdc 50%)'>"
        "</body></html>");
    auto& input = road_.input();
    ASSERT_TRUE(page_.enterWebsiteAddress(site.url())) << "height " << road_.main().height;
    AppRoad::pause(1.5);

    // Width 1600 on a screen 1440 wide: the screen's width, as high as the work area less 32.
    auto w = road_.main();
    input.moveTo(w.x + testing::kWidthCellX, w.y + kWebsiteWidthCellY);
    input.click();
    AppRoad::pause(0.4);
    input.keyChord({XK_Control_L, XK_a});
    input.typeText("1600");
    input.keyChord({XK_Return});
    AppRoad::pause(0.6);
    road_.picture(name("2-width-1600"));
    ASSERT_GT(page_.scrollToStart(name("3-option-page-foot")), 0) << "no Start button in view";
    auto shown = present(kScreenWidth, kScreenHeight - 32, "4-website-frame");
    ASSERT_TRUE(shown) << describe(shown);
    EXPECT_EQ(shown->width, kScreenWidth) << describe(shown);
    EXPECT_EQ(shown->x, 0) << describe(shown);
    // The page is laid out in the window: its red half on the left, its blue half on the right.
    expectShownWhole(*shown, {isRed, isBlue, isRed, isBlue}, "4-website-presented");
    ASSERT_TRUE(stop(*shown)) << "Ctrl+Q left the presentation";
}

INSTANTIATE_TEST_SUITE_P(Desktops, OversizedPresentation, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithWindowManager" : "WithoutWindowManager"; });

}  // namespace
}  // namespace velra
