// The key views of the real executable drawn by each of GTK's renderers (GL, here on the software
// rasteriser, and cairo), side by side: neither shows the magenta of a drawing the renderer could
// not make, and the two agree area by area, so no layer (a blur, a material, a gradient) is missing
// from either. Pictures go to test-artifacts/renderers/.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "support/PresentationRoad.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::Box;
using testing::PresentationRoad;

int magentaPixels(const Image& image) {
    int count = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const std::uint32_t p = image.pixelAt(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            count += r > 180 && b > 180 && g < 80 ? 1 : 0;
        }
    return count;
}

// The largest mean difference of the two pictures over tiles of 40 points: a layer missing from one
// renderer's drawing shows as a tile far apart, where a whole-picture mean would hide it.
double worstTileDifference(const Image& a, const Image& b, Box& where) {
    double worst = 0;
    constexpr int kTile = 40;
    for (int y = 0; y + kTile <= a.pixelHeight(); y += kTile)
        for (int x = 0; x + kTile <= a.pixelWidth(); x += kTile) {
            const Box tile{x, y, kTile, kTile};
            const double d = testing::meanDifference(a, b, tile);
            if (d > worst) {
                worst = d;
                where = tile;
            }
        }
    return worst;
}

// The home at rest and the option page of a chosen image, under `renderer`.
std::map<std::string, ImageRef> keyViews(const std::string& renderer, const std::filesystem::path& poster) {
    std::map<std::string, ImageRef> views;
    AppRoad road("renderers");
    if (!road.ready()) return views;
    PresentationRoad page(road);
    testing::setReturningUser();
    if (!road.launch({{"GSK_RENDERER", renderer}})) return views;
    if (page.waitForHomeRows("home-" + renderer)) {
        // The first frames under a software GL can lag the window's last resize step.
        road.waitForSettledHeight(10, 0.6);
        AppRoad::pause(0.5);
        views["home"] = road.picture("home-" + renderer);
    }
    if (page.chooseImageFile(poster, "")) {
        road.waitForSettledHeight(10);
        AppRoad::pause(1.5);
        views["option page"] = road.picture("option-page-" + renderer);
    }
    road.quit();
    return views;
}

TEST(RenderersDisplay, KeyViewsDrawAlikeUnderGLAndCairo) {
    const auto poster = testing::testHome() / "Renderer_Poster.png";
    ASSERT_TRUE(testing::writePoster(poster));
    auto gl = keyViews("gl", poster);
    auto cairo = keyViews("cairo", poster);
    for (const char* view : {"home", "option page"}) {
        SCOPED_TRACE(view);
        ASSERT_TRUE(gl[view]) << "not reached under GL";
        ASSERT_TRUE(cairo[view]) << "not reached under cairo";
        EXPECT_LT(magentaPixels(*gl[view]), 20) << "GL";
        EXPECT_LT(magentaPixels(*cairo[view]), 20) << "cairo";
        ASSERT_EQ(gl[view]->pixelWidth(), cairo[view]->pixelWidth());
        ASSERT_EQ(gl[view]->pixelHeight(), cairo[view]->pixelHeight());
        Box where{};
        EXPECT_LT(worstTileDifference(*gl[view], *cairo[view], where), 24)
            << "apart at " << where.x << "," << where.y;
    }
}

}  // namespace
}  // namespace velra
