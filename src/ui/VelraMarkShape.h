#pragma once
// The product mark: six triangles fanning out from the centre of a 20 × 20 design grid, scaled to
// the rectangle it is given. The path always starts at the shape's own origin (the rectangle's
// origin is not added), so callers position it with their frame.

#include <array>

#include "ui/VelraShape.h"

namespace velra {

class VelraMarkShape {
public:
    using Triangle = std::array<Point, 3>;
    static std::array<Triangle, 6> triangles(const Rect& rect);
    static void addPath(cairo_t* cr, const Rect& rect);
    // As a VelraShape, for filling, stroking and clipping like any other shape.
    static VelraShape shape();
};

}  // namespace velra
