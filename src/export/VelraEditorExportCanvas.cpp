#include "export/VelraEditorExportCanvas.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "editor/EditorPageRenderer.h"
#include "editor/VelraEditorCommentTheme.h"
#include "ui/BlurKernel.h"
#include "ui/ColorFromHex.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

// The card at unit size.
constexpr double kCardWidth = 247;
constexpr double kCardTextWidth = 221;
constexpr double kCardTextBoxWidth = 241;
constexpr double kCardFontSize = 12;

void setSource(cairo_t* cr, std::string_view hex, double opacity = 1) {
    const Gdk::RGBA c = colorFromHex(hex);
    cairo_set_source_rgba(cr, c.get_red(), c.get_green(), c.get_blue(), opacity);
}

// Layouts of the card's font; the metrics are not hinted, so a text measures the same at any scale.
PangoLayout* cardLayout(cairo_t* cr, const std::string& text, double fontSize) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    pango_layout_context_changed(layout);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "sans-serif");
    pango_font_description_set_weight(font, PANGO_WEIGHT_MEDIUM);
    pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    return layout;
}

std::string cardText(const VelraEditorComment& comment) {
    return comment.text.empty() ? std::string(kEmptyCommentCardText) : comment.text;
}

double textBoxHeight(double textHeight) { return std::max(std::ceil(textHeight) + 14, 34.0); }

// The speech bubble of the card's header in an 18 × 18 box, its three dots cut out (even-odd).
void bubblePath(cairo_t* cr) {
    VelraShape::roundedRectangle(4, false).addPath(cr, {2, 2.5, 14, 10.5});
    cairo_move_to(cr, 5, 12.5);
    cairo_line_to(cr, 4.5, 16);
    cairo_line_to(cr, 9, 12.5);
    cairo_close_path(cr);
    for (double x : {5.75, 9.0, 12.25}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, 7.75, 1.1, 0, 2 * M_PI);
        cairo_close_path(cr);
    }
}

// The card's soft shadow: its silhouette in black, blurred, beneath it.
void drawCardShadow(cairo_t* cr, const Rect& card, double c) {
    const double sigma = std::max(8 * c / 2, 0.01);
    const double reach = std::ceil(3 * sigma) + 1;
    const int w = int(std::ceil(card.width + 2 * reach)), h = int(std::ceil(card.height + 2 * reach));
    if (w <= 0 || h <= 0 || double(w) * h > 64e6) return;
    PixelBuffer buffer{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0)};
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(buffer.bytes.data(), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* s = cairo_create(surface);
    VelraShape::roundedRectangle(16 * c).addPath(s, {reach, reach, card.width, card.height});
    cairo_set_source_rgba(s, 0, 0, 0, 0.14);
    cairo_fill(s);
    cairo_destroy(s);
    cairo_surface_flush(surface);
    gaussianBlur(buffer, sigma, BlurEdges::transparent);
    cairo_surface_mark_dirty(surface);
    cairo_set_source_surface(cr, surface, card.x - reach, card.y - reach + 3 * c);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
}

// The card at unit size, at its origin; the caller scales by c. `c` only sets the text box's
// border width, which stays at least one pixel.
void drawCard(cairo_t* cr, const VelraEditorComment& comment, double unitHeight, double textHeight, double c) {
    const std::string_view main = accentColour(comment.theme), dark = deepColour(comment.theme);
    VelraShape::roundedRectangle(16).addPath(cr, {0, 0, kCardWidth, unitHeight});
    setSource(cr, main);
    cairo_fill(cr);

    // Header: bubble, then the title on one line, 10 in from either side and 7 from the top.
    cairo_save(cr);
    cairo_translate(cr, 10, 7);
    bubblePath(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    setSource(cr, dark);
    cairo_fill(cr);
    cairo_restore(cr);
    PangoLayout* title = cardLayout(cr, comment.displayTitle(), kCardFontSize);
    pango_layout_set_width(title, int((kCardWidth - 20 - 18 - 2 - 2) * PANGO_SCALE));
    pango_layout_set_ellipsize(title, PANGO_ELLIPSIZE_END);
    pango_layout_set_single_paragraph_mode(title, TRUE);
    PangoRectangle logical;
    pango_layout_get_extents(title, nullptr, &logical);
    cairo_move_to(cr, 10 + 18 + 2, 7 + (18 - double(logical.height) / PANGO_SCALE) / 2);
    setSource(cr, dark);
    pango_cairo_show_layout(cr, title);
    g_object_unref(title);

    // The text box below a 6 point gap, centred across the card.
    const Rect box{(kCardWidth - kCardTextBoxWidth) / 2, 7 + 18 + 6, kCardTextBoxWidth, textBoxHeight(textHeight)};
    VelraShape::roundedRectangle(13).addPath(cr, box);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.1);
    cairo_set_line_width(cr, std::max(c, 1.0) / c);
    cairo_stroke(cr);
    const bool placeholder = comment.text.empty();
    PangoLayout* text = cardLayout(cr, cardText(comment), kCardFontSize);
    pango_layout_set_width(text, int(kCardTextWidth * PANGO_SCALE));
    pango_layout_set_wrap(text, PANGO_WRAP_WORD_CHAR);
    cairo_move_to(cr, box.x + 10, box.y + 9);
    cairo_set_source_rgba(cr, 0, 0, 0, placeholder ? 0.2 : 0.72);
    pango_cairo_show_layout(cr, text);
    g_object_unref(text);
}

// The picture with only the part under the blur strokes blurred (kStrokeBlurRadius × s), and that
// part in page points: the band is drawn from this part alone. A whole screenshot blurred would
// cost the save several times its encode. Null when there is no blur stroke.
ImageRef partlyBlurredPicture(const Image& bitmap, const std::vector<const VelraEditorStroke*>& strokes, Size page,
                              double s, Rect& area) {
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
    if (area.isEmpty()) return nullptr;
    const int W = bitmap.pixelWidth(), H = bitmap.pixelHeight();
    // Blurred with the picture around it out to where the blur no longer reaches in.
    const double sigma = kStrokeBlurRadius * s;
    const int reach = int(std::ceil(3 * sigma)) + 2;
    const int x0 = std::max(0, int(std::floor(area.x * s)) - reach), y0 = std::max(0, int(std::floor(area.y * s)) - reach);
    const int x1 = std::min(W, int(std::ceil(area.maxX() * s)) + reach), y1 = std::min(H, int(std::ceil(area.maxY() * s)) + reach);
    if (x1 <= x0 || y1 <= y0) return nullptr;
    PixelBuffer part{x1 - x0, y1 - y0, std::vector<std::uint8_t>(std::size_t(x1 - x0) * (y1 - y0) * 4)};
    for (int y = y0; y < y1; ++y)
        std::memcpy(part.row(y - y0), bitmap.bytes() + (std::size_t(y) * W + x0) * 4, std::size_t(x1 - x0) * 4);
    gaussianBlur(part, sigma, BlurEdges::clamp);
    std::vector<std::uint32_t> pixels(reinterpret_cast<const std::uint32_t*>(bitmap.bytes()),
                                      reinterpret_cast<const std::uint32_t*>(bitmap.bytes()) + std::size_t(W) * H);
    for (int y = y0; y < y1; ++y)
        std::memcpy(pixels.data() + std::size_t(y) * W + x0, part.row(y - y0), std::size_t(x1 - x0) * 4);
    return Image::fromPixels(W, H, std::move(pixels));
}

}  // namespace

double exportAnnotationScale(int pixelWidth, double fittedWidth) {
    return std::max(double(pixelWidth) / std::max(fittedWidth, 1.0), 0.25);
}

double exportCommentTextHeight(const std::string& text) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = cardLayout(cr, text.empty() ? std::string(kEmptyCommentCardText) : text, kCardFontSize);
    pango_layout_set_width(layout, int(kCardTextWidth * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return double(logical.height) / PANGO_SCALE;
}

VelraEditorExportCommentLayout exportCommentLayout(const VelraEditorComment& comment, Size canvas, double s,
                                                   double textHeight) {
    const double W = canvas.width, H = canvas.height;
    const Rect& n = comment.normalisedRect;
    VelraEditorExportCommentLayout out;
    const Rect A{n.x * W, n.y * H, n.width * W, n.height * H};
    out.area = A;
    const double m = std::min(std::max(std::min(W, H) * 0.5 - 0.5, 0.0), std::max(12 * s, 1.0));
    const double aw = std::max(W - 2 * m, 1.0), ah = std::max(H - 2 * m, 1.0);
    const double U = textBoxHeight(textHeight) + 34;
    out.unitHeight = U;
    const double c = std::max(std::min({ah / U, aw / kCardWidth, 0.94 * s}), 0.01);
    out.cardScale = c;
    const double cw = kCardWidth * c, ch = U * c;

    double x0 = A.maxX() + 8 * s;
    if (x0 + cw > W - m) x0 = A.x - 8 * s - cw;
    const double cx = std::min(std::max(m, W - m - cw), std::max(x0, m));

    const double ia = A.height * 0.5 - 2 * s <= 0 ? 0 : std::min(A.height * 0.5 - 2 * s, 11 * s);
    const double ic = ch * 0.5 - s <= 0 ? 0 : std::min(ch * 0.5 - s, 8 * s);
    const double lowest = std::max(m, A.y + ia - ch + ic);
    const double highest = std::max(m, H - m - ch);
    const double tight = std::min(A.maxY() - ia - ic, highest);
    const double low = lowest <= tight ? lowest : m;
    const double high = lowest <= tight ? tight : highest;
    const double desired = A.midY() - ch * 0.5 + comment.normalisedCardYOffset * H;
    const double cy = std::min(high, std::max(low, desired));
    out.card = {cx, cy, cw, ch};

    if (out.card.x >= A.midX()) {
        out.areaEnd = A.maxX();
        out.cardEnd = out.card.x;
    } else {
        out.areaEnd = A.x;
        out.cardEnd = out.card.maxX();
    }
    const double lo = std::max(A.y + ia, out.card.y + ic), hi = std::min(out.card.maxY() - ic, A.maxY() - ia);
    out.connectorY = lo <= hi ? std::min(hi, std::max(lo, out.card.midY())) : A.midY();
    return out;
}

void drawExportComment(cairo_t* cr, const VelraEditorComment& comment, Size canvas, double s) {
    const double textHeight = exportCommentTextHeight(cardText(comment));
    const VelraEditorExportCommentLayout l = exportCommentLayout(comment, canvas, s, textHeight);
    const std::string_view main = accentColour(comment.theme);
    cairo_save(cr);
    cairo_new_path(cr);
    VelraShape::roundedRectangle(8 * s).addPath(cr, l.area);
    setSource(cr, main);
    cairo_set_line_width(cr, 2 * s);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);

    const double left = std::min(l.areaEnd, l.cardEnd), length = std::abs(l.cardEnd - l.areaEnd);
    if (length > 0) {
        VelraShape::capsule().addPath(cr, {left, l.connectorY - s, length, 2 * s});
        cairo_fill(cr);
    }
    cairo_arc(cr, l.areaEnd, l.connectorY, 4 * s, 0, 2 * M_PI);
    cairo_fill(cr);

    drawCardShadow(cr, l.card, l.cardScale);
    cairo_translate(cr, l.card.x, l.card.y);
    cairo_scale(cr, l.cardScale, l.cardScale);
    drawCard(cr, comment, l.unitHeight, textHeight, l.cardScale);
    cairo_restore(cr);
}

ImageRef renderAnnotatedImage(const VelraEditorExportCanvas& canvas) {
    ImageRef bitmap = canvas.image.image();
    if (!bitmap && canvas.image.file()) bitmap = codec::decodeImageFile(*canvas.image.file());
    if (!bitmap || bitmap->pixelWidth() <= 0 || bitmap->pixelHeight() <= 0) return nullptr;
    const int W = bitmap->pixelWidth(), H = bitmap->pixelHeight();
    const double s = canvas.annotationScale > 0 ? canvas.annotationScale : 1;

    // Drawn straight into the pixels the image keeps: a screenshot-sized page is never copied.
    std::vector<std::uint32_t> pixels;
    try {
        pixels.assign(std::size_t(W) * H, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                   CAIRO_FORMAT_ARGB32, W, H, W * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, 0, 0, W, H);
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

    // The page in points of the fitted page, s pixels each: strokes keep the width they had against
    // the picture, and the blur reaches 7 × s pixels.
    EditorPageDrawing page;
    page.fittedSize = {W / s, H / s};
    page.scale = s;
    page.bitmap = bitmap;
    for (const auto& stroke : canvas.strokes)
        if (stroke) page.strokes.push_back(stroke.get());
    page.blurredBitmap = partlyBlurredPicture(*bitmap, page.strokes, page.fittedSize, s, page.area);
    cairo_save(cr);
    cairo_scale(cr, s, s);
    drawEditorPage(cr, page);
    cairo_restore(cr);

    for (const VelraEditorComment& comment : canvas.comments) drawExportComment(cr, comment, {double(W), double(H)}, s);

    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (!ok) return nullptr;
    return Image::fromPixels(W, H, std::move(pixels));
}

}  // namespace velra
