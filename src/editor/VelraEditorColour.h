#pragma once
// A stroke colour as hue, saturation, brightness and opacity, each 0...1.

#include "core/ColourSpace.h"

namespace velra {

struct VelraEditorColour {
    double hue = 0;
    double saturation = 0;
    double brightness = 0;
    double opacity = 1;
    bool operator==(const VelraEditorColour&) const = default;
};

// Red, green and blue (0...1) of the colour's hue, saturation and brightness.
RGB rgbOf(const VelraEditorColour& colour);

}  // namespace velra
