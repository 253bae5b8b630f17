#pragma once
// An editor page flattened at its screenshot's pixel size: the picture, its strokes, and each
// comment as an outlined area joined by a connector to a card beside it. A canvas is a snapshot
// of the editor taken on the main thread (the picture still a source, the strokes shared, the
// comments copied); rendering it decodes and draws with cairo and Pango only, so any thread may.

#include <cairo.h>

#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Image.h"
#include "core/ImageSource.h"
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

// Where one comment's parts go on a W × H export, in pixels.
struct VelraEditorExportCommentLayout {
    Rect area;              // the commented area
    Rect card;              // the card's frame
    double cardScale = 1;   // c: the card's lengths are its unit lengths × c
    double unitHeight = 0;  // U: the card's height at unit size
    double areaEnd = 0;     // x of the connector's end on the area (the dot)
    double cardEnd = 0;     // x of its end on the card
    double connectorY = 0;
};

// The placeholder a card shows for a comment without text.
inline constexpr const char* kEmptyCommentCardText = "Add comments";

// The height of the card text laid out 221 wide in the card's font at unit size.
double exportCommentTextHeight(const std::string& text);
// The layout for a comment whose card text is `textHeight` high at unit size.
VelraEditorExportCommentLayout exportCommentLayout(const VelraEditorComment& comment, Size canvas, double s,
                                                   double textHeight);
// Draws the comment (outline, connector, dot, card) onto a canvas of `canvas` pixels.
void drawExportComment(cairo_t* cr, const VelraEditorComment& comment, Size canvas, double s);

}  // namespace velra
