// The corner radius slider's value mapping, ticks and layout, and the corner
// preview's rules.

#include <gtest/gtest.h>

#include <cairo.h>

#include "home/CornerRadiusSliderControl.h"
#include "home/HardClippedCornerPreview.h"
#include "ui/HapticFeedback.h"

namespace velra {
namespace {

constexpr double kWidth = 210;

class CornerRadiusTrackingTest : public ::testing::Test {
public:
    CornerRadiusTrackingTest() {
        HapticFeedback::setObserver([this](HapticFeedback::Pattern p) {
            EXPECT_EQ(p, HapticFeedback::Pattern::alignment);
            ++ticks;
        });
        model.onValueChanged = [this](double v) { values.push_back(v); };
    }
    ~CornerRadiusTrackingTest() override { HapticFeedback::setObserver({}); }

    CornerRadiusTrackingModel model;
    int ticks = 0;
    std::vector<double> values;
};

TEST_F(CornerRadiusTrackingTest, ThePointerMapsToTheValueWithoutRounding) {
    struct Case {
        double x, value;
    };
    const Case cases[] = {{-5, 0}, {0, 0}, {20, 0}, {105, 8}, {190, 16}, {209, 16}, {62.5, 4}, {30.625, 1}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(model.valueAt(c.x, kWidth), c.value) << c.x;
    // A view no wider than the thumb still maps (no division by zero).
    EXPECT_DOUBLE_EQ(model.valueAt(20, 40), 0);
    EXPECT_DOUBLE_EQ(model.valueAt(21, 40), 16);
}

TEST_F(CornerRadiusTrackingTest, ADragFromZeroToSixteenTicksOncePerIntegerAndNotOnThePress) {
    model.currentValue = 12;
    model.mouseDown(20, kWidth);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(values, std::vector<double>{0});
    for (double x = 20; x <= 190; x += 0.5) model.mouseDragged(x, kWidth);
    EXPECT_EQ(ticks, 16);
    EXPECT_DOUBLE_EQ(model.currentValue, 16);
    // Back and forth across one step ticks at each crossing; staying inside a
    // step does not.
    ticks = 0;
    model.mouseDragged(180, kWidth);  // 15.06
    model.mouseDragged(181, kWidth);  // 15.15
    EXPECT_EQ(ticks, 1);
    model.mouseDragged(186, kWidth);  // 15.62 → 16
    EXPECT_EQ(ticks, 2);
}

TEST_F(CornerRadiusTrackingTest, APressFarFromTheValueJumpsWithoutATick) {
    model.currentValue = 3;
    model.mouseDown(190, kWidth);
    EXPECT_EQ(ticks, 0);
    EXPECT_DOUBLE_EQ(model.currentValue, 16);
    EXPECT_EQ(model.lastHapticStep, 16);
}

TEST(CornerRadiusSliderLayout, FillLabelsAndDefaultMark) {
    auto at = [](double v) { return CornerRadiusSliderLayout::compute(v, 0, 16, 12, 40, kWidth); };
    EXPECT_DOUBLE_EQ(at(0).fillWidth, 40);
    EXPECT_DOUBLE_EQ(at(16).fillWidth, 210);
    const auto twelve = at(12);
    EXPECT_DOUBLE_EQ(twelve.fillWidth, 167.5);
    EXPECT_TRUE(twelve.isValueInsideFill);
    EXPECT_TRUE(twelve.isAtDefault);
    EXPECT_DOUBLE_EQ(twelve.knobCentre.x, 147.5);
    EXPECT_DOUBLE_EQ(twelve.insideLabelCentre.x, 125.5);
    EXPECT_DOUBLE_EQ(twelve.defaultMarkCentre.x, 81.5);
    // 11.6 shows 12 and the Default mark; the value itself stays fractional.
    EXPECT_EQ(at(11.6).shownValue, 12);
    EXPECT_TRUE(at(11.6).isAtDefault);
    EXPECT_FALSE(at(11.4).isAtDefault);
    // Below about 10.16 the number moves outside the fill.
    EXPECT_TRUE(at(10.17).isValueInsideFill);
    EXPECT_FALSE(at(10.15).isValueInsideFill);
    // At the minimum the parts keep their floors.
    EXPECT_DOUBLE_EQ(at(0).knobCentre.x, 20);
    EXPECT_DOUBLE_EQ(at(0).insideLabelCentre.x, 24);
    EXPECT_DOUBLE_EQ(at(0).defaultMarkCentre.x, 35);
    EXPECT_DOUBLE_EQ(at(0).outsideLabelCentre.x, 183);
}

TEST(HardClippedCornerPreviewModel, UpdatesSayWhatToRedo) {
    using Change = HardClippedCornerPreviewModel::Change;
    HardClippedCornerPreviewModel model;
    const auto a = Image::filled(100, 50, 0xFF000000);
    const auto b = Image::filled(100, 50, 0xFF000000);
    EXPECT_EQ(model.update(a, 12, 1450),
              Change::newImage);  // the first picture: no crossfade
    EXPECT_EQ(model.update(a, 12, 1450), Change::none);
    EXPECT_EQ(model.update(a, 12.0005, 1450), Change::none);
    EXPECT_EQ(model.update(a, 14, 1450), Change::relayout);
    EXPECT_EQ(model.update(a, 14, 1400), Change::relayout);
    EXPECT_EQ(model.update(b, 14, 1400),
              Change::crossfade);  // equal pixels, another picture
}

TEST(HardClippedCornerPreviewModel, RadiusIsClampedToHalfTheShorterSide) {
    HardClippedCornerPreviewModel model;
    const Size size{390, 60};
    struct Case {
        double radius, drawn;
    };
    for (const auto& c : {Case{40, 30}, Case{12, 12}, Case{-3, 0}, Case{30, 30}, Case{0, 0}}) {
        model.update(nullptr, c.radius, 1450);
        EXPECT_DOUBLE_EQ(model.maskRadius(size), c.drawn) << c.radius;
    }
}

TEST(HardClippedCornerPreviewModel, ThePictureIsDrawnAtPresentationScaleFromItsTopLeft) {
    HardClippedCornerPreviewModel model;
    model.update(Image::filled(512, 288, 0xFF000000), 12, 1450);
    const Rect frame = model.imageFrame({390, 60});
    EXPECT_EQ(frame.x, 0);
    EXPECT_EQ(frame.y, 0);
    EXPECT_EQ(frame.width, 1450);
    EXPECT_DOUBLE_EQ(frame.height, 815.625);
    const Rect source = model.visibleSourceRect({390, 60});
    EXPECT_DOUBLE_EQ(source.x, 0);
    EXPECT_NEAR(source.width, 390 * 512 / 1450.0, 1e-9);
    EXPECT_NEAR(source.height, 60 * 512 / 1450.0, 1e-9);
    // A view wider than the rendered width centres the picture.
    EXPECT_EQ(model.imageFrame({1600, 60}).x, 75);
}

TEST(HardClippedCornerPreviewModel, OnlyTheTopLeftCornerIsCut) {
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 390, 60);
    auto* cr = cairo_create(surface);
    HardClippedCornerPreviewModel::addMaskPath(cr, {390, 60}, 30);
    EXPECT_FALSE(cairo_in_fill(cr, 2, 2));
    EXPECT_TRUE(cairo_in_fill(cr, 12, 12));
    EXPECT_TRUE(cairo_in_fill(cr, 388, 2));
    EXPECT_TRUE(cairo_in_fill(cr, 2, 58));
    EXPECT_TRUE(cairo_in_fill(cr, 388, 58));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace velra

namespace velra {
namespace {

// Draws the preview of a picture whose left half is red and right half blue into 390 × 60 at 2×.
TEST(HardClippedCornerPreviewRenderer, DrawsThePicturesTopLeftInsideTheCutCorner) {
    std::vector<std::uint32_t> pixels(std::size_t(2900) * 1800);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 2900) < 200 ? 0xFFFF0000 : 0xFF0000FF;
    const auto picture = Image::fromPixels(2900, 1800, std::move(pixels));
    HardClippedCornerPreviewRenderer renderer;
    renderer.update(picture, 20, 1450);
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 780, 120);
    auto* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    renderer.draw(cr, {390, 60}, 2);
    renderer.update(picture, 8, 1450);
    renderer.draw(cr, {390, 60}, 2);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    auto at = [&](int x, int y) {
        return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                      y * cairo_image_surface_get_stride(surface))[x];
    };
    EXPECT_EQ(at(1, 1) >> 24, 0u);       // cut away
    EXPECT_EQ(at(60, 60), 0xFFFF0000u);  // the first 100 points are red (200 of 2900 pixels at 1450)
    EXPECT_EQ(at(400, 60), 0xFF0000FFu);
    EXPECT_EQ(renderer.cropCount(), 1);  // a new radius draws from the same crop
    cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace velra
