#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "presentation/FigmaPresentationSurface.h"
#include "presentation/ImagePresentationSurface.h"

namespace velra {
namespace {

TEST(FigmaSurfaceScale, ScalesTheDesignWidthToTheWindowWidth) {
    EXPECT_DOUBLE_EQ(figmaSurfaceScale({750, 1624}, {375, 812}), 2.0);
    EXPECT_DOUBLE_EQ(figmaSurfaceScale({1440, 900}, {1440, 900}), 1.0);
    EXPECT_DOUBLE_EQ(figmaSurfaceScale({800, 600}, {0, 0}), 800.0);  // a design width under 1 counts as 1
    EXPECT_DOUBLE_EQ(figmaSurfaceScale({800, 600}, {0.5, 10}), 800.0);
}

TEST(ImageSurfaceFill, FillsTheFrameKeepingTheAspectRatioCentred) {
    EXPECT_EQ(aspectFillRect({200, 100}, {100, 100}), (Rect{-50, 0, 200, 100}));
    EXPECT_EQ(aspectFillRect({100, 400}, {200, 200}), (Rect{0, -300, 200, 800}));
    EXPECT_EQ(aspectFillRect({50, 25}, {200, 100}), (Rect{0, 0, 200, 100}));
    EXPECT_EQ(aspectFillRect({0, 0}, {200, 100}), (Rect{0, 0, 200, 100}));
}

TEST(ImageSurfaceVisiblePart, CoversOnlyWhatTheWindowShowsAtDeviceScale) {
    // A 1440 x 40000 page in a 1440 x 900 window: only the middle 900 rows are read.
    const Rect tallTarget = aspectFillRect({1440, 40000}, {1440, 900});
    const auto tall = visibleImagePart({1440, 40000}, tallTarget, {0, 0, 1440, 900}, 1);
    EXPECT_EQ(tall.pixelWidth, 1440);
    EXPECT_EQ(tall.pixelHeight, 900);
    EXPECT_EQ(tall.destination, (Rect{0, 0, 1440, 900}));
    EXPECT_EQ(tall.source, (Rect{0, 19550, 1440, 900}));

    // At scale 2 the same points take twice the pixels each way, from the same image rows.
    const auto doubled = visibleImagePart({1440, 40000}, tallTarget, {0, 0, 1440, 900}, 2);
    EXPECT_EQ(doubled.pixelWidth, 2880);
    EXPECT_EQ(doubled.pixelHeight, 1800);
    EXPECT_EQ(doubled.source, tall.source);

    // A 2x image (point size half its pixels) still maps points to its own pixels.
    const auto retina = visibleImagePart({2880, 80000}, tallTarget, {0, 0, 1440, 900}, 2);
    EXPECT_EQ(retina.pixelHeight, 1800);
    EXPECT_EQ(retina.source, (Rect{0, 39100, 2880, 1800}));

    // A target that ends between pixels is covered out to whole pixels.
    const auto fractional = visibleImagePart({100, 100}, {10.25, 0, 50.5, 50.5}, {0, 0, 200, 200}, 1);
    EXPECT_EQ(fractional.destination, (Rect{10, 0, 51, 51}));
    EXPECT_EQ(fractional.pixelWidth, 51);

    // Nothing shows: nothing to render.
    EXPECT_TRUE(visibleImagePart({100, 100}, {0, 0, 100, 100}, {200, 200, 50, 50}, 1).isEmpty());
    EXPECT_TRUE(visibleImagePart({0, 0}, {0, 0, 100, 100}, {0, 0, 100, 100}, 1).isEmpty());
}

// Rows of a tall test image: colour band b covers rows [b * 1000, (b + 1) * 1000).
std::uint32_t bandColour(int row) { return 0xFF000000u | static_cast<std::uint32_t>((row / 1000) * 0x060403); }

TEST(ImageSurfaceVisiblePart, RendersRowsPastCairosLimit) {
    constexpr int kWidth = 64, kHeight = 40000;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) std::fill_n(pixels.begin() + std::ptrdiff_t(y) * kWidth, kWidth, bandColour(y));
    const ImageRef image = Image::fromPixels(kWidth, kHeight, std::move(pixels));
    ASSERT_TRUE(image);

    // The bottom of the page, beyond row 32767, scrolled into a 64 x 200 window.
    const ImageVisiblePart part = visibleImagePart({kWidth, kHeight}, {0, -39800, kWidth, kHeight}, {0, 0, 64, 200}, 1);
    ASSERT_EQ(part.source, (Rect{0, 39800, 64, 200}));
    const ImageRef rendered = renderImagePart(*image, part);
    ASSERT_TRUE(rendered);
    ASSERT_EQ(rendered->pixelWidth(), 64);
    ASSERT_EQ(rendered->pixelHeight(), 200);
    for (int y : {0, 99, 199}) EXPECT_EQ(rendered->pixelAt(32, y), bandColour(39800 + y)) << y;

    // The middle of the page at device scale 2: each image row fills two pixel rows.
    const ImageVisiblePart middle =
        visibleImagePart({kWidth, kHeight}, {0, -19950, kWidth, kHeight}, {0, 0, 64, 100}, 2);
    const ImageRef sharp = renderImagePart(*image, middle);
    ASSERT_TRUE(sharp);
    EXPECT_EQ(sharp->pixelHeight(), 200);
    EXPECT_EQ(sharp->pixelAt(10, 10), bandColour(19950));
    EXPECT_EQ(sharp->pixelAt(10, 190), bandColour(20049));
}

TEST(ImageSurfaceVisiblePart, ReadsAHugeImageInBandsWithoutSeams) {
    // 40000 columns shrunk to 100 pixels: each output pixel reads 400 columns, so the width is read
    // in bands. A uniform image must come out uniform, band edges included.
    constexpr int kWidth = 40000, kHeight = 20;
    const ImageRef image = Image::filled(kWidth, kHeight, 0xFF2080C0);
    const ImageVisiblePart part = visibleImagePart({kWidth, kHeight}, {0, 0, 100, 0.05}, {0, 0, 100, 0.05}, 1);
    ASSERT_EQ(part.pixelWidth, 100);
    const ImageRef rendered = renderImagePart(*image, part);
    ASSERT_TRUE(rendered);
    for (int x = 0; x < rendered->pixelWidth(); ++x) ASSERT_EQ(rendered->pixelAt(x, 0), 0xFF2080C0u) << x;
}

}  // namespace
}  // namespace velra
