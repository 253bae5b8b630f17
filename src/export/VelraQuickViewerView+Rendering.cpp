// The editor state an export renders, and the names exported pages get.

#include "export/VelraExportNames.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

VelraEditorExportCanvas VelraQuickViewerView::exportCanvas(const VelraQuickViewerItem& item) const {
    VelraEditorExportCanvas canvas;
    canvas.image = item.image;
    // Strokes and comments keep their list order; an empty stroke entry is passed over before its
    // itemID is read.
    for (const auto& stroke : editorStrokes)
        if (stroke && stroke->itemID == item.id) canvas.strokes.push_back(stroke);
    for (const auto& comment : editorComments)
        if (comment.itemID == item.id) canvas.comments.push_back(comment);
    // The scale depends on the width the page is fitted to in the current canvas, so it changes
    // with the canvas size.
    canvas.annotationScale = exportAnnotationScale(item.image.pixelWidth(), fittedPageSize(item, canvasSize.get()).width);
    return canvas;
}

std::string VelraQuickViewerView::exportFileName(const VelraQuickViewerItem& item, int index,
                                                 std::string_view extension) const {
    // Without the qualifier the name would find this method. The count covers all editor pages,
    // whatever the scope.
    return velra::exportFileName(item.sessionTitle, index, editorItems.size(), extension);
}

}  // namespace velra
