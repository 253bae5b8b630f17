/*
 * Plain value types for positions, sizes and rectangles, with the arithmetic to combine them and
 * snap them to device pixels. Operations return new values and leave their operands alone. Far
 * edges are computed from origin and size, and a side of zero or less makes a rectangle empty.
 */
#pragma once
// Points and rectangles in points (y grows downwards, as on X11 and in GTK).

#include <algorithm>
#include <cmath>

namespace velra {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // Half-open: the far edges are outside, so a point on the border of two adjoining rectangles
    // belongs to one of them.
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    Rect intersection(const Rect& o) const {
        const double l = std::max(x, o.x), t = std::max(y, o.y);
        const double r = std::min(maxX(), o.maxX()), b = std::min(maxY(), o.maxY());
        // Rectangles that merely touch give the zero rectangle, not a sliver at the shared edge: x
        // spans 0 to 10 and 10 to 15 have l = r = 10.
        if (r <= l || b <= t) return {};
        return {l, t, r - l, b - t};
    }
    bool intersects(const Rect& o) const { return !intersection(o).isEmpty(); }
    // Not clamped: a width of 10 inset by 6 becomes -2, which isEmpty reports. Negative insets
    // grow the rectangle.
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
};

// A point in a rectangle's own unit square: (0, 0) its top leading corner, (1, 1) its bottom
// trailing corner. Anchors of scales and alignments.
struct UnitPoint {
    double x = 0.5, y = 0.5;
    bool operator==(const UnitPoint&) const = default;

    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }

    Point in(const Rect& r) const { return {r.x + x * r.width, r.y + y * r.height}; }
};

// Rounds halves away from zero to device pixels (scale at least 1).
inline double roundToPixels(double value, double scale) {
    scale = std::max(scale, 1.0);
    return std::round(value * scale) / scale;
}
inline double floorToPixels(double value, double scale) {
    scale = std::max(scale, 1.0);
    return std::floor(value * scale) / scale;
}
// Origin and size round separately, so the far edge can differ from a rounded maxX: at scale 1, x
// 0.4 and width 0.4 give 0 and 0, though 0.8 rounds to 1.
inline Rect roundToPixels(const Rect& r, double scale) {
    return {roundToPixels(r.x, scale), roundToPixels(r.y, scale), roundToPixels(r.width, scale),
            roundToPixels(r.height, scale)};
}

// Values of t outside 0 to 1 extrapolate.
inline double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace velra
