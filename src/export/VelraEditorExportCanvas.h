#pragma once
// An editor page flattened at its screenshot's pixel size: the picture, its strokes, and each
// comment as an outlined area joined by a connector to a card beside it. A canvas is a snapshot
// of the editor taken on the main thread (the picture still a source, the strokes shared, the
// comments copied); rendering it decodes and draws with cairo and Pango only, so any thread may.


#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Image.h"
#include "core/ImageSource.h"
#include "editor/EditorPageRenderer.h"
#include "editor/VelraEditorComment.h"
#include "editor/VelraEditorStroke.h"

namespace velra {

struct VelraEditorExportCanvas {
    ImageSource image;                          // decoded at its full size by the render
    VelraEditorStrokeList strokes;              // the page's committed strokes, in list order
    std::vector<VelraEditorComment> comments;   // the page's committed comments, in list order
    double annotationScale = 1;                 // s: image pixels per point of the fitted page
};

// s for a picture `pixelWidth` wide shown `fittedWidth` points wide: never below 0.25, and the
// pixel width itself while the page has not been fitted.
double exportAnnotationScale(int pixelWidth, double fittedWidth);

// The picture at its pixel size with the annotations drawn on it; null when the picture cannot be
// decoded or the image cannot be made.
ImageRef renderAnnotatedImage(const VelraEditorExportCanvas& canvas);
// The same drawing fitted inside `box` pixels (never larger than the picture), drawn at that size
// rather than shrunk from the full one: the previews'.
ImageRef renderAnnotatedImage(const VelraEditorExportCanvas& canvas, Size box);

// The strokes (but blur strokes) and comments alone, drawn on transparency (premultiplied), over the
// rows [top, top + rows) of the W × H page: what lies over the picture there. Null when the band
// cannot be made.
ImageRef renderAnnotationBand(const VelraEditorExportCanvas& canvas, int W, int H, int top, int rows);

// Where one comment's parts go on a W × H export, in pixels, for a card text `textHeight` high at
// unit size (commentTextHeight): the card scaled to fit inside the margins, beside its area.
CommentPlacement exportCommentPlacement(const VelraEditorComment& comment, Size canvas, double s, double textHeight);

}  // namespace velra
