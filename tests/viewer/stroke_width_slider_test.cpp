// The stroke width slider's geometry: where a press sets the value, where the knob and its dot are
// drawn for values in and out of the range, and a range whose bounds are equal.

#include <gtest/gtest.h>

#include "editor/VelraEditorStrokeWidthSlider.h"

namespace velra {

namespace {

using Slider = VelraEditorStrokeWidthSlider;
constexpr VelraStrokeWidthRange kRange{2, 42};

}  // namespace

TEST(StrokeWidthSliderTest, APressSetsTheValueUnderTheKnobsCentre) {
    const struct {
        double x;
        double value;
    } table[] = {
        {0, 2},      // far left: the lower bound
        {19, 2},     // the knob's half width is the track's start
        {108, 22},   // 2 + 89 / 178 × 40
        {197, 42},   // the track's end
        {216, 42},   // far right: the upper bound
        {-50, 2},    // dragged past either end
        {400, 42},
    };
    for (const auto& row : table) EXPECT_NEAR(Slider::valueAt(row.x, kRange, Slider::kWidth), row.value, 1e-12) << row.x;
    // Nothing is rounded or stepped.
    EXPECT_NEAR(Slider::valueAt(20, kRange, Slider::kWidth), 2 + 40.0 / 178, 1e-12);
}

TEST(StrokeWidthSliderTest, TheKnobTravelsTheTrackAndItsDotPreviewsTheWidth) {
    const struct {
        double value;
        double knobX;
        double dot;
    } table[] = {
        {2, 0, 4},
        {22, 89, 16},
        {42, 178, 28},
        {-10, 0, 4},   // below the range: drawn at the nearest end
        {60, 178, 28}, // above it
    };
    for (const auto& row : table) {
        EXPECT_NEAR(Slider::knobX(row.value, kRange, Slider::kWidth), row.knobX, 1e-12) << row.value;
        EXPECT_NEAR(Slider::dotDiameter(row.value, kRange), row.dot, 1e-12) << row.value;
    }
    // A slider given less room than its knob keeps a track of one point.
    EXPECT_DOUBLE_EQ(Slider::trackLength(20), 1);
}

TEST(StrokeWidthSliderTest, EqualBoundsNeverDivideByZero) {
    const VelraStrokeWidthRange point{16, 16};
    for (double x : {0.0, 108.0, 216.0}) EXPECT_DOUBLE_EQ(Slider::valueAt(x, point, Slider::kWidth), 16);
    EXPECT_DOUBLE_EQ(Slider::fraction(16, point), 0);
    EXPECT_DOUBLE_EQ(Slider::fraction(17, point), 1);
    EXPECT_DOUBLE_EQ(Slider::dotDiameter(15, point), 4);
}

}  // namespace velra
