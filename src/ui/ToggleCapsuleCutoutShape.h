#pragma once
// A capsule with a round hole: the white fill of the option switch, whose hole (28 points across,
// on the capsule's middle line) sits under the switch's knob. Filled with the even-odd rule.

#include "ui/VelraShape.h"

namespace velra {

struct ToggleCapsuleCutoutShape {
    double holeCenterX = 20;  // in the shape's rectangle, points from its left edge

    static constexpr double holeDiameter = 28;

    // The capsule, then the hole's circle, as two sub-paths.
    void addPath(cairo_t* cr, const Rect& rect) const;
    VelraShape shape() const;
};

}  // namespace velra
