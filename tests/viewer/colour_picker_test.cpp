// The colour picker's model: where the panel floats and how its move is clamped, what the field
// and the sliders set for a pointer position, where the knobs sit, the checkerboard, and the
// eyedropper's round trip through a sampler of the test's own.

#include <gtest/gtest.h>

#include "core/ColourSpace.h"
#include "viewer/VelraColourPickerGeometry.h"
#include "viewer/ViewerModeFixture.h"

using namespace velra;
using namespace velra::testing;
namespace cp = velra::colourPicker;

namespace {

struct ColourPicker : ::testing::Test {
    ViewerModeFixture m{{{1600, 1000}}, true};
    VelraQuickViewerView& v = m.view();
};

// A sampler that completes when the test says.
struct HeldSampler : VelraScreenColourSampler {
    SelectionHandler handler;
    int shows = 0;
    void show(SelectionHandler h) override {
        handler = std::move(h);
        ++shows;
    }
    void complete(std::optional<VelraSampledColour> c) {
        auto h = std::move(handler);
        h(c);
    }
};

}  // namespace

TEST_F(ColourPicker, CentreDefaultsAndClamps) {
    const struct {
        Size area;
        std::optional<Point> moved;
        Point centre;
    } cases[] = {
        {{900, 700}, std::nullopt, {470, 508}},
        {{500, 300}, std::nullopt, {384, 142}},  // x stops at 500 - 116; the default y is 142
        {{200, 200}, std::nullopt, {116, 142}},  // an area smaller than the panel: the least centre
        {{900, 700}, Point{600, 300}, {600, 300}},
        {{900, 700}, Point{-50, -50}, {116, 142}},
        {{900, 700}, Point{5000, 5000}, {784, 566}},
        // A smaller window pulls a moved panel back inside.
        {{400, 400}, Point{600, 300}, {284, 266}},
    };
    for (const auto& c : cases) {
        v.editorColourPickerPosition = c.moved;
        EXPECT_EQ(v.colourPickerCentre(c.area), c.centre) << c.area.width << " × " << c.area.height;
    }
    // Laying out in a small area leaves the stored position as the user left it.
    EXPECT_EQ(v.editorColourPickerPosition.get(), (Point{600, 300}));
}

TEST_F(ColourPicker, HandleDragClampsAndTheNextDragStartsFromTheClampedPlace) {
    const Size area{900, 700};
    v.moveColourPicker({0, 0}, area);
    EXPECT_EQ(v.editorColourPickerDragOrigin, (Point{470, 508}));
    v.moveColourPicker({-40, 30}, area);
    EXPECT_EQ(v.editorColourPickerPosition.get(), (Point{430, 538}));
    v.moveColourPicker({-2000, -2000}, area);
    EXPECT_EQ(v.editorColourPickerPosition.get(), (Point{116, 142}));
    v.endColourPickerMove();
    EXPECT_FALSE(v.editorColourPickerDragOrigin);

    v.moveColourPicker({10, 20}, area);
    EXPECT_EQ(v.editorColourPickerPosition.get(), (Point{126, 162}));
    v.endColourPickerMove();
}

TEST_F(ColourPicker, FieldAndSlidersMapPointerPositions) {
    // Field: (x, y) → saturation, brightness.
    const struct {
        Point at;
        double s, b;
    } field[] = {
        {{8.5, 8.5}, 0, 1},        // white
        {{207.5, 8.5}, 1, 1},      // top-right corner
        {{0, 166}, 0, 0},          // bottom-left corner
        {{500, -40}, 1, 1},        // beyond the edges: clamped
        {{108, 83}, 0.5, 0.5},
    };
    for (const auto& f : field) {
        v.setColourFromField(f.at);
        EXPECT_DOUBLE_EQ(v.editorColourSaturation.get(), f.s) << f.at.x << ", " << f.at.y;
        EXPECT_DOUBLE_EQ(v.editorColourBrightness.get(), f.b) << f.at.x << ", " << f.at.y;
        // The knob follows, and never leaves the field.
        const Point k = cp::fieldKnobCentre(f.s, f.b);
        EXPECT_GE(k.x - cp::kFieldKnob / 2, 0);
        EXPECT_LE(k.x + cp::kFieldKnob / 2, cp::kFieldSize.width);
        EXPECT_GE(k.y - cp::kFieldKnob / 2, 0);
        EXPECT_LE(k.y + cp::kFieldKnob / 2, cp::kFieldSize.height);
    }
    EXPECT_EQ(cp::fieldKnobCentre(1, 0), (Point{207.5, 157.5}));

    const struct {
        double x, hue;
    } hues[] = {{5, 0}, {183, 1}, {94, 0.5}, {-30, 0}, {400, 1}};
    for (const auto& h : hues) {
        v.setHueFromSlider(h.x);
        EXPECT_DOUBLE_EQ(v.editorColourHue.get(), h.hue) << h.x;
    }
    EXPECT_DOUBLE_EQ(cp::hueKnobLeading(0), 5);
    EXPECT_DOUBLE_EQ(cp::hueKnobLeading(1), 183);  // its trailing edge 5 short of the slider's

    const struct {
        double x, opacity;
    } opacities[] = {{5, 0}, {140, 1}, {72.5, 0.5}, {-1, 0}, {173, 1}};
    for (const auto& o : opacities) {
        v.setOpacityFromSlider(o.x);
        EXPECT_DOUBLE_EQ(v.editorColourOpacity.get(), o.opacity) << o.x;
    }
    EXPECT_DOUBLE_EQ(cp::opacityKnobLeading(1) + cp::kSliderKnob + cp::kSliderMargin, cp::kOpacitySize.width);
}

TEST_F(ColourPicker, PanelPartsFillTheContentWidth) {
    EXPECT_DOUBLE_EQ(cp::kFieldFrame.maxX(), cp::kPanelWidth - cp::kPadding);
    EXPECT_DOUBLE_EQ(cp::kOpacityFrame.maxX(), cp::kPanelWidth - cp::kPadding);
    EXPECT_DOUBLE_EQ(cp::kOpacityFrame.maxY(), cp::kPanelHeight - cp::kPadding);
    // The grip's centre lies 7 above the panel's top edge.
    EXPECT_DOUBLE_EQ(cp::kMoveHandleFrame.midY(), -7);
}

TEST(ColourPickerChecker, AlternatesFromTheDarkerSquare) {
    // 173 × 38 points: 20 columns by 5 rows of 9-point squares, the first one "252525".
    EXPECT_FALSE(cp::isLightCheckerSquare(0, 0));
    EXPECT_TRUE(cp::isLightCheckerSquare(1, 0));
    EXPECT_TRUE(cp::isLightCheckerSquare(0, 1));
    EXPECT_FALSE(cp::isLightCheckerSquare(19, 4) == cp::isLightCheckerSquare(18, 4));
    EXPECT_EQ(int(std::ceil(cp::kOpacitySize.width / cp::kCheckerSquare)), 20);
    EXPECT_EQ(int(std::ceil(cp::kOpacitySize.height / cp::kCheckerSquare)), 5);
}

TEST(ColourSpace, RGBToHSBAndBack) {
    const struct {
        RGB rgb;
        HSB hsb;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 1}},
        {{0, 1, 0}, {1.0 / 3, 1, 1}},
        {{0, 0, 1}, {2.0 / 3, 1, 1}},
        {{1, 0, 1}, {5.0 / 6, 1, 1}},
        {{1, 0, 0.5}, {11.0 / 12, 1, 1}},  // hue just short of the turn, never negative
        {{1, 1, 1}, {0, 0, 1}},
        {{0.5, 0.5, 0.5}, {0, 0, 0.5}},
        {{0, 0, 0}, {0, 0, 0}},
        {{0.5, 0.25, 0.25}, {0, 0.5, 0.5}},
        {{2, -1, 0}, {0, 1, 1}},  // out of range: clamped
    };
    for (const auto& c : cases) {
        const HSB hsb = hsbFromRGB(c.rgb);
        EXPECT_NEAR(hsb.hue, c.hsb.hue, 1e-12) << c.rgb.red << " " << c.rgb.green << " " << c.rgb.blue;
        EXPECT_NEAR(hsb.saturation, c.hsb.saturation, 1e-12);
        EXPECT_NEAR(hsb.brightness, c.hsb.brightness, 1e-12);
    }
    // Every 8-bit grey step and a spread of colours come back as they were.
    for (int r = 0; r <= 255; r += 15)
        for (int g = 0; g <= 255; g += 17)
            for (int b = 0; b <= 255; b += 51) {
                const RGB in{r / 255.0, g / 255.0, b / 255.0};
                const RGB out = rgbFromHSB(hsbFromRGB(in));
                EXPECT_NEAR(out.red, in.red, 1e-9);
                EXPECT_NEAR(out.green, in.green, 1e-9);
                EXPECT_NEAR(out.blue, in.blue, 1e-9);
            }
}

TEST_F(ColourPicker, EyedropperAppliesTheSampleAndAlwaysReleasesTheSampler) {
    auto sampler = std::make_shared<HeldSampler>();
    v.seams.makeScreenColourSampler = [&] { return sampler; };
    v.editorColourOpacity = 0.4;

    v.startScreenColourSampling();
    EXPECT_EQ(v.editorColourSampler, sampler);
    EXPECT_EQ(sampler->shows, 1);
    // The picker stays usable meanwhile.
    v.setHueFromSlider(94);
    EXPECT_DOUBLE_EQ(v.editorColourHue.get(), 0.5);

    sampler->complete(VelraSampledColour{{1, 0, 0}, 1});
    EXPECT_DOUBLE_EQ(v.editorColourHue.get(), 0);
    EXPECT_DOUBLE_EQ(v.editorColourSaturation.get(), 1);
    EXPECT_DOUBLE_EQ(v.editorColourBrightness.get(), 1);
    EXPECT_DOUBLE_EQ(v.editorColourOpacity.get(), 1);
    EXPECT_FALSE(v.editorColourSampler);

    // Cancelled: the colour stays, the sampler goes.
    v.startScreenColourSampling();
    v.setColourFromField({108, 83});
    sampler->complete(std::nullopt);
    EXPECT_DOUBLE_EQ(v.editorColourHue.get(), 0);
    EXPECT_DOUBLE_EQ(v.editorColourSaturation.get(), 0.5);
    EXPECT_DOUBLE_EQ(v.editorColourBrightness.get(), 0.5);
    EXPECT_FALSE(v.editorColourSampler);

    // A translucent sample brings its alpha as the opacity.
    v.startScreenColourSampling();
    sampler->complete(VelraSampledColour{{0, 0, 1}, 0.25});
    EXPECT_NEAR(v.editorColourHue.get(), 2.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(v.editorColourOpacity.get(), 0.25);
}
