// The colour picker's model: where the panel floats and how its move is clamped, what the field
// and the sliders set for a pointer position, where the knobs sit, the checkerboard, and the
// eyedropper's round trip through a sampler of the test's own.

#include <gtest/gtest.h>

#include <cmath>

#include "viewer/VelraColourPickerGeometry.h"
#include "viewer/VelraColourPickerPanel.h"
#include "viewer/ViewerModeFixture.h"

namespace velra::testing {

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
        EXPECT_DOUBLE_EQ(v.editor().editorColourSaturation.get(), f.s) << f.at.x << ", " << f.at.y;
        EXPECT_DOUBLE_EQ(v.editor().editorColourBrightness.get(), f.b) << f.at.x << ", " << f.at.y;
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
        EXPECT_DOUBLE_EQ(v.editor().editorColourHue.get(), h.hue) << h.x;
    }
    EXPECT_DOUBLE_EQ(cp::hueKnobLeading(0), 5);
    EXPECT_DOUBLE_EQ(cp::hueKnobLeading(1), 183);  // its trailing edge 5 short of the slider's

    const struct {
        double x, opacity;
    } opacities[] = {{5, 0}, {140, 1}, {72.5, 0.5}, {-1, 0}, {173, 1}};
    for (const auto& o : opacities) {
        v.setOpacityFromSlider(o.x);
        EXPECT_DOUBLE_EQ(v.editor().editorColourOpacity.get(), o.opacity) << o.x;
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

namespace {

// The opacity slider drawn at 1 pixel per point; the pixel at (x, y) as 0xRRGGBB.
struct DrawnOpacitySlider {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 173, 38);
    explicit DrawnOpacitySlider(double opacity) {
        cairo_t* cr = cairo_create(surface);
        drawColourPickerPart(cr, VelraColourPickerPanel::Part::opacity, 0, 1, 1, opacity);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    ~DrawnOpacitySlider() { cairo_surface_destroy(surface); }
    std::uint32_t at(int x, int y) const {
        const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    }
};

}  // namespace

TEST(ColourPickerDrawing, OpacityKnobShowsTheColourOnlyAsOpaqueAsItIs) {
    // Pure red. At opacity 1 the knob (leading edge 140) is filled red inside its white ring.
    const DrawnOpacitySlider opaque(1);
    EXPECT_EQ(opaque.at(154, 19), 0xFF0000u);
    EXPECT_EQ(opaque.at(154 + 12, 19), 0xFFFFFFu);  // the ring, 4 wide inside the knob's edge
    // At opacity 0 (leading edge 5) only the ring shows; inside it the checkerboard, barely tinted.
    const DrawnOpacitySlider clear(0);
    EXPECT_EQ(clear.at(19 + 12, 19), 0xFFFFFFu);
    // Square (2, 2) is "252525"; the ramp adds a tenth of red there, and no shadow darkens it.
    const std::uint32_t inside = clear.at(19, 19);
    EXPECT_LT((inside >> 16) & 0xFF, 0x40u) << std::hex << inside;
    EXPECT_GE(inside & 0xFF, 0x20u) << std::hex << inside;
    EXPECT_EQ((inside >> 8) & 0xFF, inside & 0xFF) << std::hex << inside;
}

TEST_F(ColourPicker, EyedropperAppliesTheSampleAndAlwaysReleasesTheSampler) {
    auto sampler = std::make_shared<HeldSampler>();
    v.seams.makeScreenColourSampler = [&] { return sampler; };
    v.editor().editorColourOpacity = 0.4;

    v.startScreenColourSampling();
    EXPECT_EQ(v.editorColourSampler, sampler);
    EXPECT_EQ(sampler->shows, 1);
    // The picker stays usable meanwhile.
    v.setHueFromSlider(94);
    EXPECT_DOUBLE_EQ(v.editor().editorColourHue.get(), 0.5);

    sampler->complete(VelraSampledColour{{1, 0, 0}, 1});
    EXPECT_DOUBLE_EQ(v.editor().editorColourHue.get(), 0);
    EXPECT_DOUBLE_EQ(v.editor().editorColourSaturation.get(), 1);
    EXPECT_DOUBLE_EQ(v.editor().editorColourBrightness.get(), 1);
    EXPECT_DOUBLE_EQ(v.editor().editorColourOpacity.get(), 1);
    EXPECT_FALSE(v.editorColourSampler);

    // Cancelled: the colour stays, the sampler goes.
    v.startScreenColourSampling();
    v.setColourFromField({108, 83});
    sampler->complete(std::nullopt);
    EXPECT_DOUBLE_EQ(v.editor().editorColourHue.get(), 0);
    EXPECT_DOUBLE_EQ(v.editor().editorColourSaturation.get(), 0.5);
    EXPECT_DOUBLE_EQ(v.editor().editorColourBrightness.get(), 0.5);
    EXPECT_FALSE(v.editorColourSampler);

    // A translucent sample brings its alpha as the opacity.
    v.startScreenColourSampling();
    sampler->complete(VelraSampledColour{{0, 0, 1}, 0.25});
    EXPECT_NEAR(v.editor().editorColourHue.get(), 2.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(v.editor().editorColourOpacity.get(), 0.25);
}

}  // namespace velra::testing
