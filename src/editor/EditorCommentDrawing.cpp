// The cairo half of a numbered comment: what the canvas draws under the card's widgets, and the
// whole comment for exported images. Pango and cairo only, so it runs on any thread.

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "editor/CommentGeometry.h"
#include "editor/EditorPageRenderer.h"
#include "ui/BlurKernel.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Takes RRGGBB: "FF8000" becomes 1, 128 / 255 and 0. A leading '#' would make std::stoul throw.
Rgb hex(std::string_view digits) {
    const unsigned v = unsigned(std::stoul(std::string(digits), nullptr, 16));
    return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

void setColour(cairo_t* cr, Rgb c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void fillShape(cairo_t* cr, const VelraShape& shape, const Rect& r) {
    // addPath appends to the current path, so anything left there would be filled as well.
    cairo_new_path(cr);
    shape.addPath(cr, r);
    cairo_fill(cr);
}

// Device pixels per unit of the current user space.
double devicePixelsPerUnit(cairo_t* cr) {
    double dx = 1, dy = 0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    // The length of the transformed vector gives the scale even when the space is rotated. The
    // lower bound keeps the callers' divisions finite.
    return std::max(std::hypot(dx, dy), 1e-6);
}

// The card's shadow, `dy` below it, drawn enlarged from its bitmap in device pixels.
void cardShadow(cairo_t* cr, const Rect& card, double corner, double radius, double dy, double opacity) {
    const double d = devicePixelsPerUnit(cr);
    auto shadow = cardShadowBitmap({card.width, card.height}, corner, radius, opacity, d);
    if (!shadow) return;
    PixelBuffer& buffer = shadow->pixels;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(buffer.bytes.data(), CAIRO_FORMAT_ARGB32,
                                                                   buffer.width, buffer.height, buffer.width * 4);
    const double k = shadow->k, reach = shadow->reach;
    cairo_save(cr);
    cairo_translate(cr, card.x, card.y + dy);
    // One bitmap pixel stands for k device pixels, or k / d user units. The offset of reach / k
    // bitmap pixels puts the card's corner in the bitmap on the frame's corner: with d = 2, k = 2
    // and reach = 25 the picture begins 12.5 units outside the card.
    cairo_scale(cr, k / d, k / d);
    cairo_set_source_surface(cr, surface, -reach / k, -reach / k);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

// Takes over the caller's reference to the layout, which commentCardLayout hands out, and releases
// it after drawing.
void showLayout(cairo_t* cr, PangoLayout* layout, double x, double y) {
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

}  // namespace

// Draws the card's outline as a flat black shape with a border of `reach` device pixels, then
// blurs it. At d = 2 with radius 8, sigma is 8, reach 25 and k 2, so a card of 247 by 68 needs
// only 272 by 93 pixels.
std::optional<CardShadowBitmap> cardShadowBitmap(Size card, double corner, double radius, double opacity, double d) {
    const double sigma = std::max(radius * d / 2, 0.01);  // in device pixels
    const double reach = std::ceil(3 * sigma) + 1;
    // A blurred picture has no fine detail, so it can be made k times smaller. Whenever k exceeds
    // 1 the deviation still spans at least 3 bitmap pixels.
    const double k = std::clamp(std::floor(sigma / 3), 1.0, 4.0);
    const int w = int(std::ceil((card.width * d + 2 * reach) / k)), h = int(std::ceil((card.height * d + 2 * reach) / k));
    // Multiplied as doubles, since the product of two ints could overflow before the comparison.
    if (w <= 0 || h <= 0 || double(w) * h > 64e6) return std::nullopt;
    CardShadowBitmap shadow{{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0)}, k, reach};
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(shadow.pixels.bytes.data(), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* s = cairo_create(surface);
    // cairo applies the last transform first: card units become device pixels, move in by the
    // border, then shrink to bitmap pixels.
    cairo_scale(s, 1 / k, 1 / k);
    cairo_translate(s, reach, reach);
    cairo_scale(s, d, d);
    VelraShape::roundedRectangle(corner).addPath(s, {0, 0, card.width, card.height});
    cairo_set_source_rgba(s, 0, 0, 0, opacity);
    cairo_fill(s);
    cairo_destroy(s);
    cairo_surface_destroy(surface);
    // Runs after the surface is destroyed, when cairo has finished writing to the bytes. The
    // deviation is divided by k because the blur counts bitmap pixels.
    gaussianBlur(shadow.pixels, sigma / k, BlurEdges::transparent);
    return shadow;
}

// Draws the shadow in page coordinates, then moves the origin to the frame and scales, so that
// everything after it uses the card's unit sizes whatever `scale` is. The frame is expected to
// come from commentCardFrame at the same scale; its height then leaves exactly the measured text
// area below the header.
void drawCommentCard(cairo_t* cr, const VelraEditorComment& comment, const Rect& frame, double scale,
                     const CommentDrawingStyle& style) {
    if (frame.isEmpty() || scale <= 0) return;
    const Rgb accent = hex(accentColour(comment.theme)), deep = hex(deepColour(comment.theme));
    const double k = frame.height / scale;  // the card's unit height
    cairo_save(cr);
    cardShadow(cr, frame, 16 * scale, 8 * scale, 3 * scale, 0.14);
    cairo_translate(cr, frame.x, frame.y);
    cairo_scale(cr, scale, scale);
    setColour(cr, accent);
    fillShape(cr, VelraShape::roundedRectangle(16), {0, 0, kCommentCardWidth, k});

    // The text area below the 7-point inset, the 18-point header and a 6-point gap; its outline
    // never thinner than a device pixel, however small the card.
    const Rect area{(kCommentCardWidth - kCommentTextAreaWidth) / 2, 7 + 18 + 6, kCommentTextAreaWidth,
                    k - kCommentHeaderHeight};
    cairo_set_source_rgb(cr, 1, 1, 1);
    fillShape(cr, VelraShape::roundedRectangle(13), area);
    cairo_new_path(cr);
    VelraShape::roundedRectangle(13).addPath(cr, area);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.1);
    // At half a device pixel per unit the line becomes 2 units wide, which is one pixel.
    cairo_set_line_width(cr, std::max(1.0, 1 / devicePixelsPerUnit(cr)));
    cairo_stroke(cr);
    if (!style.cardContent) {
        cairo_restore(cr);
        return;
    }

    // Header: the bubble, the title on one line, then the options button when the card has one.
    setColour(cr, deep);
    cairo_new_path(cr);
    commentBubblePath(cr, {10, 7, 18, 18});
    // The three dots are subpaths inside the bubble and turn the same way as its outline. The
    // winding rule would fill them; even-odd leaves them as holes.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // Starting at x = 30 the title gets 205 units, or 185 beside the options button, whose 18
    // units begin at 219. A longer title ends in an ellipsis.
    double titleWidth = kCommentCardWidth - 10 - 18 - 2 - 2 - 10;
    if (style.optionsButton) {
        titleWidth -= 2 + 18;
        for (int i = 0; i < 3; ++i) {
            cairo_new_path(cr);
            // The dots' centres fall at x = 223.5, 228 and 232.5, on the header's middle line y =
            // 7 + 9.
            cairo_arc(cr, kCommentCardWidth - 10 - 9 + (i - 1) * 4.5, 16, 1.3, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    }
    PangoLayout* title = commentCardLayout(cr, comment.displayTitle(), titleWidth, true);
    PangoRectangle logical;
    pango_layout_get_extents(title, nullptr, &logical);
    // Centres the line in the 18-unit header: a title 15 high starts at 7 + 1.5.
    showLayout(cr, title, 10 + 18 + 2, 7 + (18 - double(logical.height) / PANGO_SCALE) / 2);

    // The text, or the placeholder faintly; clipped to its area.
    const bool placeholder = comment.text.empty();
    // This clip lasts until the closing cairo_restore, so nothing outside the text area may be
    // drawn after it.
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, placeholder ? 0.2 : 0.72);
    // Ten units on either side of the 221-unit wrapping width make up the area's 241, and the 9
    // above the text come out of the 14 that commentTextAreaHeight adds.
    showLayout(cr, commentCardLayout(cr, placeholder ? kCommentPlaceholder : comment.text, kCommentTextWidth, false),
               area.x + 10, area.y + 9);
    cairo_restore(cr);
}

// Appends the bubble, designed on an 18 by 18 grid, stretched to `r`. It neither clears the
// current path nor fills: the caller starts a new path and picks the even-odd rule.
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
        // A unit circle under a scale gives an ellipse when `r` is not square. The restore undoes
        // the scale but keeps the path, which is not part of cairo's saved state.
        cairo_translate(cr, X(left) + w / 2, Y(7.5) + h / 2);
        cairo_scale(cr, w / 2, h / 2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_close_path(cr);
        cairo_restore(cr);
    }
}

Rect commentDrawingBounds(const VelraEditorComment& comment, Size page, double s) {
    // The marker's knobs reach 5.5 points beyond its edges, their outlines and shadows a little
    // more; the card's shadow three of its deviations (4) beyond the card, 3 lower.
    const Rect m = commentMarkerRect(comment.normalisedRect, page).insetBy(-8 * s, -8 * s);
    // After the shift the margin is 10·s above the card and 16·s below. The connector needs no
    // term of its own: it runs between the two rectangles, and its dot of radius 4·s stays within
    // the marker's margin.
    const Rect card = commentCardFrame(comment, page, s).insetBy(-13 * s, -13 * s).offsetBy(0, 3 * s);
    const double l = std::min(m.minX(), card.minX()), t = std::min(m.minY(), card.minY());
    return {l, t, std::max(m.maxX(), card.maxX()) - l, std::max(m.maxY(), card.maxY()) - t};
}

// Here the card's scale equals `s`. drawComment reads the two separately: marker and connector
// widths follow `s`, the card's contents follow the placement's own scale.
CommentPlacement commentPlacement(const VelraEditorComment& comment, Size page, double s) {
    const Rect m = commentMarkerRect(comment.normalisedRect, page);
    const Rect card = commentCardFrame(comment, page, s);
    return {m, card, s, commentConnector(m, card, s)};
}

// Outline, connector and card are painted in that order, so the card covers whatever reaches under
// it. The accent colour set first also serves the connector, as fillShape leaves the source alone.
void drawComment(cairo_t* cr, const VelraEditorComment& comment, const CommentPlacement& at, double s,
                 const CommentDrawingStyle& style) {
    cairo_save(cr);
    setColour(cr, hex(accentColour(comment.theme)));
    cairo_new_path(cr);
    VelraShape::roundedRectangle(8 * s).addPath(cr, at.marker);
    cairo_set_line_width(cr, 2 * s);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);

    const CommentConnector& connector = at.connector;
    if (connector.isShown() || style.shortConnector) {
        // With shortConnector set the length may be 0; then only the dot at the marker's edge is
        // drawn.
        if (connector.length() > 0)
            fillShape(cr, VelraShape::capsule(),
                      {connector.centreX() - connector.length() / 2, connector.y - s, connector.length(), 2 * s});
        fillShape(cr, VelraShape::circle(), {connector.u - 4 * s, connector.y - 4 * s, 8 * s, 8 * s});
    }
    drawCommentCard(cr, comment, at.card, at.cardScale, style);
    cairo_restore(cr);
}

void drawComment(cairo_t* cr, const VelraEditorComment& comment, Size page, double s, bool withContent) {
    if (page.isEmpty()) return;
    drawComment(cr, comment, commentPlacement(comment, page, s), s, {.cardContent = withContent});
}

void drawCommentHandles(cairo_t* cr, const VelraEditorComment& comment, Size page, double s) {
    const Rgb accent = hex(accentColour(comment.theme));
    const Rect m = commentMarkerRect(comment.normalisedRect, page);
    cairo_save(cr);
    for (auto handle : kAllCommentResizeHandles) {
        const Rect hit = commentResizeHandleFrame(handle, m, s);
        const Size knob = commentResizeKnobSize(handle);
        // The hit area is larger than the knob and serves only for its centre; the knob's unscaled
        // size is multiplied by `s` here.
        const Rect r{hit.midX() - knob.width * s / 2, hit.midY() - knob.height * s / 2, knob.width * s, knob.height * s};
        // Edge knobs ask for a radius of 100: a capsule.
        const double radius = std::min({isCornerHandle(handle) ? 3 * s : 100 * s, r.width / 2, r.height / 2});
        const VelraShape clamped = VelraShape::roundedRectangle(radius);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.16 / 2);
        // The faint halo goes under the white knob. At its lowest it reaches 5.5 + 0.75 + 0.5 =
        // 6.75·s past the marker, inside the 8·s that commentDrawingBounds allows.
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
