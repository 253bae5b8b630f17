#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velra
