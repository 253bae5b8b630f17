/*
 * Checks that a rectangle cut from an image is enlarged by repeating its pixels, and that one off
 * the pixel grid, beyond the image or too large gives no image.
 */
#include <gtest/gtest.h>

#include "ui/ImageResampling.h"

namespace velra {
namespace {

TEST(ImageEnlargement, RepeatsEachPixelOfTheRectangleAWholeFactorEachWay) {
    // 3 × 2: columns a b c over d e f.
    const std::vector<std::uint32_t> source{0xFF0000AA, 0xFF0000BB, 0xFF0000CC, 0xFF0000DD, 0xFF0000EE, 0xFF0000FF};
    ImageRef image = Image::fromPixels(3, 2, source);
    ImageRef enlarged = enlargeByWholeFactor(*image, {1, 0, 2, 2}, 3, 3.0);
    ASSERT_TRUE(enlarged);
    EXPECT_EQ(enlarged->pixelWidth(), 6);
    EXPECT_EQ(enlarged->pixelHeight(), 6);
    EXPECT_EQ(enlarged->pointSize(), (Size{2, 2}));
    // Whole-number division leads each pixel back to its source: (4, 5) reads index (5 / 3) * 3 +
    // 1 + 4 / 3 = 5, which is f.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(enlarged->pixelAt(x, y), source[(y / 3) * 3 + 1 + x / 3]) << x << "," << y;

    EXPECT_FALSE(enlargeByWholeFactor(*image, {0.5, 0, 2, 2}, 2)) << "not whole pixels";
    EXPECT_FALSE(enlargeByWholeFactor(*image, {2, 0, 2, 2}, 2)) << "past the image";
    EXPECT_FALSE(enlargeByWholeFactor(*image, {0, 0, 3, 2}, 20000)) << "too large";
}

}  // namespace
}  // namespace velra
