#pragma once
// Values on their way into GTK's transforms and render nodes. A scale of zero or a coordinate that
// is not finite makes a transform that cannot be inverted: the GL renderer aborts on the empty
// offscreen it implies, the cairo renderer draws nothing. Every place that hands GTK a scale or a
// placement computed from animated or input-derived values goes through these.

#include <gsk/gsk.h>

#include <algorithm>
#include <cmath>

#include "core/Geometry.h"

namespace velra {

// Scales GTK is given lie within these; a tiny one would still make an empty offscreen.
inline constexpr double kSmallestDrawnScale = 1e-3;
inline constexpr double kLargestDrawnScale = 1e4;
// Where a child whose place cannot be computed is put: allocated (GTK requires it) but far out
// of sight and reach.
inline constexpr double kOutOfSight = -1e5;

inline double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }
inline Size finiteOr(Size value, Size fallback) {
    return {finiteOr(value.width, fallback.width), finiteOr(value.height, fallback.height)};
}

// A scale GTK can invert: not finite → `fallback`, otherwise within the bounds above.
inline double drawnScale(double scale, double fallback = 1) {
    if (!std::isfinite(scale)) scale = fallback;
    return std::clamp(scale, kSmallestDrawnScale, kLargestDrawnScale);
}

inline bool isFinite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}
// A rectangle worth a render node: finite, with width and height.
inline bool isDrawable(const Rect& r) { return isFinite(r) && r.width > 0 && r.height > 0; }

// Translation to `origin` (out of sight when it is not finite), then a uniform scale (left out
// when 1). The caller hands the transform to GTK, which takes it.
inline GskTransform* placedTransform(Point origin, double scale = 1) {
    const bool finite = std::isfinite(origin.x) && std::isfinite(origin.y);
    const graphene_point_t p =
        GRAPHENE_POINT_INIT(float(finite ? origin.x : kOutOfSight), float(finite ? origin.y : kOutOfSight));
    GskTransform* t = gsk_transform_translate(nullptr, &p);
    const float s = float(drawnScale(scale));
    if (std::abs(s - 1.0f) > 1e-6f) t = gsk_transform_scale(t, s, s);
    return t;
}

}  // namespace velra
