/*
 * Converts stroke colours to RGB by way of the core HSB conversion.
 */
#include "editor/VelraEditorColour.h"

namespace velra {

// Opacity is left out, so colours differing only in it give equal results.
RGB rgbOf(const VelraEditorColour& colour) {
    return rgbFromHSB({colour.hue, colour.saturation, colour.brightness});
}

}  // namespace velra
