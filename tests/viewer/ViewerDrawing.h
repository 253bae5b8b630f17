#pragma once
// A marker stroke dragged on a viewer's page as the canvas would report it.

#include "viewer/VelraQuickViewerView.h"

namespace velra::testing {

// Fits the pages into 800 × 500 boxes on a 960 × 500 canvas, picks the marker and drags from
// `from` to `to` (page points) on editor page `index`; the stroke's id.
inline Uuid drawMarkerStroke(VelraQuickViewerView& view, std::size_t index, Point from, Point to) {
    view.editorReferenceViewportSize = {800, 500};
    view.canvasSize = Size{960, 500};
    view.selectedEditorTool = VelraEditorTool::marker;
    const VelraQuickViewerItem item = view.editorItems[index];
    const Size size = view.fittedPageSize(item, view.canvasSize.get());
    VelraCanvasDragValue drag{from, from};
    view.handleCanvasDrag(drag, item, size);
    drag.location = to;
    view.handleCanvasDrag(drag, item, size);
    view.endCanvasDrag(drag, item);
    return view.editorStrokes.back()->id;
}

}  // namespace velra::testing
