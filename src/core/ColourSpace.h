#pragma once
// Conversions between sRGB components and hue, saturation and brightness (HSB, also called HSV),
// every component 0...1. No toolkit: the editor's colours and the screen sampler share them.

namespace velra {

// Red, green and blue, 0...1.
struct RGB {
    double red = 0, green = 0, blue = 0;
};

struct HSB {
    double hue = 0;  // a turn: 0 and 1 are both red
    double saturation = 0;
    double brightness = 0;
};

// Out-of-range saturation and brightness are clamped; hue wraps (hue 1 is hue 0).
RGB rgbFromHSB(const HSB& hsb);

// Components are clamped into 0...1 first. A grey has hue 0 and saturation 0; black has
// saturation 0 as well. The hue of a colour lies in 0 ..< 1.
HSB hsbFromRGB(const RGB& rgb);

}  // namespace velra
