#pragma once
// The edges of a borderless window: which edge or corner a point is on, which cursor shows there,
// and the top handle zone. Window coordinates (origin top-left, y down), in points.

#include <optional>

#include "core/Geometry.h"
#include "ui/Cursor.h"

namespace velra {

enum class ResizeEdge { left, right, top, bottom, topLeft, topRight, bottomLeft, bottomRight };

// Width of the band inside each edge, and the margin outside the frame where the edge still counts.
inline constexpr double kResizeBandWidth = 6;
inline constexpr double kResizeOutsideMargin = 4;

// The edge or corner under a point, none inside the window or farther out than the margin.
std::optional<ResizeEdge> resizeEdgeAt(Size frameSize, Point point);

struct ResizeLimits {
    bool resizable = false;
    Size minSize{0, 0};
    Size maxSize{1e9, 1e9};
};

// The window's own edge cursor at a point: none on a window that is not resizable and off its
// edges; the arrow where the window can neither shrink nor grow.
std::optional<Cursor> resizeCursorFor(Size frameSize, const ResizeLimits& limits, Point point);

// The top handle zone that turns a double click into the window's action: 96 points wide, 28 high,
// at the top centre.
inline bool isInTopHandleZone(Size frameSize, Point point) {
    return std::abs(point.x - frameSize.width / 2) <= 48 && point.y <= 28;
}

}  // namespace velra
