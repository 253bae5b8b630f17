#pragma once
// An export page's annotations as PDF drawing over its picture: marker and highlighter strokes as
// paths, each comment's outline, connector and card as shapes with its text as glyph outlines, and
// the card's shadow as a small image drawn enlarged. Lengths are the page's pixels from its top
// left, y downwards. Blur strokes draw the picture itself and stay images (VelraExportPDF).

#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Image.h"
#include "export/VelraEditorExportCanvas.h"

namespace velra {

// One piece of an annotation layer: PDF path operators, or an image (premultiplied) laid over
// `frame`.
struct VelraPDFDrawing {
    std::string operators;           // names opacity k as /GSk
    std::vector<double> opacities;
    Point origin;                    // of the operators' lengths, in the page's pixels
    ImageRef image;                  // instead of operators
    Rect frame;
};

// The number as content stream text, to a hundredth, with a space after.
void appendPDFNumber(std::string& out, double v);

// The marker and highlighter strokes of a W × H page, in list order; empty when it has none.
VelraPDFDrawing pdfStrokeDrawing(const VelraEditorExportCanvas& canvas, int W, int H);

// The blur strokes of a W × H page as the rendering draws them, from `blur` (exportPictureBlur): the
// blurred picture under their softened coverage, both at the blurred picture's fraction of the
// pixels, to be drawn enlarged and smoothed over `frame`. No image when there is nothing to draw.
VelraPDFDrawing pdfBlurPatch(const VelraEditorExportCanvas& canvas, const ExportPictureBlur& blur, int W, int H);

// The comments of a W × H page, in list order, each as its outline and connector, its card's
// shadow, then its card; what cannot be drawn is left out (none when a comment cannot be laid out).
std::vector<VelraPDFDrawing> pdfCommentDrawings(const VelraEditorExportCanvas& canvas, int W, int H);

}  // namespace velra
