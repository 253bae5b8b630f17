/*
 * Converts colours both ways by splitting the hue circle into six sectors, each running between a
 * primary and a secondary colour. Both directions clamp their input, and neither keeps any state.
 */
#include "core/ColourSpace.h"

#include <algorithm>
#include <cmath>

namespace velra {

RGB rgbFromHSB(const HSB& hsb) {
    const double s = std::clamp(hsb.saturation, 0.0, 1.0);
    const double v = std::clamp(hsb.brightness, 0.0, 1.0);
    double h = hsb.hue - std::floor(hsb.hue);
    h *= 6;
    // For a tiny negative hue the wrap can round to exactly 1, making h 6; the cap keeps it in the
    // last sector, where f = 1 gives red.
    const int sector = std::min(int(h), 5);
    const double f = h - sector;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

HSB hsbFromRGB(const RGB& rgb) {
    const double r = std::clamp(rgb.red, 0.0, 1.0);
    const double g = std::clamp(rgb.green, 0.0, 1.0);
    const double b = std::clamp(rgb.blue, 0.0, 1.0);
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double chroma = max - min;
    HSB out;
    out.brightness = max;
    if (max <= 0 || chroma <= 0) return out;
    out.saturation = chroma / max;
    double h = 0;
    if (max == r) h = (g - b) / chroma;
    else if (max == g) h = 2 + (b - r) / chroma;
    else h = 4 + (r - g) / chroma;
    h /= 6;
    // Reds leaning to blue come out negative: (1, 0, 0.5) gives -0.5 / 6, about -0.083, which
    // wraps to 0.917.
    if (h < 0) h += 1;
    out.hue = h >= 1 ? 0 : h;
    return out;
}

}  // namespace velra
