/*
 * Paints an editor page with cairo in layers: the page image, the blur strokes, the other strokes,
 * then the comments. Blur strokes are not painted in a colour; their softened shape is a mask
 * through which a blurred copy of the page image shows. Two incremental classes serve a stroke
 * that is still growing: each keeps a page-sized surface, adds only what the new points change in
 * update, and puts the result on the target in draw. Strokes are stored in fractions of the page,
 * so the same data fits any fitted size and pixel scale.
 */
#include "editor/EditorPageRenderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "editor/VelraEditorColour.h"
#include "ui/BlurKernel.h"
#include "ui/ImageResampling.h"

namespace velra {

namespace {

// An image surface over `data`, keeping `owner` alive for as long as cairo holds the surface: a PDF
// surface keeps its sources until the page is written.
template <class T>
cairo_surface_t* surfaceOver(std::shared_ptr<T> owner, const std::uint8_t* data, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(data),
                                                                   CAIRO_FORMAT_ARGB32, width, height, width * 4);
    static cairo_user_data_key_t key;
    // The surface does not own its pixels. It carries a heap-held copy of the shared pointer,
    // which cairo deletes when the last reference to the surface goes, so the caller may drop its
    // own earlier.
    auto* held = new std::shared_ptr<T>(std::move(owner));
    if (cairo_surface_set_user_data(surface, &key, held, [](void* p) { delete static_cast<std::shared_ptr<T>*>(p); }) !=
        CAIRO_STATUS_SUCCESS)
        delete held;  // an error surface draws nothing and holds nothing
    return surface;
}

// Expects the path to be built already. cairo_stroke consumes it, so each stroke needs a new one.
void roundStroke(cairo_t* cr, double width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, 10);
    cairo_stroke(cr);
}

// Draws `image` stretched over the rectangle (0, 0, size).
void paintImage(cairo_t* cr, const ImageRef& image, Size size) {
    if (!image || size.isEmpty()) return;
    cairo_surface_t* surface = surfaceOver(image, image->bytes(), image->pixelWidth(), image->pixelHeight());
    cairo_save(cr);
    // The clip is needed with the padded pattern below, which would otherwise spread the image's
    // border pixels over everything outside the page.
    cairo_rectangle(cr, 0, 0, size.width, size.height);
    cairo_clip(cr);
    cairo_scale(cr, size.width / image->pixelWidth(), size.height / image->pixelHeight());
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

// Draws all the blur strokes into one coverage mask, softens it and paints the blurred page
// through it, so crossing strokes do not blur twice. Draws nothing when there is neither a ready
// blurred copy nor a bitmap to make one from.
void drawBlurBand(cairo_t* cr, const EditorPageDrawing& page, const std::vector<const VelraEditorStroke*>& blurs) {
    const Size size = page.fittedSize;
    const double scale = page.scale > 0 ? page.scale : 1;
    const int w = std::max(1, int(std::ceil(size.width * scale))), h = std::max(1, int(std::ceil(size.height * scale)));
    ImageRef blurred = page.blurredBitmap;
    if (!blurred && page.bitmap) blurred = blurredPageImage(*page.bitmap, size, scale);
    if (!blurred) return;

    // The coverage in pixels (x0, y0) to (x1, y1): the whole page, or the area asked for with room
    // for the softening to reach it.
    int x0 = 0, y0 = 0, x1 = w, y1 = h;
    if (!page.area.isEmpty()) {
        const double margin = 3 * kStrokeBlurMaskRadius + 1;
        const Rect region = page.area.insetBy(-margin, -margin).intersection({0, 0, size.width, size.height});
        if (region.isEmpty()) return;
        // Rounds outwards to whole pixels and keeps at least one in each direction, so the
        // coverage never has a zero size.
        x0 = std::clamp(int(std::floor(region.x * w / size.width)), 0, w - 1);
        y0 = std::clamp(int(std::floor(region.y * h / size.height)), 0, h - 1);
        x1 = std::clamp(int(std::ceil(region.maxX() * w / size.width)), x0 + 1, w);
        y1 = std::clamp(int(std::ceil(region.maxY() * h / size.height)), y0 + 1, h);
    }
    auto coverage = std::make_shared<PixelBuffer>();
    coverage->width = x1 - x0;
    coverage->height = y1 - y0;
    coverage->bytes.assign(std::size_t(coverage->width) * coverage->height * 4, 0);
    cairo_surface_t* mask = surfaceOver(coverage, coverage->bytes.data(), coverage->width, coverage->height);
    cairo_t* m = cairo_create(mask);
    cairo_translate(m, -x0, -y0);
    // Uses the rounded pixel count rather than `scale`: a page 595 wide at 1.5 has 893 pixels, a
    // factor of about 1.5008, so the page ends exactly on the last pixel.
    cairo_scale(m, double(w) / size.width, double(h) / size.height);
    blurStrokeMask(m, blurs, size);
    cairo_destroy(m);
    // The blur changes the bytes behind cairo's back: flush first so its drawing is in them, and
    // mark dirty afterwards so it reads them again.
    cairo_surface_flush(mask);
    gaussianBlur(*coverage, kStrokeBlurMaskRadius * scale, BlurEdges::transparent);
    cairo_surface_mark_dirty(mask);

    cairo_surface_t* source = surfaceOver(blurred, blurred->bytes(), blurred->pixelWidth(), blurred->pixelHeight());
    cairo_save(cr);
    // From here one user unit is one pixel of the whole page, the space in which x0, y0 and the
    // pattern matrix are given.
    cairo_scale(cr, size.width / w, size.height / h);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_matrix_t toBlurred;  // coverage pixels to the blurred copy's pixels
    if (!page.blurredPart.isEmpty()) {
        // A copy that holds only part of the page is shifted before it is scaled. With a part from
        // x = 100, 200 wide, in a copy of 100 pixels, page pixel 150 reads copy pixel (150 - 100)
        // · 100 / 200 = 25.
        cairo_matrix_init_scale(&toBlurred, blurred->pixelWidth() / page.blurredPart.width,
                                blurred->pixelHeight() / page.blurredPart.height);
        cairo_matrix_translate(&toBlurred, -page.blurredPart.x, -page.blurredPart.y);
    } else
        cairo_matrix_init_scale(&toBlurred, double(blurred->pixelWidth()) / w, double(blurred->pixelHeight()) / h);
    cairo_pattern_set_matrix(pattern, &toBlurred);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    // Only the mask's alpha counts. It starts at (x0, y0) because the coverage holds just that
    // part of the page.
    cairo_mask_surface(cr, mask, x0, y0);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
    cairo_surface_destroy(source);
    cairo_surface_destroy(mask);
}

}  // namespace

// Scales the bitmap to the page's pixel size before blurring, so the blur looks equally strong
// whatever the bitmap's own resolution. Returns null for an empty page, a scale of 0 or less, or a
// failed resampling.
ImageRef blurredPageImage(const Image& bitmap, Size fittedSize, double scale) {
    if (fittedSize.isEmpty() || scale <= 0) return nullptr;
    const int w = std::max(1, int(std::ceil(fittedSize.width * scale)));
    const int h = std::max(1, int(std::ceil(fittedSize.height * scale)));
    ImageRef sized = resampleImage(bitmap, {0, 0, double(bitmap.pixelWidth()), double(bitmap.pixelHeight())}, w, h);
    if (!sized) return nullptr;
    PixelBuffer buffer{w, h, std::vector<std::uint8_t>(sized->bytes(), sized->bytes() + std::size_t(w) * h * 4)};
    // Clamped edges repeat the border pixels; transparent ones would let the copy fade out along
    // the page's sides.
    gaussianBlur(buffer, kStrokeBlurRadius * scale, BlurEdges::clamp);
    return Image::copyFrom(w, h, buffer.bytes.data(), w * 4, scale);
}

// Adds to the current path and strokes nothing, so callers start a new path first.
void strokePath(cairo_t* cr, const VelraEditorStroke& stroke, Size size) {
    const auto& points = stroke.normalisedPoints;
    if (points.empty()) return;
    cairo_move_to(cr, size.width * points[0].x, size.height * points[0].y);
    if (points.size() == 1) {
        // A lone move_to would draw nothing. This tiny segment gives the round caps something to
        // sit on, and a tap becomes a dot.
        cairo_line_to(cr, size.width * points[0].x + 0.01, size.height * points[0].y);
        return;
    }
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, size.width * points[i].x, size.height * points[i].y);
}

void strokeShape(cairo_t* cr, const VelraEditorStroke& stroke, Size pageSize) {
    if (stroke.normalisedPoints.empty()) return;
    const RGB rgb = rgbOf(stroke.colour);
    const double opacity = stroke.colour.opacity * (stroke.kind == VelraEditorStrokeKind::highlighter ? kHighlighterOpacity : 1);
    cairo_new_path(cr);
    strokePath(cr, stroke, pageSize);
    cairo_set_source_rgba(cr, rgb.red, rgb.green, rgb.blue, opacity);
    // The whole path is stroked in one call, so a translucent stroke that crosses itself is no
    // darker at the crossing.
    roundStroke(cr, stroke.lineWidthOnPage(pageSize.width));
}

void blurStrokeMask(cairo_t* cr, const std::vector<const VelraEditorStroke*>& blurStrokes, Size canvasSize) {
    // Full alpha in the mask: where blur strokes overlap, the coverage stays at 1 instead of
    // adding up.
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    for (const VelraEditorStroke* stroke : blurStrokes) {
        if (stroke->normalisedPoints.empty()) continue;
        cairo_new_path(cr);
        strokePath(cr, *stroke, canvasSize);
        roundStroke(cr, stroke->lineWidthOnPage(canvasSize.width));
    }
}

// Blur strokes go below all the others, whatever their place in the list, since they show the page
// image alone and would hide ink drawn earlier. The others keep their order, later ones on top.
void drawPageStrokes(cairo_t* cr, const EditorPageDrawing& page) {
    if (page.fittedSize.isEmpty()) return;
    std::vector<const VelraEditorStroke*> blurs, others;
    for (const VelraEditorStroke* s : page.strokes)
        (s->kind == VelraEditorStrokeKind::blur ? blurs : others).push_back(s);
    if (!blurs.empty()) drawBlurBand(cr, page, blurs);
    for (const VelraEditorStroke* s : others) strokeShape(cr, *s, page.fittedSize);
}

IncrementalStrokeMask::~IncrementalStrokeMask() {
    if (mask_) cairo_surface_destroy(mask_);
}

// Brings the mask up to date with a stroke that grows at its end. Another stroke, page size or
// scale, or fewer points than before, starts it afresh. Points already drawn are not compared, so
// an earlier point moved under the same id goes unnoticed.
void IncrementalStrokeMask::update(const VelraEditorStroke& stroke, Size pageSize, double scale) {
    const auto& points = stroke.normalisedPoints;
    if (!mask_ || stroke.id != strokeID_ || pageSize != pageSize_ || scale != scale_ || points.size() < drawnPoints_) {
        if (mask_) cairo_surface_destroy(mask_);
        const int w = std::max(1, int(std::ceil(pageSize.width * scale)));
        const int h = std::max(1, int(std::ceil(pageSize.height * scale)));
        mask_ = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        strokeID_ = stroke.id;
        pageSize_ = pageSize;
        scale_ = scale;
        drawnPoints_ = 0;
        bounds_ = {};
    }
    if (points.empty() || points.size() == drawnPoints_ || pageSize.isEmpty()) return;
    const double width = stroke.lineWidthOnPage(pageSize.width);
    // Round caps and joins of the same width: segments drawn apart cover what one path would.
    VelraEditorStroke added;
    // Starts again at the last drawn point so the new part joins the old. With 5 points drawn and
    // 8 present it takes indices 4 to 7, which make three new segments.
    const std::size_t from = drawnPoints_ == 0 ? 0 : drawnPoints_ - 1;
    added.normalisedPoints.assign(points.begin() + long(from), points.end());
    if (drawnPoints_ > 0 && added.normalisedPoints.size() == 1) return;
    cairo_t* cr = cairo_create(mask_);
    cairo_scale(cr, cairo_image_surface_get_width(mask_) / pageSize.width, cairo_image_surface_get_height(mask_) / pageSize.height);
    // The mask holds shape only. Colour and opacity wait for draw, so the caps that overlap where
    // two parts meet do not show as darker spots.
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    strokePath(cr, added, pageSize);
    roundStroke(cr, width);
    cairo_destroy(cr);
    for (std::size_t i = from; i < points.size(); ++i) {
        // Half the line width around each point, plus 1 for softened edges. The union of these
        // boxes holds the segments between them too.
        const Rect dot{points[i].x * pageSize.width - width / 2 - 1, points[i].y * pageSize.height - width / 2 - 1,
                       width + 2, width + 2};
        bounds_ = bounds_.isEmpty() ? dot
                                    : Rect{std::min(bounds_.x, dot.x), std::min(bounds_.y, dot.y),
                                           std::max(bounds_.maxX(), dot.maxX()) - std::min(bounds_.x, dot.x),
                                           std::max(bounds_.maxY(), dot.maxY()) - std::min(bounds_.y, dot.y)};
    }
    drawnPoints_ = points.size();
}

void IncrementalStrokeMask::draw(cairo_t* cr, const VelraEditorStroke& stroke) const {
    if (!mask_ || drawnPoints_ == 0) return;
    cairo_surface_flush(mask_);
    const RGB rgb = rgbOf(stroke.colour);
    const double opacity =
        stroke.colour.opacity * (stroke.kind == VelraEditorStrokeKind::highlighter ? kHighlighterOpacity : 1);
    cairo_save(cr);
    // Limits the work to the part of the page the stroke has touched.
    cairo_rectangle(cr, bounds_.x, bounds_.y, bounds_.width, bounds_.height);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, rgb.red, rgb.green, rgb.blue, opacity);
    // Mask pixels back to page units; the rounded surface size is used again, so the stroke lands
    // where strokePath put it.
    cairo_scale(cr, pageSize_.width / cairo_image_surface_get_width(mask_), pageSize_.height / cairo_image_surface_get_height(mask_));
    cairo_mask_surface(cr, mask_, 0, 0);
    cairo_restore(cr);
}

namespace {

Rect unionOf(const Rect& a, const Rect& b) {
    // An empty box must not count as a point at the origin, or the first union would stretch to
    // the page's corner.
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.maxX(), b.maxX()) - x, std::max(a.maxY(), b.maxY()) - y};
}

// How far the softening of the band's coverage reaches, in points.
constexpr double kBandSoftReach = 3 * kStrokeBlurMaskRadius + 1;

}  // namespace

IncrementalBlurBand::~IncrementalBlurBand() {
    if (band_) cairo_surface_destroy(band_);
}

// Unlike the stroke mask, this keeps the finished picture, blurred pixels included, so a different
// blurred copy also starts it afresh. Each call recomputes only the part near the added points.
// Without a blurred copy it returns before counting the points, and they remain to be drawn.
void IncrementalBlurBand::update(const VelraEditorStroke& stroke, Size pageSize, double scale, const ImageRef& blurred) {
    const auto& points = stroke.normalisedPoints;
    if (!band_ || stroke.id != strokeID_ || pageSize != pageSize_ || scale != scale_ || blurred != blurred_ ||
        points.size() < drawnPoints_) {
        if (band_) cairo_surface_destroy(band_);
        band_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, int(std::ceil(pageSize.width * scale))),
                                           std::max(1, int(std::ceil(pageSize.height * scale))));
        strokeID_ = stroke.id;
        pageSize_ = pageSize;
        scale_ = scale;
        blurred_ = blurred;
        drawnPoints_ = 0;
        bounds_ = {};
    }
    if (points.empty() || points.size() == drawnPoints_ || pageSize.isEmpty() || !blurred) return;
    // The segments added touch their own box; the softened coverage changes up to its reach beyond
    // it, and is made from what lies within its reach beyond that.
    const double half = stroke.lineWidthOnPage(pageSize.width) / 2 + 1;
    Rect touched;
    for (std::size_t i = drawnPoints_ == 0 ? 0 : drawnPoints_ - 1; i < points.size(); ++i)
        touched = unionOf(touched, {points[i].x * pageSize.width - half, points[i].y * pageSize.height - half, 2 * half,
                                    2 * half});
    const Rect page{0, 0, pageSize.width, pageSize.height};
    Rect changed = touched.insetBy(-kBandSoftReach, -kBandSoftReach).intersection(page);
    // Counted before the early return: points whose reach misses the page need no drawing later.
    drawnPoints_ = points.size();
    if (changed.isEmpty()) return;
    // On whole pixels: a clip through a pixel would blend the band made now with the one before.
    const double sx = cairo_image_surface_get_width(band_) / pageSize.width;
    const double sy = cairo_image_surface_get_height(band_) / pageSize.height;
    const double left = std::floor(changed.x * sx) / sx, top = std::floor(changed.y * sy) / sy;
    // At 1.5 pixels per unit a span from 10.2 to 20.1 is 15.3 to 30.15 in pixels, widened to 15 to
    // 31, and so becomes 10 to about 20.67.
    changed = Rect{left, top, std::ceil(changed.maxX() * sx) / sx - left, std::ceil(changed.maxY() * sy) / sy - top};
    bounds_ = unionOf(bounds_, changed);

    EditorPageDrawing drawing{pageSize, scale, nullptr, {&stroke}, blurred, changed, {}, {}};
    cairo_t* cr = cairo_create(band_);
    cairo_scale(cr, sx, sy);
    cairo_rectangle(cr, changed.x, changed.y, changed.width, changed.height);
    cairo_clip(cr);
    // The old pixels in the clip are cleared first, since painting the soft edge over itself would
    // make it denser with each update.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Passes the whole stroke and not just the new points, because the cleared part may also hold
    // earlier segments.
    drawBlurBand(cr, drawing, {&stroke});
    cairo_destroy(cr);
}

void IncrementalBlurBand::draw(cairo_t* cr) const {
    if (!band_ || bounds_.isEmpty()) return;
    cairo_surface_flush(band_);
    cairo_save(cr);
    cairo_rectangle(cr, bounds_.x, bounds_.y, bounds_.width, bounds_.height);
    cairo_clip(cr);
    // The band already holds colour and alpha, so it needs only scaling from its pixels to page
    // units and a plain paint.
    cairo_scale(cr, pageSize_.width / cairo_image_surface_get_width(band_),
                pageSize_.height / cairo_image_surface_get_height(band_));
    cairo_set_source_surface(cr, band_, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Expects the page's top left corner at the origin, one user unit per point of the fitted size.
// Later comments cover earlier ones, and each is drawn with its card's content. Without a bitmap
// the first layer is left out and the rest are still drawn.
void drawEditorPage(cairo_t* cr, const EditorPageDrawing& page) {
    if (page.fittedSize.isEmpty()) return;
    paintImage(cr, page.bitmap, page.fittedSize);
    drawPageStrokes(cr, page);
    for (const VelraEditorComment* comment : page.comments)
        drawComment(cr, *comment, page.fittedSize, page.commentScale, true);
}

}  // namespace velra
