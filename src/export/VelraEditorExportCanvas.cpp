#include "export/VelraEditorExportCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "editor/CommentGeometry.h"
#include "editor/EditorPageRenderer.h"
#include "ui/BlurKernel.h"
#include "ui/ImageResampling.h"

namespace velra {

namespace {

// An exported card has no options button, and its connector and dot show however short.
constexpr CommentDrawingStyle kExportedComment{.cardContent = true, .optionsButton = false, .shortConnector = true};

// Where the blur strokes sample the picture: `part`, in pixels, with the strokes' reach `area` in
// page points and the blur's deviation in pixels. False when there is no blur stroke.
bool blurFrame(const std::vector<const VelraEditorStroke*>& strokes, Size page, double s, int W, int H, Rect& part,
               Rect& area, double& sigma) {
    Rect touched;
    for (const VelraEditorStroke* stroke : strokes) {
        if (stroke->kind != VelraEditorStrokeKind::blur || stroke->normalisedPoints.empty()) continue;
        const double half = stroke->lineWidthOnPage(page.width) / 2 + 3 * kStrokeBlurMaskRadius + 2;
        for (Point p : stroke->normalisedPoints) {
            const Rect dot{p.x * page.width - half, p.y * page.height - half, 2 * half, 2 * half};
            touched = touched.isEmpty() ? dot
                                        : Rect{std::min(touched.x, dot.x), std::min(touched.y, dot.y),
                                               std::max(touched.maxX(), dot.maxX()) - std::min(touched.x, dot.x),
                                               std::max(touched.maxY(), dot.maxY()) - std::min(touched.y, dot.y)};
        }
    }
    area = touched.intersection({0, 0, page.width, page.height});
    if (area.isEmpty()) return false;
    // Blurred with the picture around it out to where the blur no longer reaches in.
    sigma = kStrokeBlurRadius * s;
    const int reach = int(std::ceil(3 * sigma)) + 2;
    const int x0 = std::max(0, int(std::floor(area.x * s)) - reach), y0 = std::max(0, int(std::floor(area.y * s)) - reach);
    const int x1 = std::min(W, int(std::ceil(area.maxX() * s)) + reach), y1 = std::min(H, int(std::ceil(area.maxY() * s)) + reach);
    if (x1 <= x0 || y1 <= y0) return false;
    part = {double(x0), double(y0), double(x1 - x0), double(y1 - y0)};
    return true;
}

// A wide blur loses nothing when made at a fraction of the pixels and drawn enlarged: k pixels a sample.
int blurSampleStep(double sigma) { return std::clamp(int(sigma / 4), 1, 4); }

// `part` of the picture, blurred: `bitmap` holds the picture from pixel `origin` on, and at least
// the part and the pixels around it that the sampling reads (blurSampleStep + 3 on each side).
ImageRef blurredPart(const Image& bitmap, Point origin, Rect part, double sigma) {
    const int k = blurSampleStep(sigma);
    const int w = std::max(1, int(part.width) / k), h = std::max(1, int(part.height) / k);
    ImageRef sample = resampleImage(bitmap, {part.x - origin.x, part.y - origin.y, part.width, part.height}, w, h);
    if (!sample) return nullptr;
    PixelBuffer buffer{w, h, std::vector<std::uint8_t>(sample->bytes(), sample->bytes() + std::size_t(w) * h * 4)};
    gaussianBlur(buffer, sigma * w / part.width, BlurEdges::clamp);
    return Image::copyFrom(w, h, buffer.bytes.data(), w * 4);
}

// The part of the picture under the blur strokes, blurred (kStrokeBlurRadius × s), with its frame
// in pixels and the strokes' reach in page points: the band is drawn from this part alone. A whole
// screenshot blurred and copied would cost the save several times its encode. Null when there is no
// blur stroke.
ImageRef blurredPartOfPicture(const Image& bitmap, const std::vector<const VelraEditorStroke*>& strokes, Size page,
                              double s, Rect& part, Rect& area) {
    double sigma = 0;
    if (!blurFrame(strokes, page, s, bitmap.pixelWidth(), bitmap.pixelHeight(), part, area, sigma)) return nullptr;
    return blurredPart(bitmap, {0, 0}, part, sigma);
}

}  // namespace

double exportAnnotationScale(int pixelWidth, double fittedWidth) {
    return std::max(double(pixelWidth) / std::max(fittedWidth, 1.0), 0.25);
}

CommentPlacement exportCommentPlacement(const VelraEditorComment& comment, Size canvas, double s, double textHeight) {
    const double W = canvas.width, H = canvas.height;
    const Rect A = commentMarkerRect(comment.normalisedRect, canvas);
    const double m = std::min(std::max(std::min(W, H) * 0.5 - 0.5, 0.0), std::max(12 * s, 1.0));
    const double aw = std::max(W - 2 * m, 1.0), ah = std::max(H - 2 * m, 1.0);
    const double U = std::max(std::ceil(textHeight) + 14, 34.0) + kCommentHeaderHeight;
    const double c = std::max(std::min({ah / U, aw / kCommentCardWidth, 0.94 * s}), 0.01);
    const double cw = kCommentCardWidth * c, ch = U * c;

    // The side is the editor's: decided on the page in points of its fitted size.
    const Rect pointsA{A.x / s, A.y / s, A.width / s, A.height / s};
    const double x0 = commentCardOnRight(pointsA, W / s) ? A.maxX() + 8 * s : A.x - 8 * s - cw;
    const double cx = std::min(std::max(m, W - m - cw), std::max(x0, m));

    // The card stays level with part of its area where it can, else only inside the margins.
    const double ia = std::clamp(A.height * 0.5 - 2 * s, 0.0, 11 * s);
    const double ic = std::clamp(ch * 0.5 - s, 0.0, 8 * s);
    const double lowest = std::max(m, A.y + ia - ch + ic);
    const double highest = std::max(m, H - m - ch);
    const double tight = std::min(A.maxY() - ia - ic, highest);
    const double low = lowest <= tight ? lowest : m;
    const double high = lowest <= tight ? tight : highest;
    const double desired = A.midY() - ch * 0.5 + comment.normalisedCardYOffset * H;
    const Rect card{cx, std::min(high, std::max(low, desired)), cw, ch};
    return {A, card, c, commentConnector(A, card, s)};
}

namespace {

// Draws the strokes and comments of a W × H pixel page (`full`) with annotation scale s onto
// `out`, which holds the picture already (or nothing, for the annotations alone), at `out`'s own
// size (f × W by f × H); `out` shows the part of that drawing from `origin` on.
bool drawAnnotations(const Image& out, const VelraEditorExportCanvas& canvas, const EditorPageDrawing& page, Size full,
                     Size f, Point origin = {0, 0}) {
    const int w = out.pixelWidth(), h = out.pixelHeight();
    auto* data = const_cast<unsigned char*>(out.bytes());
    cairo_surface_t* surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, w, h, w * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    // Lengths below are the full picture's pixels.
    cairo_translate(cr, -origin.x, -origin.y);
    cairo_scale(cr, f.width, f.height);

    const double s = canvas.annotationScale > 0 ? canvas.annotationScale : 1;
    cairo_save(cr);
    cairo_scale(cr, s, s);
    drawPageStrokes(cr, page);
    cairo_restore(cr);
    for (const VelraEditorComment& comment : canvas.comments) {
        const CommentPlacement at = exportCommentPlacement(comment, full, s, commentTextHeight(comment.text));
        drawComment(cr, comment, at, s, kExportedComment);
    }

    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return ok;
}

// The page in points of the fitted page, s pixels each: strokes keep the width they had against
// the picture, and the blur reaches 7 × s pixels.
EditorPageDrawing pageOf(const VelraEditorExportCanvas& canvas, Size full) {
    const double s = canvas.annotationScale > 0 ? canvas.annotationScale : 1;
    EditorPageDrawing page;
    page.fittedSize = {full.width / s, full.height / s};
    page.scale = s;
    for (const auto& stroke : canvas.strokes)
        if (stroke) page.strokes.push_back(stroke.get());
    return page;
}

}  // namespace

ImageRef renderAnnotatedImage(const VelraEditorExportCanvas& canvas) {
    ImageRef picture = canvas.image.image();
    const bool decodedHere = !picture && canvas.image.file();
    if (decodedHere) picture = codec::decodeImageFile(*canvas.image.file());
    if (!picture || picture->pixelWidth() <= 0 || picture->pixelHeight() <= 0) return nullptr;
    const int W = picture->pixelWidth(), H = picture->pixelHeight();

    // The blurred part is taken from the picture before anything is drawn on it.
    EditorPageDrawing page = pageOf(canvas, {double(W), double(H)});
    page.blurredBitmap =
        blurredPartOfPicture(*picture, page.strokes, page.fittedSize, page.scale, page.blurredPart, page.area);

    // Drawn straight onto a picture decoded for this render, which nothing else holds; a shared
    // bitmap is copied first. Screenshot-sized buffers are costly to make, never to draw on.
    ImageRef out;
    if (decodedHere && picture.use_count() == 1) {
        out = picture;
    } else {
        try {
            const auto* first = reinterpret_cast<const std::uint32_t*>(picture->bytes());
            out = Image::fromPixels(W, H, std::vector<std::uint32_t>(first, first + std::size_t(W) * H));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    if (!out) return nullptr;
    picture.reset();
    return drawAnnotations(*out, canvas, page, {double(W), double(H)}, {1, 1}) ? out : nullptr;
}

ImageRef renderAnnotatedImage(const VelraEditorExportCanvas& canvas, Size box) {
    const double W = canvas.image.pixelWidth(), H = canvas.image.pixelHeight();
    if (W <= 0 || H <= 0 || box.isEmpty()) return nullptr;
    const double f = std::min({1.0, box.width / W, box.height / H});
    if (f >= 1) return renderAnnotatedImage(canvas);
    ImageRef picture = canvas.image.image();
    if (!picture && canvas.image.file()) picture = codec::decodeImageFile(*canvas.image.file());
    if (!picture || picture->pixelWidth() <= 0 || picture->pixelHeight() <= 0) return nullptr;
    // The picture shrunk first, then everything drawn at the small size: the strokes' blur from
    // the small picture, the cards' text and shadows at the pixels they land on.
    const Size full{double(picture->pixelWidth()), double(picture->pixelHeight())};
    const int w = std::max(1, int(std::lround(full.width * f))), h = std::max(1, int(std::lround(full.height * f)));
    ImageRef out = resampleImage(*picture, {0, 0, full.width, full.height}, w, h);
    picture.reset();
    if (!out) return nullptr;
    EditorPageDrawing page = pageOf(canvas, full);
    page.scale *= w / full.width;
    if (std::any_of(page.strokes.begin(), page.strokes.end(),
                    [](const VelraEditorStroke* s) { return s->kind == VelraEditorStrokeKind::blur; }))
        page.blurredBitmap = blurredPageImage(*out, page.fittedSize, page.scale);
    return drawAnnotations(*out, canvas, page, full, {w / full.width, h / full.height}) ? out : nullptr;
}

std::optional<ExportPictureBlur> exportPictureBlur(const VelraEditorExportCanvas& canvas, int W, int H) {
    const EditorPageDrawing page = pageOf(canvas, {double(W), double(H)});
    ExportPictureBlur blur;
    double sigma = 0;
    if (!blurFrame(page.strokes, page.fittedSize, page.scale, W, H, blur.part, blur.area, sigma)) return blur;
    if (const auto& bitmap = canvas.image.image()) {
        if (bitmap->pixelWidth() != W || bitmap->pixelHeight() != H) return std::nullopt;
        blur.bitmap = blurredPart(*bitmap, {0, 0}, blur.part, sigma);
        return blur.bitmap ? std::optional(blur) : std::nullopt;
    }
    const auto& file = canvas.image.file();
    if (!file) return std::nullopt;
    // The part and the pixels around it that its sampling reads.
    const int margin = blurSampleStep(sigma) + 3;
    const int x0 = std::max(0, int(blur.part.x) - margin), y0 = std::max(0, int(blur.part.y) - margin);
    const int x1 = std::min(W, int(blur.part.maxX()) + margin), y1 = std::min(H, int(blur.part.maxY()) + margin);
    const ImageRef picture = codec::decodePNGFileRegion(*file, x0, y0, x1 - x0, y1 - y0);
    if (!picture) return std::nullopt;
    blur.bitmap = blurredPart(*picture, {double(x0), double(y0)}, blur.part, sigma);
    if (!blur.bitmap) return std::nullopt;
    return blur;
}

ImageRef renderAnnotationRegion(const VelraEditorExportCanvas& canvas, int W, int H, Rect region,
                                const ExportPictureBlur* blur) {
    const int x = int(region.x), y = int(region.y), w = int(region.width), h = int(region.height);
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > W || y + h > H) return nullptr;
    ImageRef out;
    try {
        out = Image::fromPixels(w, h, std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h), 0));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!out) return nullptr;
    EditorPageDrawing page = pageOf(canvas, {double(W), double(H)});
    if (blur && blur->bitmap) {
        // The blurred picture under its strokes' coverage, made only around the region (its
        // softening has room to reach in, so the region's pixels are the whole page's).
        page.blurredBitmap = blur->bitmap;
        page.blurredPart = blur->part;
        const double s = page.scale;
        page.area = blur->area.intersection({x / s, y / s, w / s, h / s});
        if (page.area.isEmpty())
            std::erase_if(page.strokes, [](const VelraEditorStroke* s) { return s->kind == VelraEditorStrokeKind::blur; });
    } else {
        // Blur strokes draw the picture: without it they are not annotations that lie over it.
        std::erase_if(page.strokes, [](const VelraEditorStroke* s) { return s->kind == VelraEditorStrokeKind::blur; });
    }
    return drawAnnotations(*out, canvas, page, {double(W), double(H)}, {1, 1}, {double(x), double(y)}) ? out : nullptr;
}

std::vector<AnnotationBand> annotationBands(const VelraEditorExportCanvas& canvas, int W, int H) {
    if (W <= 0 || H <= 0) return {};
    const double s = canvas.annotationScale > 0 ? canvas.annotationScale : 1;
    const Size full{double(W), double(H)};
    const int columns = (W + kAnnotationTile - 1) / kAnnotationTile, rows = (H + kAnnotationTile - 1) / kAnnotationTile;
    std::vector<std::uint8_t> covered(std::size_t(columns) * std::size_t(rows), 0);
    // For each annotation, the tile rows it reaches.
    std::vector<std::pair<int, int>> strokeRows(canvas.strokes.size(), {rows, -1}), commentRows(canvas.comments.size(), {rows, -1});
    auto cover = [&](double x0, double y0, double x1, double y1, std::pair<int, int>& reach) {
        const int c0 = std::clamp(int(std::floor(x0)) / kAnnotationTile, 0, columns - 1);
        const int c1 = std::clamp(int(std::floor(x1)) / kAnnotationTile, 0, columns - 1);
        const int r0 = std::clamp(int(std::floor(y0)) / kAnnotationTile, 0, rows - 1);
        const int r1 = std::clamp(int(std::floor(y1)) / kAnnotationTile, 0, rows - 1);
        if (x1 < 0 || y1 < 0 || x0 >= W || y0 >= H) return;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) covered[std::size_t(r) * std::size_t(columns) + std::size_t(c)] = 1;
        reach = {std::min(reach.first, r0), std::max(reach.second, r1)};
    };
    for (std::size_t i = 0; i < canvas.strokes.size(); ++i) {
        const auto& stroke = canvas.strokes[i];
        if (!stroke || stroke->normalisedPoints.empty()) continue;
        // Half the line with its round caps and joins; a blur three deviations of both its blurs further.
        double reach = stroke->lineWidthOnPage(full.width / s) * s / 2 + 4;
        if (stroke->kind == VelraEditorStrokeKind::blur) reach += 3 * (kStrokeBlurRadius + kStrokeBlurMaskRadius) * s;
        const auto& points = stroke->normalisedPoints;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const Point a = points[k], b = points[k + 1 < points.size() ? k + 1 : k];
            cover(std::min(a.x, b.x) * full.width - reach, std::min(a.y, b.y) * full.height - reach,
                  std::max(a.x, b.x) * full.width + reach, std::max(a.y, b.y) * full.height + reach, strokeRows[i]);
        }
    }
    for (std::size_t i = 0; i < canvas.comments.size(); ++i) {
        const VelraEditorComment& comment = canvas.comments[i];
        const CommentPlacement at = exportCommentPlacement(comment, full, s, commentTextHeight(comment.text));
        // The outline half its width outside and the dot, the connector between, and the card with its
        // shadow (three deviations of its blur, and 3 lower).
        const double c = at.cardScale, shadow = 3 * 4 * c + 3 * c + 4;
        const Rect m = at.marker, card = at.card;
        cover(std::min(m.x - 5 * s - 4, card.x - shadow), std::min(m.y - 5 * s - 4, card.y - shadow),
              std::max(m.maxX() + 5 * s + 4, card.maxX() + shadow), std::max(m.maxY() + 5 * s + 4, card.maxY() + shadow),
              commentRows[i]);
    }
    std::vector<AnnotationBand> bands;
    for (int r = 0; r < rows; ++r) {
        AnnotationBand band;
        band.top = r * kAnnotationTile;
        band.rows = std::min(kAnnotationTile, H - band.top);
        for (int c = 0; c < columns;) {
            if (!covered[std::size_t(r) * std::size_t(columns) + std::size_t(c)]) {
                ++c;
                continue;
            }
            const int first = c;
            while (c < columns && covered[std::size_t(r) * std::size_t(columns) + std::size_t(c)]) ++c;
            band.runs.push_back({first * kAnnotationTile, std::min(W, c * kAnnotationTile)});
        }
        if (band.runs.empty()) continue;
        band.annotations.image = canvas.image;
        band.annotations.annotationScale = canvas.annotationScale;
        for (std::size_t i = 0; i < canvas.strokes.size(); ++i)
            if (strokeRows[i].first <= r && r <= strokeRows[i].second) band.annotations.strokes.push_back(canvas.strokes[i]);
        for (std::size_t i = 0; i < canvas.comments.size(); ++i)
            if (commentRows[i].first <= r && r <= commentRows[i].second) band.annotations.comments.push_back(canvas.comments[i]);
        bands.push_back(std::move(band));
    }
    return bands;
}

}  // namespace velra
