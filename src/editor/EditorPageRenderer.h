#pragma once
// Draws an editor page with cairo: its picture, the band of blurred picture under its blur
// strokes, and its marker and highlighter strokes above. No widget and no display: it runs on any
// thread into image and PDF surfaces, for the canvas and for export alike.
//
// Lengths are page points at the fitted size; `scale` is the device pixels per point of the
// raster parts (the blurred copy and the band's coverage), so an export at the screenshot's pixel
// size passes its pixel width over the fitted width.

#include <cairo.h>

#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "core/Image.h"
#include "editor/CommentGeometry.h"
#include "editor/VelraEditorComment.h"
#include "editor/VelraEditorStroke.h"
#include "ui/BlurKernel.h"

namespace velra {

// The blur of the band, in page points, applied with the picture's edges repeated.
inline constexpr double kStrokeBlurRadius = 7;
// The softening of the band's coverage, with nothing beyond the page.
inline constexpr double kStrokeBlurMaskRadius = 2.5;
// A highlighter draws at this share of its colour's opacity.
inline constexpr double kHighlighterOpacity = 0.28;

struct EditorPageDrawing {
    Size fittedSize;                                 // the page in points
    double scale = 1;                                // device pixels per point of the raster parts
    ImageRef bitmap;                                 // the page's picture, at any level
    std::vector<const VelraEditorStroke*> strokes;  // in drawing order
    // The blurred copy when the caller keeps one (blurredPageImage for the same size and scale).
    ImageRef blurredBitmap{};
    // The part of the page to be drawn, in points (empty: all of it): the band's coverage is made
    // and blurred only around it. The caller clips to it.
    Rect area{};
    // When set, the blurred copy shows only this part of the page, in pixels at `scale`, at any size
    // (an export blurs only around its blur strokes, and a wide blur at a fraction of the pixels).
    Rect blurredPart{};

    // Numbered comments over the strokes, whole (card header and text included), their lengths
    // constant on screen multiplied by `commentScale` (1 / zoom).
    std::vector<const VelraEditorComment*> comments{};
    double commentScale = 1;
};

// The picture, then the strokes (drawPageStrokes), then the comments, into the rectangle (0, 0,
// fitted size). Comment cards may reach beyond the page on its left.
void drawEditorPage(cairo_t* cr, const EditorPageDrawing& page);

// What differs between the canvas's drawing of a comment and an exported image's.
struct CommentDrawingStyle {
    bool cardContent = true;      // the card's header and text; the canvas shows those as widgets
    bool optionsButton = true;    // the header's options dots; an exported image has none
    bool shortConnector = false;  // a connector of 0.5 or less and its dot, which the canvas hides
};

// Where a comment's parts stand, in the drawing's units.
struct CommentPlacement {
    Rect marker;
    Rect card;
    double cardScale = 1;  // the card's lengths are its unit lengths (247 wide) × this
    CommentConnector connector;
};
// On a page in the editor: the card at the page's comment scale s.
CommentPlacement commentPlacement(const VelraEditorComment& comment, Size pageSize, double s);

// One comment: its marker outline (radius 8 × s, 2 × s wide), its connector with the dot and its
// card.
void drawComment(cairo_t* cr, const VelraEditorComment& comment, const CommentPlacement& placement, double s,
                 const CommentDrawingStyle& style);
// The canvas's: placed on its page, the card's header and text only `withContent`.
void drawComment(cairo_t* cr, const VelraEditorComment& comment, Size pageSize, double s, bool withContent);
// A card in `frame`, its unit lengths × `scale`, with its shadow (black at 0.14, radius 8, 3 lower).
void drawCommentCard(cairo_t* cr, const VelraEditorComment& comment, const Rect& frame, double scale,
                     const CommentDrawingStyle& style);
// A card's shadow as drawn with it: its silhouette (`corner` rounded, black at `opacity`) blurred
// with a Gaussian of half `radius`, made at `d` pixels a unit and at 1/k of them when the blur is
// wide. `reach`: the pixels (at d) the bitmap extends past the card on each side. None when empty
// or too large.
struct CardShadowBitmap {
    PixelBuffer pixels;
    double k = 1;
    double reach = 0;
};
std::optional<CardShadowBitmap> cardShadowBitmap(Size card, double corner, double radius, double opacity, double d);
// The eight resize knobs of a comment (the canvas's, with the comment tool).
void drawCommentHandles(cairo_t* cr, const VelraEditorComment& comment, Size pageSize, double s);
// The card header's speech bubble, in an 18-unit grid over `rect`.
void commentBubblePath(cairo_t* cr, const Rect& rect);
// The area a comment draws into, in page points: marker with its knobs, connector and card with
// its shadow.
Rect commentDrawingBounds(const VelraEditorComment& comment, Size pageSize, double s);
// The strokes alone: every blur stroke beneath every marker and highlighter, whatever their order.
void drawPageStrokes(cairo_t* cr, const EditorPageDrawing& page);

// The picture at the fitted size × scale in pixels, blurred with kStrokeBlurRadius × scale.
// Null when the picture or the size is empty.
ImageRef blurredPageImage(const Image& bitmap, Size fittedSize, double scale);

// Adds the stroke's path for a page of `size` to the current path: nothing without points; a dot
// (a line of 0.01 point) for one point.
void strokePath(cairo_t* cr, const VelraEditorStroke& stroke, Size size);
// A marker or highlighter stroke on a page of `pageSize`, round capped and joined.
void strokeShape(cairo_t* cr, const VelraEditorStroke& stroke, Size pageSize);
// The coverage of the blur strokes, in white, on a canvas of `canvasSize`.
void blurStrokeMask(cairo_t* cr, const std::vector<const VelraEditorStroke*>& blurStrokes, Size canvasSize);

// The coverage of a marker or highlighter stroke while it is drawn: each update strokes only the
// segments added since the last, so a frame costs the same however long the stroke has grown. The
// coverage is drawn in the stroke's colour once per frame, so a highlighter never darkens where
// it crosses itself.
class IncrementalStrokeMask {
public:
    IncrementalStrokeMask() = default;
    ~IncrementalStrokeMask();
    IncrementalStrokeMask(const IncrementalStrokeMask&) = delete;
    IncrementalStrokeMask& operator=(const IncrementalStrokeMask&) = delete;

    // Adds what `stroke` gained since the last update; starts again for another stroke, page size
    // or scale (device pixels per page point).
    void update(const VelraEditorStroke& stroke, Size pageSize, double scale);
    // Draws the coverage in the stroke's colour into page points (0, 0, page size).
    void draw(cairo_t* cr, const VelraEditorStroke& stroke) const;
    // The area the stroke covers, in page points.
    Rect bounds() const { return bounds_; }

private:
    cairo_surface_t* mask_ = nullptr;
    Uuid strokeID_;
    Size pageSize_;
    double scale_ = 0;
    std::size_t drawnPoints_ = 0;
    Rect bounds_;
};

// The band of a blur stroke while it is drawn: each update makes the band anew only around the
// segments added since the last (their coverage softened and the blurred picture through it), so a
// frame costs the same however long the stroke has grown. Drawn beneath the finished strokes.
class IncrementalBlurBand {
public:
    IncrementalBlurBand() = default;
    ~IncrementalBlurBand();
    IncrementalBlurBand(const IncrementalBlurBand&) = delete;
    IncrementalBlurBand& operator=(const IncrementalBlurBand&) = delete;

    // Adds what `stroke` gained since the last update; starts again for another stroke, page size,
    // scale or blurred copy (blurredPageImage for the same size and scale).
    void update(const VelraEditorStroke& stroke, Size pageSize, double scale, const ImageRef& blurred);
    // Draws the band into page points (0, 0, page size).
    void draw(cairo_t* cr) const;
    // The area the band covers, in page points.
    Rect bounds() const { return bounds_; }

private:
    cairo_surface_t* band_ = nullptr;
    Uuid strokeID_;
    Size pageSize_;
    double scale_ = 0;
    ImageRef blurred_;
    std::size_t drawnPoints_ = 0;
    Rect bounds_;
};

}  // namespace velra
