#include "export/VelraPDFAnnotations.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "editor/CommentGeometry.h"
#include "editor/EditorPageRenderer.h"
#include "editor/VelraEditorColour.h"
#include "editor/VelraEditorCommentTheme.h"
#include "ui/BlurKernel.h"
#include "ui/VelraShape.h"

namespace velra {

void appendPDFNumber(std::string& out, double v) {
    char text[32];
    const long long hundredths = std::llround(v * 100);
    const unsigned long long a = static_cast<unsigned long long>(hundredths < 0 ? -hundredths : hundredths);
    int n = std::snprintf(text, sizeof text, "%s%llu", hundredths < 0 && a ? "-" : "", a / 100);
    if (const unsigned long long f = a % 100; f != 0)
        n += std::snprintf(text + n, sizeof text - std::size_t(n), f % 10 ? ".%02llu" : ".%llu", f % 10 ? f : f / 10);
    out.append(text, std::size_t(n));
    out += ' ';
}

namespace {

// Names `opacity` in `drawing` (an ExtGState the page gives it), reusing a name already given.
std::string opacityName(VelraPDFDrawing& drawing, double opacity) {
    auto at = std::find(drawing.opacities.begin(), drawing.opacities.end(), opacity);
    if (at == drawing.opacities.end()) at = drawing.opacities.insert(at, opacity);
    return "/GS" + std::to_string(at - drawing.opacities.begin()) + " gs ";
}

void appendColour(std::string& out, double r, double g, double b, const char* op) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4g %.4g %.4g %s ", r, g, b, op);
    out += text;
}

struct Rgb {
    double r = 0, g = 0, b = 0;
};
Rgb hexColour(std::string_view digits) {
    const unsigned v = unsigned(std::stoul(std::string(digits), nullptr, 16));
    return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

// A context that only builds paths: what its path holds is read back in device units (pixels).
// Unbounded, as text outside a surface's clip is left out of the path.
struct PathContext {
    cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
    cairo_t* cr = cairo_create(surface);
    ~PathContext() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    bool ok() const { return cairo_status(cr) == CAIRO_STATUS_SUCCESS; }
    // The current path as PDF operators, then cleared.
    void take(std::string& out) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_path_t* path = cairo_copy_path(cr);
        cairo_restore(cr);
        cairo_new_path(cr);
        if (path->status != CAIRO_STATUS_SUCCESS) {
            cairo_path_destroy(path);
            return;
        }
        for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
            const cairo_path_data_t* d = &path->data[i];
            switch (d->header.type) {
            case CAIRO_PATH_MOVE_TO:
                appendPDFNumber(out, d[1].point.x), appendPDFNumber(out, d[1].point.y), out += "m\n";
                break;
            case CAIRO_PATH_LINE_TO:
                appendPDFNumber(out, d[1].point.x), appendPDFNumber(out, d[1].point.y), out += "l\n";
                break;
            case CAIRO_PATH_CURVE_TO:
                for (int k = 1; k <= 3; ++k) appendPDFNumber(out, d[k].point.x), appendPDFNumber(out, d[k].point.y);
                out += "c\n";
                break;
            case CAIRO_PATH_CLOSE_PATH:
                out += "h\n";
                break;
            }
        }
        cairo_path_destroy(path);
    }
};

// Fills the glyphs of `layout`, its top left at the current point of `paths`, into `out`: each
// glyph's origin on a whole pixel of the page as the rendering places it (`offset`: the page's
// pixels at the device origin), and its outline from that origin, so a glyph drawn again is the
// same text again and compresses to next to nothing.
void appendLayoutGlyphs(PathContext& paths, PangoLayout* layout, Point offset, std::string& out) {
    cairo_t* cr = paths.cr;
    double x0 = 0, y0 = 0;
    cairo_get_current_point(cr, &x0, &y0);
    cairo_new_path(cr);
    pango_cairo_update_layout(cr, layout);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (!run) continue;
        cairo_scaled_font_t* font = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
        if (!font) continue;
        cairo_set_scaled_font(cr, font);
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(iter, nullptr, &logical);
        const int baseline = pango_layout_iter_get_baseline(iter);
        int x = logical.x;
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& info = run->glyphs->glyphs[i];
            if (!(info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) && info.glyph != PANGO_GLYPH_EMPTY) {
                double gx = x0 + double(x + info.geometry.x_offset) / PANGO_SCALE;
                double gy = y0 + double(baseline + info.geometry.y_offset) / PANGO_SCALE;
                cairo_user_to_device(cr, &gx, &gy);
                gx = std::round(gx + offset.x) - offset.x, gy = std::round(gy + offset.y) - offset.y;
                const cairo_glyph_t glyph{info.glyph, 0, 0};
                cairo_glyph_path(cr, &glyph, 1);
                std::string outline;
                paths.take(outline);
                if (!outline.empty()) {
                    out += "q 1 0 0 1 ";
                    appendPDFNumber(out, gx), appendPDFNumber(out, gy);
                    out += "cm\n" + outline + "f Q\n";
                }
            }
            x += info.geometry.width;
        }
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
}

// The card's shadow as the rendering makes it (its silhouette blurred at a fraction of the pixels
// when wide, drawn enlarged): black with the coverage, over its frame in pixels.
VelraPDFDrawing cardShadowImage(const Rect& card, double c) {
    VelraPDFDrawing shadow;
    const double dy = 3 * c;
    const auto bitmap = cardShadowBitmap({card.width, card.height}, 16 * c, 8 * c, 0.14, 1);
    if (!bitmap) return shadow;
    const PixelBuffer& pixels = bitmap->pixels;
    shadow.image = Image::copyFrom(pixels.width, pixels.height, pixels.bytes.data(), pixels.width * 4);
    shadow.frame = {card.x - bitmap->reach, card.y + dy - bitmap->reach, pixels.width * bitmap->k, pixels.height * bitmap->k};
    return shadow;
}

}  // namespace

VelraPDFDrawing pdfStrokeDrawing(const VelraEditorExportCanvas& canvas, int W, int H) {
    const double s = canvas.annotationScale > 0 ? canvas.annotationScale : 1;
    const double fittedWidth = W / s;
    VelraPDFDrawing drawing;
    std::string& out = drawing.operators;
    // Tenths of a pixel, as whole numbers: the points are most of the bytes.
    auto tenths = [&](double v) {
        out += std::to_string(std::llround(v * 10));
        out += ' ';
    };
    for (const auto& stroke : canvas.strokes) {
        if (!stroke || stroke->kind == VelraEditorStrokeKind::blur || stroke->normalisedPoints.empty()) continue;
        const RGB rgb = rgbOf(stroke->colour);
        const double opacity = std::clamp(
            stroke->colour.opacity * (stroke->kind == VelraEditorStrokeKind::highlighter ? kHighlighterOpacity : 1), 0.0, 1.0);
        if (opacity <= 0) continue;
        // One path a stroke: a highlighter never darkens where it crosses itself.
        const bool translucent = opacity < 1;
        if (translucent) out += "q " + opacityName(drawing, opacity);
        appendColour(out, rgb.red, rgb.green, rgb.blue, "RG");
        tenths(stroke->lineWidthOnPage(fittedWidth) * s);
        out += "w\n";
        const auto& points = stroke->normalisedPoints;
        tenths(points[0].x * W), tenths(points[0].y * H);
        out += "m\n";
        if (points.size() == 1) {
            // A dot: a line of a hundredth of a point, as drawn.
            tenths(points[0].x * W + 0.01 * s), tenths(points[0].y * H);
            out += "l\n";
        }
        for (std::size_t i = 1; i < points.size(); ++i) {
            tenths(points[i].x * W), tenths(points[i].y * H);
            out += "l\n";
        }
        out += translucent ? "S Q\n" : "S\n";
    }
    if (!out.empty()) out = "0.1 0 0 0.1 0 0 cm 1 J 1 j\n" + out;
    return drawing;
}

VelraPDFDrawing pdfBlurPatch(const VelraEditorExportCanvas& canvas, const ExportPictureBlur& blur, int W, int H) {
    VelraPDFDrawing patch;
    if (!blur.bitmap || blur.part.isEmpty() || W <= 0 || H <= 0) return patch;
    const double s = canvas.annotationScale > 0 ? canvas.annotationScale : 1;
    std::vector<const VelraEditorStroke*> strokes;
    for (const auto& stroke : canvas.strokes)
        if (stroke && stroke->kind == VelraEditorStrokeKind::blur && !stroke->normalisedPoints.empty()) strokes.push_back(stroke.get());
    if (strokes.empty()) return patch;
    // At half the blurred picture's pixels again: the blur is wide enough (kStrokeBlurRadius, against
    // the coverage's kStrokeBlurMaskRadius) that the enlarged patch differs by a level at most, and
    // the patch is most of an annotated page's bytes.
    const Image& blurred = *blur.bitmap;
    const int half = blurred.pixelWidth() >= 8 && blurred.pixelHeight() >= 8 && kStrokeBlurMaskRadius * s >= 8 ? 2 : 1;
    const int w = blurred.pixelWidth() / half, h = blurred.pixelHeight() / half;
    const double fx = w / (blur.part.width * (w * half) / blurred.pixelWidth()),
                 fy = h / (blur.part.height * (h * half) / blurred.pixelHeight());
    const Rect frame{blur.part.x, blur.part.y, w / fx, h / fy};
    // The coverage on the blurred picture's grid, softened as the rendering softens it.
    PixelBuffer coverage{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4, 0)};
    cairo_surface_t* surface = cairo_image_surface_create_for_data(coverage.bytes.data(), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* m = cairo_create(surface);
    cairo_scale(m, fx, fy);
    cairo_translate(m, -frame.x, -frame.y);
    cairo_scale(m, s, s);
    blurStrokeMask(m, strokes, {W / s, H / s});
    const bool drawn = cairo_status(m) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(m);
    cairo_surface_destroy(surface);
    if (!drawn) return patch;
    gaussianBlur(coverage, kStrokeBlurMaskRadius * s * fx, BlurEdges::transparent);
    std::vector<std::uint32_t> px(std::size_t(w) * std::size_t(h));
    const std::uint32_t* picture = blurred.pixels();
    const std::size_t stride = std::size_t(blurred.pixelWidth()), n = std::size_t(half) * std::size_t(half);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            const std::uint32_t a = coverage.bytes[i * 4 + 3];
            std::uint32_t out = a << 24;
            for (int shift = 0; shift < 24; shift += 8) {
                std::uint32_t sum = 0;  // the mean of the pixels this one stands for
                for (int dy = 0; dy < half; ++dy)
                    for (int dx = 0; dx < half; ++dx)
                        sum += picture[std::size_t(y * half + dy) * stride + std::size_t(x * half + dx)] >> shift & 0xFF;
                out |= std::uint32_t((std::uint64_t(sum) * a + n * 127) / (n * 255)) << shift;
            }
            px[i] = out;
        }
    patch.image = Image::fromPixels(w, h, std::move(px));
    patch.frame = frame;
    return patch;
}

std::vector<VelraPDFDrawing> pdfCommentDrawings(const VelraEditorExportCanvas& canvas, int W, int H) {
    const double s = canvas.annotationScale > 0 ? canvas.annotationScale : 1;
    const Size full{double(W), double(H)};
    std::vector<VelraPDFDrawing> drawings;
    PathContext paths;
    if (!paths.ok()) return drawings;
    cairo_t* cr = paths.cr;
    for (const VelraEditorComment& comment : canvas.comments) {
        const CommentPlacement at = exportCommentPlacement(comment, full, s, commentTextHeight(comment.text));
        const Rgb accent = hexColour(accentColour(comment.theme)), deep = hexColour(deepColour(comment.theme));

        // The outline of the area, the connector and its dot.
        VelraPDFDrawing marks;
        std::string& m = marks.operators;
        appendColour(m, accent.r, accent.g, accent.b, "RG");
        appendColour(m, accent.r, accent.g, accent.b, "rg");
        appendPDFNumber(m, 2 * s);
        m += "w 0 J 0 j 10 M\n";
        VelraShape::roundedRectangle(8 * s).addPath(cr, at.marker);
        paths.take(m);
        m += "S\n";
        const CommentConnector& connector = at.connector;
        if (connector.length() > 0) {
            VelraShape::capsule().addPath(cr, {connector.centreX() - connector.length() / 2, connector.y - s, connector.length(), 2 * s});
            paths.take(m);
            m += "f\n";
        }
        VelraShape::circle().addPath(cr, {connector.u - 4 * s, connector.y - 4 * s, 8 * s, 8 * s});
        paths.take(m);
        m += "f\n";
        drawings.push_back(std::move(marks));

        const Rect frame = at.card;
        const double c = at.cardScale;
        if (frame.isEmpty() || c <= 0) continue;
        if (VelraPDFDrawing shadow = cardShadowImage(frame, c); shadow.image) drawings.push_back(std::move(shadow));

        // The card in its unit lengths: its colour, the white text area and its faint outline, the
        // header's bubble and title, then the text clipped to its area.
        VelraPDFDrawing card;
        std::string& o = card.operators;
        const double k = frame.height / c;
        // Lengths from the card's corner: a card, or its text, drawn alike elsewhere is written once.
        card.origin = {frame.x, frame.y};
        cairo_save(cr);
        cairo_scale(cr, c, c);
        appendColour(o, accent.r, accent.g, accent.b, "rg");
        VelraShape::roundedRectangle(16).addPath(cr, {0, 0, kCommentCardWidth, k});
        paths.take(o);
        o += "f\n1 1 1 rg\n";
        const Rect area{(kCommentCardWidth - kCommentTextAreaWidth) / 2, 7 + 18 + 6, kCommentTextAreaWidth, k - kCommentHeaderHeight};
        VelraShape::roundedRectangle(13).addPath(cr, area);
        std::string outline;
        paths.take(outline);
        o += outline + "f\nq " + opacityName(card, 0.1) + "0 0 0 RG ";
        appendPDFNumber(o, std::max(1.0, c));
        o += "w\n" + outline + "S Q\n";
        appendColour(o, deep.r, deep.g, deep.b, "rg");
        commentBubblePath(cr, {10, 7, 18, 18});
        paths.take(o);
        o += "f*\n";
        const double titleWidth = kCommentCardWidth - 10 - 18 - 2 - 2 - 10;
        if (PangoLayout* title = commentCardLayout(cr, comment.displayTitle(), titleWidth, true)) {
            PangoRectangle logical;
            pango_layout_get_extents(title, nullptr, &logical);
            cairo_move_to(cr, 10 + 18 + 2, 7 + (18 - double(logical.height) / PANGO_SCALE) / 2);
            appendLayoutGlyphs(paths, title, card.origin, o);
            g_object_unref(title);
        }
        drawings.push_back(std::move(card));
        const bool placeholder = comment.text.empty();
        if (PangoLayout* layout = commentCardLayout(cr, placeholder ? kCommentPlaceholder : comment.text, kCommentTextWidth, false)) {
            VelraPDFDrawing text;
            text.origin = {frame.x, frame.y};
            std::string& t = text.operators;
            cairo_rectangle(cr, area.x, area.y, area.width, area.height);
            paths.take(t);
            t += "W n " + opacityName(text, placeholder ? 0.2 : 0.72) + "0 0 0 rg\n";
            cairo_move_to(cr, area.x + 10, area.y + 9);
            appendLayoutGlyphs(paths, layout, text.origin, t);
            g_object_unref(layout);
            drawings.push_back(std::move(text));
        }
        cairo_restore(cr);
    }
    return drawings;
}

}  // namespace velra
