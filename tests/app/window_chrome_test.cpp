#include <gtest/gtest.h>

#include <string>

#include "ui/CursorImages.h"
#include "ui/PreferredPresentationScreen.h"

namespace velra {
namespace {

// Alpha of the drawn cursor image at a point (image coordinates, y down).
int alphaAt(const Cairo::RefPtr<Cairo::ImageSurface>& image, double x, double y) {
    image->flush();
    const auto* row = image->get_data() + static_cast<int>(y) * image->get_stride();
    const auto pixel = reinterpret_cast<const std::uint32_t*>(row)[static_cast<int>(x)];
    return static_cast<int>(pixel >> 24);
}

TEST(DrawnResizeCursor, TheUnavailableHeadIsFaded) {
    // Top-left corner of a window at its minimum size: it can grow (outward, up-left) but not shrink.
    auto image = drawResizeCursorImage(-1, 1, false, true);
    ASSERT_EQ(image->get_width(), 28);
    ASSERT_EQ(image->get_height(), 28);
    // Centroids of the two heads: outward towards the top left, inward towards the bottom right.
    const double d = (11 + 4 + 4) / 3.0 / std::sqrt(2.0);
    EXPECT_EQ(alphaAt(image, 14 - d, 14 - d), 255);
    EXPECT_NEAR(alphaAt(image, 14 + d, 14 + d), 0.22 * 255, 3);
    EXPECT_EQ(alphaAt(image, 14, 14), 0) << "the hot spot lies between the heads";

    auto both = drawResizeCursorImage(1, -1, true, true);
    EXPECT_EQ(alphaAt(both, 14 - d, 14 - d), 255);
    EXPECT_EQ(alphaAt(both, 14 + d, 14 + d), 255);
}

TEST(SymbolCursor, KnownSymbolsAreDrawnAndUnknownOnesAreNot) {
    EXPECT_TRUE(drawSymbolCursorImage(upLeftDownRightResizeCursor().name()));
    EXPECT_TRUE(drawSymbolCursorImage(downLeftUpRightResizeCursor().name()));
    EXPECT_FALSE(drawSymbolCursorImage("no.such.symbol"));
}

TEST(PresentationScreen, WindowScreenThenMainThenFirstThenNone) {
    using S = std::string;
    const std::vector<S> screens{"left", "right"};
    EXPECT_EQ(choosePresentationScreen<S>(S("right"), S("left"), screens), "right");
    EXPECT_EQ(choosePresentationScreen<S>(std::nullopt, S("left"), screens), "left");
    EXPECT_EQ(choosePresentationScreen<S>(std::nullopt, std::nullopt, screens), "left");
    EXPECT_EQ(choosePresentationScreen<S>(std::nullopt, std::nullopt, {}), std::nullopt);
}

}  // namespace
}  // namespace velra
