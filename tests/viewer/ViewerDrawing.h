#pragma once
// A marker stroke dragged on a viewer's page as the canvas would report it.

#include "viewer/VelraQuickViewerView.h"

namespace velra::testing {

// Fits the pages into 800 × 500 boxes on a 960 × 500 canvas, picks the marker and drags from
// `from` to `to` (page points) on editor page `index`; the stroke's id.
inline Uuid drawMarkerStroke(VelraQuickViewerView& view, std::size_t index, Point from, Point to) {
    view.editor().editorReferenceViewportSize = {800, 500};
    view.editor().canvasSize = Size{960, 500};
    view.editor().selectedEditorTool = VelraEditorTool::marker;
    const VelraQuickViewerItem item = view.editor().editorItems[index];
    const Size size = view.editor().fittedPageSize(item, view.editor().canvasSize.get());
    VelraCanvasDragValue drag{from, from};
    view.editor().handleCanvasDrag(drag, item, size);
    drag.location = to;
    view.editor().handleCanvasDrag(drag, item, size);
    view.editor().endCanvasDrag(drag, item);
    return view.editor().editorStrokes.back()->id;
}

}  // namespace velra::testing
