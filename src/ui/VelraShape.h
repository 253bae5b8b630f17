#pragma once
// Shapes that views fill, stroke, clip to and trace: rectangles, continuous rounded rectangles,
// capsules, circles and free paths. One description serves cairo drawing (the exact outline) and
// GSK clips (the nearest rounded rectangle).

#include <cairo.h>
#include <gsk/gsk.h>

#include <functional>
#include <vector>

#include "core/Geometry.h"

namespace velra {

class VelraShape {
public:
    enum class Kind { Rectangle, RoundedRectangle, Capsule, Circle, Ellipse, Path };
    using PathBuilder = std::function<void(cairo_t*, const Rect&)>;

    static VelraShape rectangle() { return VelraShape(Kind::Rectangle); }
    // `continuous`: curvature-continuous corners (a smooth superellipse-like blend), else circular arcs.
    static VelraShape roundedRectangle(double radius, bool continuous = true);
    // Radii per corner: top left, top right, bottom right, bottom left.
    static VelraShape roundedCorners(double topLeft, double topRight, double bottomRight, double bottomLeft,
                                     bool continuous = true);
    static VelraShape capsule() { return VelraShape(Kind::Capsule); }
    static VelraShape circle() { return VelraShape(Kind::Circle); }
    static VelraShape ellipse() { return VelraShape(Kind::Ellipse); }
    // `evenOdd`: the path is filled with the even-odd rule (an inner sub-path cuts a hole); users
    // that fill it set the rule from evenOdd().
    static VelraShape path(PathBuilder builder, bool evenOdd = false);

    Kind kind() const { return kind_; }
    double cornerRadius() const { return radius_; }
    bool evenOdd() const { return evenOdd_; }

    // Appends the outline in `rect` to the current cairo path (a closed sub-path, clockwise on screen,
    // starting at the top edge's left end).
    void addPath(cairo_t* cr, const Rect& rect) const;
    // Whether `p` lies inside the outline in `rect` (content shapes: where a view takes the pointer).
    bool contains(const Rect& rect, Point p) const;
    // The rounded rectangle that GSK clips with (circle and capsule exact; continuous corners circular).
    GskRoundedRect roundedClip(const Rect& rect) const;

    // The outline flattened to closed polylines (one per sub-path), for trimming along its length.
    std::vector<std::vector<Point>> flattened(const Rect& rect, double tolerance = 0.1) const;

private:
    explicit VelraShape(Kind kind) : kind_(kind) {}
    Kind kind_;
    double radius_ = 0;
    double corners_[4] = {0, 0, 0, 0};
    bool perCorner_ = false;
    bool continuous_ = false;
    bool evenOdd_ = false;
    PathBuilder builder_;
};

// The part of a set of closed polylines between fractions `from` and `to` (0...1) of their total
// length, walked in order; empty when to <= from.
std::vector<std::vector<Point>> trimPolylines(const std::vector<std::vector<Point>>& polylines, double from, double to);
double polylinesLength(const std::vector<std::vector<Point>>& polylines);

}  // namespace velra
