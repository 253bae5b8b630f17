/*
 * Adds capsule and circle to one path, leaving the fill rule to cut the hole.
 */
#include "ui/ToggleCapsuleCutoutShape.h"

namespace velra {

void ToggleCapsuleCutoutShape::addPath(cairo_t* cr, const Rect& rect) const {
    VelraShape::capsule().addPath(cr, rect);
    const double r = holeDiameter / 2;
    const Rect hole{rect.x + holeCenterX - r, rect.midY() - r, holeDiameter, holeDiameter};
    VelraShape::ellipse().addPath(cr, hole);
}

VelraShape ToggleCapsuleCutoutShape::shape() const {
    // Captures a copy, so the returned shape can outlive this struct.
    return VelraShape::path([self = *this](cairo_t* cr, const Rect& rect) { self.addPath(cr, rect); }, true);
}

}  // namespace velra
