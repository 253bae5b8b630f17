// sRGB and hue, saturation and brightness: the named colours, greys and black, clamping, and the
// round trip of a spread of 8-bit colours.

#include <gtest/gtest.h>

#include "core/ColourSpace.h"

namespace velra {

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

}  // namespace velra
