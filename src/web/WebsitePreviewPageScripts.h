#pragma once
// What the website preview loader runs inside the page it renders offscreen, and how it judges a
// snapshot of it.

#include "core/Geometry.h"
#include "core/Image.h"

namespace velra {

// User script for every frame at document start, in the page's own world (it must replace what
// the page's scripts see): no WebRTC peer connections, getUserMedia and getDisplayMedia reject
// with "Disabled in preview", and no pointer input, selection, dragging, caret, smooth scrolling,
// animations or transitions.
extern const char* const previewGuardScript;

// Body of an async function (callAsyncJavaScript, no arguments): waits briefly for fonts and the
// images in view, removes consent and sign-up overlays, scrolls to the top, waits two frames and
// answers whether the page has painted (document, fonts and images in view all complete).
extern const char* const paintReadinessScript;

// The snapshot: the page's first 1450 × 900 points at two pixels a point.
inline constexpr Rect kWebsitePreviewSnapshotRect{0, 0, 1450, 900};
inline constexpr int kWebsitePreviewSnapshotWidth = 2900;

// Whether a snapshot shows a page rather than an empty or flat surface, judged on a 48 × 30 sample:
// more than half of it opaque (alpha above 32), more than 3 colour edges of 25 or more between
// neighbours in a row, and a spread of 9 or more in some channel. Null is no content.
bool snapshotHasVisibleContent(const ImageRef& image);

}  // namespace velra
