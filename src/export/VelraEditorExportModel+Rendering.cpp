// The editor state an export renders, and the names exported pages get.

#include "export/VelraExportNames.h"
#include "export/VelraEditorExportModel.h"

namespace velra {

VelraEditorExportCanvas VelraEditorExportModel::exportCanvas(const VelraQuickViewerItem& item) const {
    VelraEditorExportCanvas canvas;
    canvas.image = item.image;
    // The editor's lists hold the strokes and comments of all pages, so both loops filter by the
    // page's id. Null stroke entries are skipped.
    for (const auto& stroke : editor_.editorStrokes)
        if (stroke && stroke->itemID == item.id) canvas.strokes.push_back(stroke);
    for (const auto& comment : editor_.editorComments)
        if (comment.itemID == item.id) canvas.comments.push_back(comment);
    // The scale follows the editor's current canvas size: a picture 2000 pixels wide fitted to 800
    // points gives 2.5 pixels per point.
    const double fittedWidth = editor_.fittedPageSize(item, editor_.canvasSize.get()).width;
    canvas.annotationScale = exportAnnotationScale(item.image.pixelWidth(), fittedWidth);
    return canvas;
}

std::string VelraEditorExportModel::exportFileName(const VelraQuickViewerItem& item, int index,
                                                   std::string_view extension) const {
    // The total page count is passed along with the index, so the name may depend on both.
    return velra::exportFileName(item.sessionTitle, index, editor_.editorItems.size(), extension);
}

}  // namespace velra
