/*
 * Checks the blur's pixel arithmetic on small buffers: the box widths that stand in for a
 * Gaussian, both ways of treating edges, saturation, and the masks that fade a blur by row.
 * Buffers are filled with one colour, or with a single lit pixel, and changed in place, so the
 * expected bytes follow from symmetry or simple sums. The last test reads the mask stops of the
 * gradient backdrop blur through the same interpolation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "ui/BackdropBlurs.h"
#include "ui/BlurKernel.h"

namespace velra {

namespace {

// Bytes go in as blue, green, red, alpha and are stored as given; a caller wanting premultiplied
// colour passes channels no larger than alpha.
PixelBuffer solid(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
    PixelBuffer p;
    p.width = w;
    p.height = h;
    for (int i = 0; i < w * h; ++i) p.bytes.insert(p.bytes.end(), {b, g, r, a});
    return p;
}

}  // namespace

TEST(BlurKernelTest, BoxesApproximateTheGaussianVariance) {
    for (double sigma : {1.0, 2.5, 3.0, 6.0, 12.0}) {
        double variance = 0;
        for (int box : gaussianBoxes(sigma)) {
            EXPECT_EQ(box % 2, 1) << sigma;
            // A box n pixels wide has variance (n² - 1) / 12, and the variances of successive
            // passes add up: a width of 3 contributes 8 / 12. An odd width keeps the box centred
            // on its pixel, so the image does not shift.
            variance += (double(box) * box - 1) / 12;
        }
        EXPECT_NEAR(std::sqrt(variance), sigma, 0.35) << sigma;
    }
}

TEST(BlurKernelTest, UniformImagesStayUniformAndEdgesDoNotFade) {
    PixelBuffer p = solid(23, 17, 40, 80, 120, 255);
    gaussianBlur(p, 4);
    for (std::size_t i = 0; i < p.bytes.size(); i += 4) {
        ASSERT_EQ(p.bytes[i], 40);
        ASSERT_EQ(p.bytes[i + 3], 255);  // edges repeat, so no transparency creeps in
    }
}

TEST(BlurKernelTest, TransparentEdgesFadeAFullCoverageTowardsTheBorder) {
    PixelBuffer p = solid(31, 31, 255, 255, 255, 255);
    gaussianBlur(p, 2.5, BlurEdges::transparent);
    auto alpha = [&](int x, int y) { return int(p.row(y)[x * 4 + 3]); };
    EXPECT_EQ(alpha(15, 15), 255);               // far from the border nothing changes
    EXPECT_LT(alpha(0, 15), 160);                // the border reads nothing beyond itself
    EXPECT_GT(alpha(0, 15), 90);                 // about half, as a step blurred at its edge
    EXPECT_LT(alpha(0, 0), alpha(0, 15));        // a corner fades from two sides
    EXPECT_LT(alpha(1, 15), alpha(3, 15) + 1);   // rising inwards
}

TEST(BlurKernelTest, APointSpreadsSymmetricallyAndKeepsItsWeight) {
    PixelBuffer p = solid(41, 41, 0, 0, 0, 0);
    std::uint8_t* centre = p.row(20) + 20 * 4;
    for (int c = 0; c < 4; ++c) centre[c] = 255;
    gaussianBlur(p, 2);
    auto alpha = [&](int x, int y) { return int(p.row(y)[x * 4 + 3]); };
    EXPECT_EQ(alpha(17, 20), alpha(23, 20));
    EXPECT_EQ(alpha(20, 17), alpha(20, 23));
    EXPECT_GT(alpha(20, 20), alpha(22, 20));
    long total = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) total += alpha(x, y);
    // The single lit pixel had an alpha of 255, so that is what the sum over the buffer should
    // come back to.
    EXPECT_NEAR(total, 255, 40);  // rounding of three passes, not lost light
}

TEST(BlurKernelTest, SaturationKeepsGreysAndPremultipliedBounds) {
    PixelBuffer grey = solid(2, 1, 90, 90, 90, 255);
    saturateBGRA(grey, 1.4);
    EXPECT_EQ(grey.bytes[0], 90);
    EXPECT_EQ(grey.bytes[2], 90);
    PixelBuffer red = solid(1, 1, 20, 20, 120, 128);  // premultiplied: channels never exceed alpha
    // Saturating moves channels away from grey: red rises and has to stop at the alpha of 128,
    // while blue falls below its 20.
    saturateBGRA(red, 3);
    EXPECT_LE(red.bytes[2], 128);
    EXPECT_LT(red.bytes[0], 20);
}

TEST(BlurKernelTest, MaskStrengthInterpolatesBetweenStops) {
    const BlurMaskStops stops{{0, 1}, {0.24, 0.62}, {0.55, 0.22}, {0.78, 0.04}, {1, 0}};
    EXPECT_DOUBLE_EQ(blurMaskStrength(stops, -1), 1);
    EXPECT_DOUBLE_EQ(blurMaskStrength(stops, 0), 1);
    // Halfway between the stops at 0 and 0.24, so the strength is the mean of 1 and 0.62.
    // Positions outside 0 to 1 take the value of the nearest end stop.
    EXPECT_NEAR(blurMaskStrength(stops, 0.12), 0.81, 1e-12);
    EXPECT_NEAR(blurMaskStrength(stops, 0.55), 0.22, 1e-12);
    EXPECT_DOUBLE_EQ(blurMaskStrength(stops, 1), 0);
    EXPECT_DOUBLE_EQ(blurMaskStrength(stops, 2), 0);

    PixelBuffer p = solid(1, 3, 200, 200, 200, 200);
    // The three rows get strengths 0, 0.5 and 1, turning an alpha of 200 into 0, 100 and 200.
    applyRowMask(p, [](int row) { return row / 2.0; });
    EXPECT_EQ(p.row(0)[3], 0);
    EXPECT_EQ(p.row(1)[3], 100);
    EXPECT_EQ(p.row(2)[3], 200);
}

TEST(BlurKernelTest, GradientBackdropBlurIsFullAtItsEdgeAndAbsentOpposite) {
    using Edge = VelraGradientBackdropBlur::Edge;
    // Position 0 is the top of the view and 1 its bottom, whichever edge the blur belongs to.
    const auto bottom = VelraGradientBackdropBlur::maskStops(Edge::bottom);
    EXPECT_DOUBLE_EQ(blurMaskStrength(bottom, 1), 1);
    EXPECT_DOUBLE_EQ(blurMaskStrength(bottom, 0), 0);
    EXPECT_DOUBLE_EQ(blurMaskStrength(bottom, 0.25), 0.25);
    const auto top = VelraGradientBackdropBlur::maskStops(Edge::top);
    EXPECT_DOUBLE_EQ(blurMaskStrength(top, 0), 1);
    EXPECT_DOUBLE_EQ(blurMaskStrength(top, 1), 0);
}

}  // namespace velra
