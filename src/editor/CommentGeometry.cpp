/*
 * Measures a comment's text with Pango and derives from its height where the card, connector and
 * resize handles stand beside the marker. Measuring uses one layout per thread and one height
 * cache that the threads share under a mutex; the rectangles keep no state. A card's frame needs
 * the marker, the text height and the allowed vertical band, and the connector is then fitted
 * between marker and card with the insets the band used. Layouts for drawing share font, wrapping
 * and metrics with the measuring one, so drawn lines fill the measured height.
 */
#include "editor/CommentGeometry.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace velra {

namespace {

// Metrics that do not depend on the size a card is drawn at: a text measured at unit size wraps
// the same drawn at any scale.
void setScaleFreeMetrics(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, false);
}

void setCardTextWidth(PangoLayout* layout, double width, bool oneLine) {
    setCommentFont(layout);
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    if (oneLine) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_single_paragraph_mode(layout, true);
    } else {
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
}

// Pango contexts are not shared between threads: each thread lays out with its own.
PangoLayout* threadLayout() {
    thread_local struct Holder {
        PangoLayout* layout = nullptr;
        Holder() {
            PangoFontMap* map = pango_cairo_font_map_new();
            PangoContext* context = pango_font_map_create_context(map);
            // Each unref drops only the local reference: the context keeps the font map, and the
            // layout keeps the context until the thread ends.
            g_object_unref(map);
            setScaleFreeMetrics(context);
            layout = pango_layout_new(context);
            g_object_unref(context);
            setCardTextWidth(layout, kCommentTextWidth, false);
        }
        ~Holder() { g_object_unref(layout); }
    } holder;
    return holder.layout;
}

constexpr std::size_t kCachedTextBytes = 8 * 1024;

struct MeasureCache {
    std::mutex mutex;
    std::unordered_map<std::string, double> heights;
};

MeasureCache& measureCache() {
    static auto* cache = new MeasureCache;  // kept for the life of the process
    return *cache;
}

double measure(std::string_view text) {
    PangoLayout* layout = threadLayout();
    pango_layout_set_text(layout, text.data(), int(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical.height / double(PANGO_SCALE);
}

}  // namespace

void setCommentFont(PangoLayout* layout) {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kCommentFontFamily);
    pango_font_description_set_absolute_size(font, kCommentFontSize * PANGO_SCALE);
    pango_font_description_set_weight(font, PANGO_WEIGHT_MEDIUM);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
}

// The caller owns the returned layout and releases it with g_object_unref.
PangoLayout* commentCardLayout(cairo_t* cr, std::string_view text, double width, bool oneLine) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    setScaleFreeMetrics(pango_layout_get_context(layout));
    // The layout existed before its context's options changed, so it must drop whatever it derived
    // from the old ones.
    pango_layout_context_changed(layout);
    setCardTextWidth(layout, width, oneLine);
    pango_layout_set_text(layout, text.data(), int(text.size()));
    return layout;
}

double commentTextHeight(std::string_view text) {
    if (text.empty()) text = kCommentPlaceholder;
    auto& cache = measureCache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto found = cache.heights.find(std::string(text)); found != cache.heights.end()) return found->second;
    }
    // Measured outside the lock, so a slow layout does not hold up other threads. Two threads may
    // measure the same text; the later emplace then leaves the first entry in place.
    const double height = measure(text);
    // Long texts are not kept: typing in one would hold a copy per keystroke.
    if (text.size() > kCachedTextBytes) return height;
    std::lock_guard lock(cache.mutex);
    // Typing measures every text it passes through; a bound keeps a long session's cache small.
    if (cache.heights.size() >= 2048) cache.heights.clear();
    cache.heights.emplace(std::string(text), height);
    return height;
}

// A text 15.3 high gives 16 + 14 = 30, raised to 34, and so a card of 68; one 30.6 high gives 45
// and 79.
double commentTextAreaHeight(std::string_view text) { return std::max(std::ceil(commentTextHeight(text)) + 14, 34.0); }
double commentCardHeight(std::string_view text) { return commentTextAreaHeight(text) + kCommentHeaderHeight; }

Rect commentMarkerRect(const Rect& n, Size page) {
    return {page.width * n.x, page.height * n.y, page.width * n.width, page.height * n.height};
}

// Keeps a level connector possible: some y must lie im inside the marker and ic inside the card.
// With s = 1, a marker from 100 to 160, a card 68 high and a page of 800, im is 11 and ic is 8, so
// tops run from 100 + 11 - 68 + 8 = 51 to 160 - 11 - 8 = 141.
CommentCardBand commentCardBand(const Rect& m, double k, double s, double H) {
    const double im = std::clamp(m.height / 2 - 2 * s, 0.0, 11 * s);
    const double ic = std::clamp(k / 2 - s, 0.0, 8 * s);
    const double maxTop = std::max(H - std::min(H, 10 * s) - k, 0.0);
    CommentCardBand band{std::max(m.minY() + im - k + ic, 0.0), std::min(m.maxY() - im - ic, maxTop)};
    // Near a page edge the two limits can cross. A marker from 780 to 800 gives 728 and 722 for
    // the same card, so the band shrinks to one top, centred on the marker but held on the page:
    // 722.
    if (band.lowTop > band.highTop) band.lowTop = band.highTop = std::min(maxTop, std::max(m.midY() - k / 2, 0.0));
    return band;
}

bool commentCardOnRight(const Rect& marker, double pageWidth) {
    return marker.maxX() + 8 + kCommentCardWidth <= pageWidth;
}

Rect commentCardFrame(const VelraEditorComment& comment, Size page, double s) {
    const Rect m = commentMarkerRect(comment.normalisedRect, page);
    const double w = kCommentCardWidth * s, k = commentCardHeight(comment.text) * s;
    const double x = commentCardOnRight(m, page.width) ? m.maxX() + 8 * s : m.minX() - 8 * s - w;
    const CommentCardBand band = commentCardBand(m, k, s, page.height);
    const double y = std::min(std::max(m.midY() - k / 2 + page.height * comment.normalisedCardYOffset, band.lowTop),
                              band.highTop);
    return {x, y, w, k};
}

double commentConnectorY(const Rect& m, const Rect& c, double s) {
    // These insets must stay equal to those in commentCardBand, or a card at the end of its band
    // would leave no common height.
    const double im = std::clamp(m.height / 2 - 2 * s, 0.0, 11 * s);
    const double ic = std::clamp(c.height / 2 - s, 0.0, 8 * s);
    const double lo = std::max(m.minY() + im, c.minY() + ic), hi = std::min(c.maxY() - ic, m.maxY() - im);
    if (lo > hi) return m.midY();
    return std::clamp(c.midY(), lo, hi);
}

CommentConnector commentConnector(const Rect& m, const Rect& c, double s) {
    const bool cardOnRight = m.midX() <= c.minX();
    return {cardOnRight ? m.maxX() : m.minX(), cardOnRight ? c.minX() : c.maxX(), commentConnectorY(m, c, s)};
}

Rect CommentConnector::grabStrip(double s) const {
    // Beside the usual gap of 8·s the strip is 18·s wide, so it reaches 5·s over both the marker
    // and the card.
    const double w = std::max(length(), 18 * s), h = 18 * s;
    return {centreX() - w / 2, y - h / 2, w, h};
}

Rect commentTextAreaFrame(const Rect& card, double s) {
    return {card.x + 3 * s, card.y + 31 * s, card.width - 6 * s, card.height - 34 * s};
}

bool isCornerHandle(VelraCommentResizeHandle h) {
    using H = VelraCommentResizeHandle;
    return h == H::topLeft || h == H::topRight || h == H::bottomRight || h == H::bottomLeft;
}

Size commentResizeKnobSize(VelraCommentResizeHandle h) {
    using H = VelraCommentResizeHandle;
    if (isCornerHandle(h)) return {11, 11};
    return h == H::top || h == H::bottom ? Size{16, 8} : Size{8, 16};
}

Rect commentResizeHandleFrame(VelraCommentResizeHandle h, const Rect& m, double s) {
    using H = VelraCommentResizeHandle;
    UnitPoint anchor;
    switch (h) {
        case H::topLeft: anchor = {0, 0}; break;
        case H::top: anchor = {0.5, 0}; break;
        case H::topRight: anchor = {1, 0}; break;
        case H::right: anchor = {1, 0.5}; break;
        case H::bottomRight: anchor = {1, 1}; break;
        case H::bottom: anchor = {0.5, 1}; break;
        case H::bottomLeft: anchor = {0, 1}; break;
        case H::left: anchor = {0, 0.5}; break;
    }
    Size size{22 * s, 22 * s};
    // Edge handles fill the space between the corner squares, which reach 11·s inwards: on a
    // marker 100 wide at s = 1 the top one spans 11 to 89. Below 40·s it stays 18·s long and
    // overlaps the corners.
    if (h == H::top || h == H::bottom) size = {std::max(18 * s, m.width - 22 * s), 18 * s};
    if (h == H::left || h == H::right) size = {18 * s, std::max(18 * s, m.height - 22 * s)};
    const Point c = anchor.in(m);
    return {c.x - size.width / 2, c.y - size.height / 2, size.width, size.height};
}

}  // namespace velra
