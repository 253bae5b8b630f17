/*
 * Builds the mark's outline by scaling a fixed table of corner points to the given size, and wraps
 * the path function as a shape.
 */
#include "ui/VelraMarkShape.h"

namespace velra {

std::array<VelraMarkShape::Triangle, 6> VelraMarkShape::triangles(const Rect& rect) {
    static constexpr double table[6][4] = {
        {4.692, 14.889, 7.789, 18},    {11.56, 17.064, 15.789, 15.925}, {16.867, 12.175, 18, 7.925},
        {2, 12.075, 3.133, 7.825},     {15.308, 5.111, 12.211, 2},      {4.211, 4.075, 8.44, 2.937},
    };
    // Each axis scales on its own, so a rectangle that is not square stretches the mark: 40 x 20
    // gives w = 2 and h = 1, with the shared corner at (20, 10).
    const double w = rect.width / 20, h = rect.height / 20;
    std::array<Triangle, 6> out;
    for (int i = 0; i < 6; ++i)
        out[i] = {Point{10 * w, 10 * h}, Point{table[i][0] * w, table[i][1] * h}, Point{table[i][2] * w, table[i][3] * h}};
    return out;
}

void VelraMarkShape::addPath(cairo_t* cr, const Rect& rect) {
    // Every triangle is a closed subpath of its own, so a stroke outlines all six separately.
    for (const auto& t : triangles(rect)) {
        cairo_move_to(cr, t[0].x, t[0].y);
        cairo_line_to(cr, t[1].x, t[1].y);
        cairo_line_to(cr, t[2].x, t[2].y);
        cairo_close_path(cr);
    }
}

VelraShape VelraMarkShape::shape() { return VelraShape::path(&VelraMarkShape::addPath); }

}  // namespace velra
