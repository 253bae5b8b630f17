#pragma once
// The colour picker's figures, in points: the panel, its parts, where their knobs sit and which
// value a pointer position gives. The model places and edits with them, the widgets draw with them.

#include <algorithm>

#include "core/Geometry.h"

namespace velra::colourPicker {

inline constexpr double kPanelWidth = 232, kPanelHeight = 268, kPadding = 8, kSpacing = 5;
inline constexpr double kCornerRadius = 28;
// Half the width and height; the centre is kept at least kMinimumCentreY down so that the panel's
// top edge stays 8 below the area's (the move handle's grip reaches above it).
inline constexpr double kHalfWidth = 116, kHalfHeight = 134, kMinimumCentreY = 142;

inline constexpr Size kFieldSize{216, 166};
inline constexpr double kFieldCornerRadius = 21, kFieldKnob = 17, kFieldKnobDot = 7;
inline constexpr Size kHueSize{216, 38};
inline constexpr Size kOpacitySize{173, 38};
inline constexpr double kEyedropperSide = 38, kSliderKnob = 28, kSliderMargin = 5;
inline constexpr double kHueKnobDot = 9, kOpacityKnobRing = 4;
inline constexpr Size kMoveHandleSize{216, 28};
inline constexpr Size kGripSize{44, 6};
// The handle lies this far above the panel's top edge.
inline constexpr double kMoveHandleRise = 21;
inline constexpr double kCheckerSquare = 9;

// Frames of the parts within the panel (origin at the panel's top-left corner).
inline constexpr Rect kFieldFrame{kPadding, kPadding, kFieldSize.width, kFieldSize.height};
inline constexpr Rect kHueFrame{kPadding, kPadding + kFieldSize.height + kSpacing, kHueSize.width, kHueSize.height};
inline constexpr Rect kEyedropperFrame{kPadding, kHueFrame.y + kHueSize.height + kSpacing, kEyedropperSide,
                                       kEyedropperSide};
inline constexpr Rect kOpacityFrame{kPadding + kEyedropperSide + kSpacing, kEyedropperFrame.y, kOpacitySize.width,
                                    kOpacitySize.height};
inline constexpr Rect kMoveHandleFrame{kPadding, -kMoveHandleRise, kMoveHandleSize.width, kMoveHandleSize.height};

// The travel of the field's knob centre and of the sliders' knobs' leading edges.
inline constexpr double kFieldTravelX = kFieldSize.width - kFieldKnob;   // 199
inline constexpr double kFieldTravelY = kFieldSize.height - kFieldKnob;  // 149
inline constexpr double kHueTravel = kHueSize.width - kSliderKnob - 2 * kSliderMargin;          // 178
inline constexpr double kOpacityTravel = kOpacitySize.width - kSliderKnob - 2 * kSliderMargin;  // 135

inline double clampUnit(double v) { return std::clamp(v, 0.0, 1.0); }

// The field's knob centre for saturation `s` and brightness `b`, in field coordinates.
inline Point fieldKnobCentre(double s, double b) {
    return {s * kFieldTravelX + kFieldKnob / 2, (1 - b) * kFieldTravelY + kFieldKnob / 2};
}
inline double saturationAt(double x) { return clampUnit((x - kFieldKnob / 2) / kFieldTravelX); }
inline double brightnessAt(double y) { return 1 - clampUnit((y - kFieldKnob / 2) / kFieldTravelY); }

inline double hueKnobLeading(double hue) { return hue * kHueTravel + kSliderMargin; }
inline double hueAt(double x) { return clampUnit((x - kSliderMargin) / kHueTravel); }
inline double opacityKnobLeading(double opacity) { return opacity * kOpacityTravel + kSliderMargin; }
inline double opacityAt(double x) { return clampUnit((x - kSliderMargin) / kOpacityTravel); }

// The checkerboard behind the opacity slider: the square of column j and row i is the lighter
// "353535" when i + j is odd, else "252525".
inline bool isLightCheckerSquare(int column, int row) { return (column + row) % 2 == 1; }

// The panel's centre kept inside an area of `container`: x in 116 … max(W - 116, 116), y in
// 142 … max(H - 134, 142).
inline Point clampedCentre(Point p, Size container) {
    const double maxX = std::max(container.width - kHalfWidth, kHalfWidth);
    const double maxY = std::max(container.height - kHalfHeight, kMinimumCentreY);
    return {std::min(maxX, std::max(kHalfWidth, p.x)), std::min(maxY, std::max(kMinimumCentreY, p.y))};
}

// Where the unmoved panel's centre goes: 470 from the left edge and its bottom edge 58 above the
// area's bottom (before clamping).
inline Point defaultCentre(Size container) {
    const double maxX = std::max(container.width - kHalfWidth, kHalfWidth);
    return {std::min(maxX, 470.0), std::max(container.height - 192, kMinimumCentreY)};
}

}  // namespace velra::colourPicker
