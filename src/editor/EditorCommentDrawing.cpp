// The cairo half of a numbered comment: what the canvas draws under the card's widgets, and the
// whole comment for exports. Pango and cairo only, so it runs on any thread.

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "editor/CommentGeometry.h"
#include "editor/EditorPageRenderer.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

Rgb hex(std::string_view digits) {
    const unsigned v = unsigned(std::stoul(std::string(digits), nullptr, 16));
    return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

void setColour(cairo_t* cr, Rgb c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void fillShape(cairo_t* cr, const VelraShape& shape, const Rect& r) {
    cairo_new_path(cr);
    shape.addPath(cr, r);
    cairo_fill(cr);
}

// A soft shadow under `r`: rings of falling opacity stand in for a Gaussian of `radius`.
void softShadow(cairo_t* cr, const Rect& r, double corner, double radius, double dy, double opacity) {
    constexpr int kRings = 6;
    for (int i = kRings; i >= 1; --i) {
        const double grow = radius * i / kRings;
        cairo_set_source_rgba(cr, 0, 0, 0, opacity / kRings);
        fillShape(cr, VelraShape::roundedRectangle(corner + grow), r.offsetBy(0, dy).insetBy(-grow, -grow));
    }
}

PangoLayout* cardLayout(cairo_t* cr, const std::string& text, double width, bool oneLine) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    setCommentFont(layout);
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    if (oneLine) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_single_paragraph_mode(layout, true);
    } else {
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_text(layout, text.data(), int(text.size()));
    return layout;
}

// The card at its unscaled size, its top-leading corner at the origin.
void drawCard(cairo_t* cr, const VelraEditorComment& comment, double k, bool withContent) {
    const Rgb accent = hex(accentColour(comment.theme)), deep = hex(deepColour(comment.theme));
    const Rect card{0, 0, kCommentCardWidth, k};
    softShadow(cr, card, 16, 8, 3, 0.14);
    setColour(cr, accent);
    fillShape(cr, VelraShape::roundedRectangle(16), card);
    const Rect area{3, 31, kCommentTextAreaWidth, k - kCommentHeaderHeight};
    cairo_set_source_rgb(cr, 1, 1, 1);
    fillShape(cr, VelraShape::roundedRectangle(13), area);
    cairo_new_path(cr);
    VelraShape::roundedRectangle(13).addPath(cr, area.insetBy(0.5, 0.5));
    cairo_set_source_rgba(cr, 0, 0, 0, 0.1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (!withContent) return;

    setColour(cr, deep);
    cairo_new_path(cr);
    commentBubblePath(cr, {10, 7, 18, 18});
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // The options button's three dots.
    for (int i = 0; i < 3; ++i) {
        cairo_new_path(cr);
        cairo_arc(cr, kCommentCardWidth - 10 - 9 + (i - 1) * 4.5, 16, 1.3, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    // Title between the icon and the button, one line.
    PangoLayout* title = cardLayout(cr, comment.displayTitle(), kCommentCardWidth - 10 - 18 - 2 - 2 - 2 - 18 - 10, true);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(title, nullptr, &logical);
    cairo_move_to(cr, 30, 16 - logical.height / 2.0);
    pango_cairo_show_layout(cr, title);
    g_object_unref(title);
    if (comment.text.empty()) return;
    PangoLayout* text = cardLayout(cr, comment.text, kCommentTextWidth, false);
    cairo_save(cr);
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.72);
    cairo_move_to(cr, area.x + 10, area.y + 9.5);
    pango_cairo_show_layout(cr, text);
    cairo_restore(cr);
    g_object_unref(text);
}

}  // namespace

void commentBubblePath(cairo_t* cr, const Rect& r) {
    const double ux = r.width / 18, uy = r.height / 18;
    auto X = [&](double a) { return r.x + a * ux; };
    auto Y = [&](double b) { return r.y + b * uy; };
    cairo_move_to(cr, X(5.25195), Y(2.25002));
    cairo_line_to(cr, X(12.7519), Y(2.25));
    cairo_curve_to(cr, X(14.4088), Y(2.25), X(15.752), Y(3.59314), X(15.752), Y(5.25));
    cairo_line_to(cr, X(15.752), Y(11.2768));
    cairo_curve_to(cr, X(15.752), Y(12.9337), X(14.4088), Y(14.2768), X(12.752), Y(14.2769));
    cairo_line_to(cr, X(11.5323), Y(14.2769));
    cairo_line_to(cr, X(9.47727), Y(15.9793));
    cairo_curve_to(cr, X(9.19842), Y(16.2104), X(8.79439), Y(16.2092), X(8.51697), Y(15.9766));
    cairo_line_to(cr, X(6.48917), Y(14.2769));
    cairo_line_to(cr, X(5.25195), Y(14.2769));
    cairo_curve_to(cr, X(3.5951), Y(14.2769), X(2.25195), Y(12.9337), X(2.25195), Y(11.2768));
    cairo_line_to(cr, X(2.25195), Y(5.25002));
    cairo_curve_to(cr, X(2.25195), Y(3.59316), X(3.5951), Y(2.25002), X(5.25195), Y(2.25002));
    cairo_close_path(cr);
    for (double left : {4.875, 8.0625, 11.25}) {
        const double w = 1.875 * ux, h = 1.875 * uy;
        cairo_save(cr);
        cairo_translate(cr, X(left) + w / 2, Y(7.5) + h / 2);
        cairo_scale(cr, w / 2, h / 2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_close_path(cr);
        cairo_restore(cr);
    }
}

Rect commentDrawingBounds(const VelraEditorComment& comment, Size page, double s) {
    // The marker's knobs reach 5.5 points beyond its edges, their outlines and shadows a little more.
    const Rect m = commentMarkerRect(comment.normalisedRect, page).insetBy(-8 * s, -8 * s);
    const Rect card = commentCardFrame(comment, page, s).insetBy(-10 * s, -10 * s).offsetBy(0, 3 * s);
    const double l = std::min(m.minX(), card.minX()), t = std::min(m.minY(), card.minY());
    return {l, t, std::max(m.maxX(), card.maxX()) - l, std::max(m.maxY(), card.maxY()) - t};
}

void drawComment(cairo_t* cr, const VelraEditorComment& comment, Size page, double s, bool withContent) {
    if (page.isEmpty()) return;
    const Rgb accent = hex(accentColour(comment.theme));
    const Rect m = commentMarkerRect(comment.normalisedRect, page);
    cairo_save(cr);
    setColour(cr, accent);
    cairo_new_path(cr);
    VelraShape::roundedRectangle(8 * s).addPath(cr, m);
    cairo_set_line_width(cr, 2 * s);
    cairo_stroke(cr);

    const Rect card = commentCardFrame(comment, page, s);
    const CommentConnector connector = commentConnector(m, card, s);
    if (connector.isShown()) {
        fillShape(cr, VelraShape::capsule(),
                  {connector.centreX() - connector.length() / 2, connector.y - s, connector.length(), 2 * s});
        fillShape(cr, VelraShape::circle(), {connector.u - 4 * s, connector.y - 4 * s, 8 * s, 8 * s});
    }
    cairo_translate(cr, card.x, card.y);
    cairo_scale(cr, s, s);
    drawCard(cr, comment, card.height / s, withContent);
    cairo_restore(cr);
}

void drawCommentHandles(cairo_t* cr, const VelraEditorComment& comment, Size page, double s) {
    const Rgb accent = hex(accentColour(comment.theme));
    const Rect m = commentMarkerRect(comment.normalisedRect, page);
    cairo_save(cr);
    for (auto handle : kAllCommentResizeHandles) {
        const Rect hit = commentResizeHandleFrame(handle, m, s);
        const Size knob = commentResizeKnobSize(handle);
        const Rect r{hit.midX() - knob.width * s / 2, hit.midY() - knob.height * s / 2, knob.width * s, knob.height * s};
        // Edge knobs ask for a radius of 100: a capsule.
        const double radius = std::min({isCornerHandle(handle) ? 3 * s : 100 * s, r.width / 2, r.height / 2});
        const VelraShape clamped = VelraShape::roundedRectangle(radius);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.16 / 2);
        fillShape(cr, clamped, r.offsetBy(0, 0.5 * s).insetBy(-0.75 * s, -0.75 * s));
        cairo_set_source_rgb(cr, 1, 1, 1);
        fillShape(cr, clamped, r);
        cairo_new_path(cr);
        clamped.addPath(cr, r);
        setColour(cr, accent);
        cairo_set_line_width(cr, 1.5 * s);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

}  // namespace velra
