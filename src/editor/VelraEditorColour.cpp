#include "editor/VelraEditorColour.h"

#include <algorithm>
#include <cmath>

namespace velra {

RGB rgbOf(const VelraEditorColour& colour) {
    const double s = std::clamp(colour.saturation, 0.0, 1.0);
    const double v = std::clamp(colour.brightness, 0.0, 1.0);
    double h = colour.hue - std::floor(colour.hue);  // hue 1 is hue 0
    h *= 6;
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

}  // namespace velra
