#pragma once
// An editor page flattened at its screenshot's pixel size: the picture, its strokes, and each
// comment as an outlined area joined by a connector to a card beside it. A canvas is a snapshot
// of the editor taken on the main thread (the picture still a source, the strokes shared, the
// comments copied); rendering it decodes and draws with cairo and Pango only, so any thread may.


#include <optional>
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

// What the blur strokes of a W × H page show: the blurred part of the picture renderAnnotatedImage
// draws under them (bitmap null when there is none), made from only the rows and columns of the
// picture's file that it samples. None when the picture (a file) cannot be read.
struct ExportPictureBlur {
    ImageRef bitmap;
    Rect part;  // the picture's pixels the bitmap shows
    Rect area;  // the blur strokes' reach, in points of the fitted page
};
std::optional<ExportPictureBlur> exportPictureBlur(const VelraEditorExportCanvas& canvas, int W, int H);

// The strokes and comments alone, drawn on transparency (premultiplied), over `region` (whole
// pixels) of the W × H page: what lies over the picture there. Blur strokes are left out, or with
// `blur` drawn as the blurred picture under their coverage, as the whole rendering shows them.
// Null when it cannot be made.
ImageRef renderAnnotationRegion(const VelraEditorExportCanvas& canvas, int W, int H, Rect region,
                                const ExportPictureBlur* blur = nullptr);
// Where the annotations of a W × H page change its pixels, in square tiles: per row of tiles, the
// runs of tiles they reach (strokes segment by segment with their width and blur, comments with
// their cards' shadows) and the annotations that reach that row. Outside the runs no pixel changes.
inline constexpr int kAnnotationTile = 128;
struct AnnotationBand {
    int top = 0, rows = 0;                   // pixel rows of the band
    std::vector<std::pair<int, int>> runs;   // [x0, x1) in pixels
    VelraEditorExportCanvas annotations;     // the page with only the annotations reaching the band
};
std::vector<AnnotationBand> annotationBands(const VelraEditorExportCanvas& canvas, int W, int H);

// Where one comment's parts go on a W × H export, in pixels, for a card text `textHeight` high at
// unit size (commentTextHeight): the card scaled to fit inside the margins, beside its area.
CommentPlacement exportCommentPlacement(const VelraEditorComment& comment, Size canvas, double s, double textHeight);

}  // namespace velra
