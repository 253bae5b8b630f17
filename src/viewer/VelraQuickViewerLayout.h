#pragma once
// The viewer window's layout figures, shared by the body and the model's placement of overlays.

#include "core/Geometry.h"

namespace velra {

// The canvas lies this far below the window's top, under the header.
inline constexpr double kViewerCanvasDrop = 27;
inline constexpr double kViewerCornerRadius = 30;

// The stage the screenshot or the pages are fitted into: the window less 120 × 140, at least 1 × 1.
Size viewerStageSize(Size window);

}  // namespace velra
