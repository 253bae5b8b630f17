#pragma once
// The layout of the editor's pages on the canvas for a viewport: each page's fitted size, the
// originals in one row with wide gaps, duplicates right of or below the page they copy, every
// centre relative to the anchor page's centre. Pure: rebuilt wherever it is needed, never stored.

#include <unordered_map>
#include <vector>

#include "core/Geometry.h"
#include "core/Uuid.h"
#include "editor/VelraEditorDuplicateDirection.h"
#include "editor/VelraQuickViewerItem.h"

namespace velra {

struct VelraEditorArrangement {
    std::vector<Size> sizes;        // fitted sizes, in page order
    std::vector<double> centers;    // centre x relative to the anchor page's centre
    std::vector<double> centerYs;   // centre y (downwards) relative to the anchor page's centre
    Size contentSize;
    double minimumX = 0, maximumX = 0, minimumY = 0, maximumY = 0;

    std::size_t count() const { return sizes.size(); }
};

// The page size at zoom 1: the picture fitted into `referenceViewport` when both its sides are
// positive, else into max(viewport width − 160, 1) × viewport height. A picture 1 point high or less
// counts its width as the aspect. 0 × 0 when the aspect or the box is not positive.
Size fittedPageSize(Size picture, Size viewport, Size referenceViewport);

struct EditorArrangementInput {
    const std::vector<VelraQuickViewerItem>& items;
    const std::unordered_map<Uuid, Uuid>& duplicateParents;
    const std::unordered_map<Uuid, VelraEditorDuplicateDirection>& duplicateDirections;
    Size referenceViewportSize;
    int anchorIndex = 0;
};

// Originals start G = max(0.55 × width, 160) after everything placed before them; a duplicate
// stands G right of (or Y = max(0.34 × height, 120) below) its parent, its k-th sibling in that
// direction k steps of w + G (h + Y) further. A slot another page already covers (the second right
// duplicate of A and the right duplicate of A's duplicate would share a centre) is stepped past
// in the same direction, so no two pages are drawn over each other.
VelraEditorArrangement makeEditorArrangement(const EditorArrangementInput& input, Size viewport);

}  // namespace velra
