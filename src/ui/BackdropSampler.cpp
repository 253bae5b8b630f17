/*
 * Gives a widget a blurred texture of what its window draws behind it, and tries to redo the
 * costly part as seldom as it can. blurred() collects the widgets painted before the owner,
 * watches them, records them into a render node, renders that at reduced size, blurs the
 * downloaded pixels and keeps the result. Three checks can end this early: nothing changed, the
 * backdrop is moving and the last sample will do, or the new recording matches the old one where
 * it is looked at. The comparison walks two node trees side by side; a false answer costs a new
 * sample, while a wrong true would leave a stale picture.
 */
#include "ui/BackdropSampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "ui/RendererCache.h"

namespace velra {

namespace {

// The overlap needs a real width and height, so a node that merely touches the area's edge counts
// as outside.
bool overlapsArea(GskRenderNode* node, const graphene_rect_t& area) {
    graphene_rect_t bounds, common;
    gsk_render_node_get_bounds(node, &bounds);
    return graphene_rect_intersection(&bounds, &area, &common) && common.size.width > 0 && common.size.height > 0;
}

bool sameRect(const graphene_rect_t* a, const graphene_rect_t* b) { return graphene_rect_equal(a, b); }

bool sameColour(const GdkRGBA* a, const GdkRGBA* b) { return gdk_rgba_equal(a, b); }

bool sameRoundedRect(const GskRoundedRect* a, const GskRoundedRect* b) {
    // The bytes hold the bounds and four corner sizes, all floats. A bitwise test can call 0 and
    // -0 different, which leads to an extra sample and not to a stale one.
    return std::memcmp(a, b, sizeof(GskRoundedRect)) == 0;
}

// The colour stops of two gradients of one kind, read by that kind's getter.
bool sameStopsOf(GskRenderNode* a, GskRenderNode* b, const GskColorStop* (*stops)(const GskRenderNode*, gsize*)) {
    gsize na = 0, nb = 0;
    const GskColorStop* sa = stops(a, &na);
    const GskColorStop* sb = stops(b, &nb);
    // The loop below reads both arrays with one index, so unequal lengths have to leave first.
    if (na != nb) return false;
    for (gsize i = 0; i < na; ++i)
        if (sa[i].offset != sb[i].offset || !sameColour(&sa[i].color, &sb[i].color)) return false;
    return true;
}

bool sameNodeBounds(GskRenderNode* a, GskRenderNode* b) {
    graphene_rect_t ba, bb;
    gsk_render_node_get_bounds(a, &ba);
    gsk_render_node_get_bounds(b, &bb);
    return sameRect(&ba, &bb);
}

// The box of each rounded corner, top left first (what the corner cuts off lies inside it).
std::array<graphene_rect_t, 4> cornerBoxes(const GskRoundedRect& r) {
    // For a 100 × 60 rectangle at the origin with 12 × 12 corners, the bottom right box starts at
    // (88, 48).
    const graphene_rect_t& b = r.bounds;
    const graphene_size_t* c = r.corner;
    return {{
        GRAPHENE_RECT_INIT(b.origin.x, b.origin.y, c[GSK_CORNER_TOP_LEFT].width, c[GSK_CORNER_TOP_LEFT].height),
        GRAPHENE_RECT_INIT(b.origin.x + b.size.width - c[GSK_CORNER_TOP_RIGHT].width, b.origin.y,
                           c[GSK_CORNER_TOP_RIGHT].width, c[GSK_CORNER_TOP_RIGHT].height),
        GRAPHENE_RECT_INIT(b.origin.x + b.size.width - c[GSK_CORNER_BOTTOM_RIGHT].width,
                           b.origin.y + b.size.height - c[GSK_CORNER_BOTTOM_RIGHT].height,
                           c[GSK_CORNER_BOTTOM_RIGHT].width, c[GSK_CORNER_BOTTOM_RIGHT].height),
        GRAPHENE_RECT_INIT(b.origin.x, b.origin.y + b.size.height - c[GSK_CORNER_BOTTOM_LEFT].height,
                           c[GSK_CORNER_BOTTOM_LEFT].width, c[GSK_CORNER_BOTTOM_LEFT].height),
    }};
}

bool boxReaches(const graphene_rect_t& box, const graphene_rect_t& area) {
    graphene_rect_t common;
    // A square corner has a box of size zero. It cuts nothing off, so it does not reach anywhere.
    return box.size.width > 0 && box.size.height > 0 && graphene_rect_intersection(&box, &area, &common) &&
           common.size.width > 0 && common.size.height > 0;
}

// Whether two rounded clips let the same part of `area` through: the same bounds inside it, and
// each corner that reaches into it the same in both (a window growing moves only its far corners).
bool sameRoundedClipWithin(const GskRoundedRect* a, const GskRoundedRect* b, const graphene_rect_t& area) {
    if (sameRoundedRect(a, b)) return true;
    graphene_rect_t ia, ib;
    // A clip that grows from 800 to 900 wide still gives the same intersection with an area
    // spanning 0 to 300, so the growth alone does not count as a change.
    graphene_rect_intersection(&a->bounds, &area, &ia);
    graphene_rect_intersection(&b->bounds, &area, &ib);
    if (!sameRect(&ia, &ib)) return false;
    const auto ca = cornerBoxes(*a), cb = cornerBoxes(*b);
    for (int i = 0; i < 4; ++i) {
        const bool reachesA = boxReaches(ca[i], area), reachesB = boxReaches(cb[i], area);
        // A corner that stays outside the area in both clips has no visible effect here. One that
        // reaches in for a single clip goes on to the next test and fails it, because its box must
        // then differ from the other.
        if (!reachesA && !reachesB) continue;
        if (!sameRect(&ca[i], &cb[i]) || a->corner[i].width != b->corner[i].width ||
            a->corner[i].height != b->corner[i].height)
            return false;
    }
    return true;
}

// Cairo drawings cannot be compared by their parameters: their pixels inside the area are, at one
// pixel a unit (the sample is never finer), when the area is small enough to be worth it.
bool sameCairoPixelsWithin(GskRenderNode* a, GskRenderNode* b, const graphene_rect_t& area) {
    constexpr double kMaxComparedPixels = 512.0 * 512.0;
    graphene_rect_t ia, ib;
    gsk_render_node_get_bounds(a, &ia);
    gsk_render_node_get_bounds(b, &ib);
    graphene_rect_intersection(&ia, &area, &ia);
    graphene_rect_intersection(&ib, &area, &ib);
    if (!sameRect(&ia, &ib)) return false;
    // The origin is rounded down and the far edge up, so partly covered pixels are compared too:
    // from 10.4 with a width of 5.2, columns 10 to 16 give w = 6.
    const int x0 = int(std::floor(ia.origin.x)), y0 = int(std::floor(ia.origin.y));
    const int w = int(std::ceil(ia.origin.x + ia.size.width)) - x0;
    const int h = int(std::ceil(ia.origin.y + ia.size.height)) - y0;
    // Above 262,144 pixels the comparison itself would cost too much, so the drawings are reported
    // as different and the caller samples again. An empty overlap takes the same way out.
    if (w <= 0 || h <= 0 || double(w) * h > kMaxComparedPixels) return false;
    auto draw = [&](GskRenderNode* node) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(surface);
        // Moves the compared region's top left corner to the surface's pixel (0, 0).
        cairo_translate(cr, -x0, -y0);
        gsk_render_node_draw(node, cr);
        cairo_destroy(cr);
        // Cairo may hold back pending drawing; the flush is required before the pixels are read
        // directly.
        cairo_surface_flush(surface);
        return surface;
    };
    cairo_surface_t* pa = draw(a);
    cairo_surface_t* pb = draw(b);
    // A surface that failed has no pixels to read. `same` then starts false, and the loop below is
    // not entered.
    bool same = cairo_surface_status(pa) == CAIRO_STATUS_SUCCESS && cairo_surface_status(pb) == CAIRO_STATUS_SUCCESS;
    const int stride = cairo_image_surface_get_stride(pa);
    // Goes row by row and compares w × 4 bytes, because the stride may add padding whose contents
    // mean nothing.
    for (int y = 0; same && y < h; ++y)
        same = std::memcmp(cairo_image_surface_get_data(pa) + std::size_t(y) * stride,
                           cairo_image_surface_get_data(pb) + std::size_t(y) * stride, std::size_t(w) * 4) == 0;
    cairo_surface_destroy(pa);
    cairo_surface_destroy(pb);
    return same;
}

// The parameters of an inset or outset box shadow, read by the getters of its kind.
struct BoxShadowGetters {
    const GskRoundedRect* (*outline)(const GskRenderNode*);
    const GdkRGBA* (*colour)(const GskRenderNode*);
    float (*dx)(const GskRenderNode*);
    float (*dy)(const GskRenderNode*);
    float (*spread)(const GskRenderNode*);
    float (*blurRadius)(const GskRenderNode*);
};

// The values are compared exactly, with no tolerance: a shadow that animates by a tiny step counts
// as changed.
bool sameBoxShadow(GskRenderNode* a, GskRenderNode* b, const BoxShadowGetters& get) {
    return sameRoundedRect(get.outline(a), get.outline(b)) && sameColour(get.colour(a), get.colour(b)) &&
           get.dx(a) == get.dx(b) && get.dy(a) == get.dy(b) && get.spread(a) == get.spread(b) &&
           get.blurRadius(a) == get.blurRadius(b);
}

// The drawings without children: equal parameters draw the same.
bool sameLeaf(GskRenderNode* a, GskRenderNode* b, const graphene_rect_t& area) {
    // sameWithin has already found both nodes to be of one type, so a's type speaks for both and
    // the typed getters may be called on b as well.
    if (gsk_render_node_get_node_type(a) == GSK_COLOR_NODE) {
        // A backdrop growing with its window paints the same where it is looked at.
        graphene_rect_t ba, bb;
        gsk_render_node_get_bounds(a, &ba);
        gsk_render_node_get_bounds(b, &bb);
        graphene_rect_intersection(&ba, &area, &ba);
        graphene_rect_intersection(&bb, &area, &bb);
        return sameRect(&ba, &bb) && sameColour(gsk_color_node_get_color(a), gsk_color_node_get_color(b));
    }
    if (gsk_render_node_get_node_type(a) == GSK_CAIRO_NODE) return sameCairoPixelsWithin(a, b, area);
    // From here on the full bounds must agree, even outside the area.
    if (!sameNodeBounds(a, b)) return false;
    switch (gsk_render_node_get_node_type(a)) {
    case GSK_TEXTURE_NODE:
        // Compares the texture objects and not their pixels. The kept node holds a reference to
        // its texture, so a new texture cannot turn up at the same address and pass for the old
        // one.
        return gsk_texture_node_get_texture(a) == gsk_texture_node_get_texture(b);
    case GSK_TEXT_NODE: {
        guint na = 0, nb = 0;
        const PangoGlyphInfo* ga = gsk_text_node_get_glyphs(a, &na);
        const PangoGlyphInfo* gb = gsk_text_node_get_glyphs(b, &nb);
        // The glyph counts are tested before memcmp, which would otherwise read beyond the shorter
        // array.
        return gsk_text_node_get_font(a) == gsk_text_node_get_font(b) && na == nb &&
               std::memcmp(ga, gb, sizeof(PangoGlyphInfo) * na) == 0 &&
               sameColour(gsk_text_node_get_color(a), gsk_text_node_get_color(b)) &&
               graphene_point_equal(gsk_text_node_get_offset(a), gsk_text_node_get_offset(b));
    }
    case GSK_BORDER_NODE: {
        // Widths and colours come as arrays of four, one entry for each side of the border.
        const float* wa = gsk_border_node_get_widths(a);
        const float* wb = gsk_border_node_get_widths(b);
        const GdkRGBA* ca = gsk_border_node_get_colors(a);
        const GdkRGBA* cb = gsk_border_node_get_colors(b);
        for (int i = 0; i < 4; ++i)
            if (wa[i] != wb[i] || !sameColour(&ca[i], &cb[i])) return false;
        return sameRoundedRect(gsk_border_node_get_outline(a), gsk_border_node_get_outline(b));
    }
    case GSK_LINEAR_GRADIENT_NODE:
    case GSK_REPEATING_LINEAR_GRADIENT_NODE:
        return graphene_point_equal(gsk_linear_gradient_node_get_start(a), gsk_linear_gradient_node_get_start(b)) &&
               graphene_point_equal(gsk_linear_gradient_node_get_end(a), gsk_linear_gradient_node_get_end(b)) &&
               sameStopsOf(a, b, gsk_linear_gradient_node_get_color_stops);
    case GSK_RADIAL_GRADIENT_NODE:
    case GSK_REPEATING_RADIAL_GRADIENT_NODE:
        return graphene_point_equal(gsk_radial_gradient_node_get_center(a), gsk_radial_gradient_node_get_center(b)) &&
               gsk_radial_gradient_node_get_hradius(a) == gsk_radial_gradient_node_get_hradius(b) &&
               gsk_radial_gradient_node_get_vradius(a) == gsk_radial_gradient_node_get_vradius(b) &&
               gsk_radial_gradient_node_get_start(a) == gsk_radial_gradient_node_get_start(b) &&
               gsk_radial_gradient_node_get_end(a) == gsk_radial_gradient_node_get_end(b) &&
               sameStopsOf(a, b, gsk_radial_gradient_node_get_color_stops);
    case GSK_CONIC_GRADIENT_NODE:
        return graphene_point_equal(gsk_conic_gradient_node_get_center(a), gsk_conic_gradient_node_get_center(b)) &&
               gsk_conic_gradient_node_get_rotation(a) == gsk_conic_gradient_node_get_rotation(b) &&
               sameStopsOf(a, b, gsk_conic_gradient_node_get_color_stops);
    case GSK_INSET_SHADOW_NODE:
        return sameBoxShadow(a, b,
                             {gsk_inset_shadow_node_get_outline, gsk_inset_shadow_node_get_color, gsk_inset_shadow_node_get_dx,
                              gsk_inset_shadow_node_get_dy, gsk_inset_shadow_node_get_spread,
                              gsk_inset_shadow_node_get_blur_radius});
    case GSK_OUTSET_SHADOW_NODE:
        return sameBoxShadow(a, b,
                             {gsk_outset_shadow_node_get_outline, gsk_outset_shadow_node_get_color,
                              gsk_outset_shadow_node_get_dx, gsk_outset_shadow_node_get_dy,
                              gsk_outset_shadow_node_get_spread, gsk_outset_shadow_node_get_blur_radius});
    default:
        // Answering false for an unknown kind is the cautious choice: it forces a sample. A new
        // kind of leaf needs its own case before it can be skipped.
        return false;  // shaders: not comparable
    }
}

bool sameWithin(GskRenderNode* a, GskRenderNode* b, const graphene_rect_t& area);

// The children of a container that reach into `area`, in drawing order.
std::vector<GskRenderNode*> childrenWithin(GskRenderNode* container, const graphene_rect_t& area) {
    // Leaving out the children beyond the area keeps the pairing by index stable: a widget that
    // appears elsewhere in the window neither changes the count nor shifts the others.
    std::vector<GskRenderNode*> out;
    const guint n = gsk_container_node_get_n_children(container);
    for (guint i = 0; i < n; ++i)
        if (GskRenderNode* child = gsk_container_node_get_child(container, i); overlapsArea(child, area))
            out.push_back(child);
    return out;
}

// `area` seen from inside `transform` (everything, when the transform is not flat). Widget
// placements arrive as plain matrices, so the matrix decides, not the transform's category.
graphene_rect_t areaInside(GskTransform* transform, const graphene_rect_t& area) {
    static const graphene_rect_t everything = GRAPHENE_RECT_INIT(-1e9f, -1e9f, 2e9f, 2e9f);
    // GSK represents the identity transform as a null pointer.
    if (!transform) return area;
    graphene_matrix_t m, inverse;
    gsk_transform_to_matrix(transform, &m);
    // A matrix that is not flat, or has no inverse, gives no usable area. The huge rectangle makes
    // the comparison take in practically the whole child, which is stricter.
    if (!graphene_matrix_is_2d(&m) || !graphene_matrix_inverse(&m, &inverse)) return everything;
    graphene_rect_t inside;
    // With a scale of 2 and an offset of 10, an area from 10 to 30 becomes 0 to 10 inside. Under a
    // rotation the result is the bounding box, so it covers at least the real area.
    graphene_matrix_transform_bounds(&inverse, &area, &inside);
    return inside;
}

bool sameWithin(GskRenderNode* a, GskRenderNode* b, const graphene_rect_t& area) {
    // Render nodes do not change once made, so one pointer means one picture. Widgets that did not
    // redraw can hand back their cached node, and whole subtrees are settled here without a walk.
    if (a == b) return true;
    const bool aIn = overlapsArea(a, area), bIn = overlapsArea(b, area);
    // If neither node reaches the area, they show the same nothing there; if just one does, the
    // picture has changed.
    if (!aIn || !bIn) return aIn == bIn;
    const GskRenderNodeType type = gsk_render_node_get_node_type(a);
    if (type != gsk_render_node_get_node_type(b)) return false;
    switch (type) {
    case GSK_CONTAINER_NODE: {
        const auto ca = childrenWithin(a, area), cb = childrenWithin(b, area);
        // Something added or removed inside the area shows up as a different count. With equal
        // counts, the children are paired in drawing order.
        if (ca.size() != cb.size()) return false;
        for (std::size_t i = 0; i < ca.size(); ++i)
            if (!sameWithin(ca[i], cb[i], area)) return false;
        return true;
    }
    case GSK_TRANSFORM_NODE: {
        GskTransform* ta = gsk_transform_node_get_transform(a);
        if (!gsk_transform_equal(ta, gsk_transform_node_get_transform(b))) return false;
        // The transforms are equal, so the area mapped through one of them holds for both
        // children.
        return sameWithin(gsk_transform_node_get_child(a), gsk_transform_node_get_child(b), areaInside(ta, area));
    }
    case GSK_OPACITY_NODE:
        return gsk_opacity_node_get_opacity(a) == gsk_opacity_node_get_opacity(b) &&
               sameWithin(gsk_opacity_node_get_child(a), gsk_opacity_node_get_child(b), area);
    case GSK_COLOR_MATRIX_NODE:
        // A colour matrix works on each pixel by itself, so the area passes to the child
        // unchanged, as it does for opacity.
        return graphene_matrix_equal(gsk_color_matrix_node_get_color_matrix(a), gsk_color_matrix_node_get_color_matrix(b)) &&
               graphene_vec4_equal(gsk_color_matrix_node_get_color_offset(a), gsk_color_matrix_node_get_color_offset(b)) &&
               sameWithin(gsk_color_matrix_node_get_child(a), gsk_color_matrix_node_get_child(b), area);
    case GSK_CLIP_NODE: {
        // Only the clip's part inside the area counts (a window growing moves its far edge).
        graphene_rect_t ia, ib;
        graphene_rect_intersection(gsk_clip_node_get_clip(a), &area, &ia);
        graphene_rect_intersection(gsk_clip_node_get_clip(b), &area, &ib);
        // The child is compared within the clipped part alone, since what lies beyond the clip is
        // not visible.
        return sameRect(&ia, &ib) && sameWithin(gsk_clip_node_get_child(a), gsk_clip_node_get_child(b), ia);
    }
    case GSK_ROUNDED_CLIP_NODE: {
        const GskRoundedRect* ca = gsk_rounded_clip_node_get_clip(a);
        graphene_rect_t inside;
        // This uses the clip's bounds without its rounding, so a change hidden behind a cut corner
        // still counts. That can cost a sample but misses nothing.
        graphene_rect_intersection(&ca->bounds, &area, &inside);
        return sameRoundedClipWithin(ca, gsk_rounded_clip_node_get_clip(b), area) &&
               sameWithin(gsk_rounded_clip_node_get_child(a), gsk_rounded_clip_node_get_child(b), inside);
    }
    case GSK_DEBUG_NODE:
        return sameWithin(gsk_debug_node_get_child(a), gsk_debug_node_get_child(b), area);
    // What spreads its child's pixels (repeats, shadows, blurs) or mixes two: compared whole.
    case GSK_REPEAT_NODE: {
        // The tile is painted over and over, so a change anywhere in it may land in the area. The
        // comparison therefore switches from the area to the tile's own bounds.
        const graphene_rect_t* childBounds = gsk_repeat_node_get_child_bounds(a);
        return sameNodeBounds(a, b) && sameRect(childBounds, gsk_repeat_node_get_child_bounds(b)) &&
               sameWithin(gsk_repeat_node_get_child(a), gsk_repeat_node_get_child(b), *childBounds);
    }
    case GSK_SHADOW_NODE: {
        const gsize n = gsk_shadow_node_get_n_shadows(a);
        if (n != gsk_shadow_node_get_n_shadows(b)) return false;
        for (gsize i = 0; i < n; ++i) {
            const GskShadow* sa = gsk_shadow_node_get_shadow(a, i);
            const GskShadow* sb = gsk_shadow_node_get_shadow(b, i);
            if (!sameColour(&sa->color, &sb->color) || sa->dx != sb->dx || sa->dy != sb->dy || sa->radius != sb->radius)
                return false;
        }
        // Offset and blur carry pixels across the area's edge, so the child is compared over its
        // own bounds and not just over the area.
        GskRenderNode* child = gsk_shadow_node_get_child(a);
        graphene_rect_t whole;
        gsk_render_node_get_bounds(child, &whole);
        return sameWithin(child, gsk_shadow_node_get_child(b), whole);
    }
    case GSK_BLUR_NODE: {
        GskRenderNode* child = gsk_blur_node_get_child(a);
        graphene_rect_t whole;
        gsk_render_node_get_bounds(child, &whole);
        // The radius is the cheap test and comes first; a difference there spares the walk through
        // the child.
        return gsk_blur_node_get_radius(a) == gsk_blur_node_get_radius(b) &&
               sameWithin(child, gsk_blur_node_get_child(b), whole);
    }
    case GSK_BLEND_NODE:
        // Blending combines the two layers at the same pixel, so both are compared within the
        // unchanged area.
        return gsk_blend_node_get_blend_mode(a) == gsk_blend_node_get_blend_mode(b) &&
               sameWithin(gsk_blend_node_get_bottom_child(a), gsk_blend_node_get_bottom_child(b), area) &&
               sameWithin(gsk_blend_node_get_top_child(a), gsk_blend_node_get_top_child(b), area);
    case GSK_CROSS_FADE_NODE:
        return gsk_cross_fade_node_get_progress(a) == gsk_cross_fade_node_get_progress(b) &&
               sameWithin(gsk_cross_fade_node_get_start_child(a), gsk_cross_fade_node_get_start_child(b), area) &&
               sameWithin(gsk_cross_fade_node_get_end_child(a), gsk_cross_fade_node_get_end_child(b), area);
    default:
        return sameLeaf(a, b, area);
    }
}

// A widget's place relative to the owner: as a plain offset and scale where it is one. The cairo
// renderer draws a transform given as a general matrix as a pink box, whatever it holds.
void transformBy(GtkSnapshot* snapshot, const graphene_matrix_t& m) {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    // Rotation or skew leaves yx or xy non-zero and cannot be written as an offset and a scale, so
    // the matrix is passed on as it is.
    if (!graphene_matrix_is_2d(&m) || !graphene_matrix_to_2d(&m, &xx, &yx, &xy, &yy, &x0, &y0) || yx != 0 || xy != 0) {
        gtk_snapshot_transform_matrix(snapshot, &m);
        return;
    }
    const graphene_point_t offset = GRAPHENE_POINT_INIT(float(x0), float(y0));
    // The offset has to come before the scale: with x0 = 10 and xx = 2, a point at 5 lands at 10 +
    // 2 × 5 = 20. The other way round, the offset would be scaled too and give 30.
    gtk_snapshot_translate(snapshot, &offset);
    if (xx != 1 || yy != 1) gtk_snapshot_scale(snapshot, float(xx), float(yy));
}

}  // namespace

bool renderNodesMatchWithin(GskRenderNode* a, GskRenderNode* b, const graphene_rect_t& area) {
    // Without a kept node, on the first sample or after an unmap, a real node cannot match, and
    // the caller goes on to render.
    if (!a || !b) return a == b;
    return sameWithin(a, b, area);
}

bool BackdropResamplePacing::sampleNow(gint64 now, gint64 frameInterval) {
    // The backdrop counts as moving when the previous change lies within the motion window. The
    // time is stored whatever the answer, so steady changes keep the motion alive, while the first
    // change after a rest is sampled at once.
    const bool moving = now - lastChange_ < motionWindow(frameInterval);
    lastChange_ = now;
    // During motion a sample must be at least four frames old, and no younger than kMinMaxAge,
    // before it is replaced. At 16,667 µs a frame, four frames are 66,668 µs.
    return !moving || now - lastSample_ >= std::max(kMinMaxAge, 4 * frameInterval);
}

gint64 BackdropResamplePacing::settleDelay(gint64 frameInterval) const {
    // One frame longer than the motion window, so that when the timer runs out undisturbed, the
    // last change no longer counts as motion.
    return motionWindow(frameInterval) + frameInterval;
}

BackdropSampler::BackdropSampler(Gtk::Widget& owner) : owner_(owner) {
    // The last drawing holds the textures of everything behind: not kept while nothing is shown.
    owner_.signal_unmap().connect([this] {
        if (sampledNode_) gsk_render_node_unref(sampledNode_);
        sampledNode_ = nullptr;
        // An older sample shown while the backdrop moved is not what it shows when mapped again.
        if (settleSource_) {
            disarmSettle();
            sampleDue_ = true;
        }
    });
}

BackdropSampler::~BackdropSampler() {
    // The timer and the paintables' handlers carry a pointer to this object, so both have to go
    // before its memory does. Watching an empty list disconnects and releases every paintable.
    disarmSettle();
    watch({});
    if (texture_) g_object_unref(texture_);
    if (sampledNode_) gsk_render_node_unref(sampledNode_);
}

std::vector<GtkWidget*> BackdropSampler::widgetsBehind() const {
    // Climbs from the owner to the root and notes, at each level, the mapped siblings that come
    // before the branch being climbed. Later siblings are painted over the owner and must stay
    // out. For a root holding A and a box with B, owner and C, the levels are [B] and [A].
    std::vector<std::vector<GtkWidget*>> levels;
    GtkWidget* w = const_cast<GtkWidget*>(owner_.gobj());
    for (GtkWidget* parent = gtk_widget_get_parent(w); parent; w = parent, parent = gtk_widget_get_parent(w)) {
        std::vector<GtkWidget*> level;
        for (GtkWidget* s = gtk_widget_get_first_child(parent); s && s != w; s = gtk_widget_get_next_sibling(s))
            if (gtk_widget_get_mapped(s)) level.push_back(s);
        levels.push_back(std::move(level));
    }
    std::vector<GtkWidget*> out;
    // The levels were gathered from the inside out, but painting goes from the outside in.
    // Reversing them gives A, B in the example above, the order in which the window draws them.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) out.insert(out.end(), it->begin(), it->end());
    return out;
}

void BackdropSampler::onInvalidate(GdkPaintable*, gpointer self) {
    auto* sampler = static_cast<BackdropSampler*>(self);
    // The flag alone would not lead to a new sample: blurred() runs from the owner's snapshot, so
    // the owner has to be asked to draw again.
    sampler->dirty_ = true;
    sampler->owner_.queue_draw();
}

void BackdropSampler::watch(const std::vector<GtkWidget*>& widgets) {
    // Brings watched_ in line with the list: first drops the widgets no longer behind the owner,
    // then adds the new ones. The stored widget pointer is compared but not followed here, so the
    // entry of a widget that has since been destroyed can still be removed.
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (std::find(widgets.begin(), widgets.end(), it->first) == widgets.end()) {
            // Disconnects before the reference is released, because somebody else may keep the
            // paintable alive and it would go on calling this object.
            g_signal_handlers_disconnect_by_data(it->second, this);
            g_object_unref(it->second);
            it = watched_.erase(it);
            // A widget that left must also vanish from the blur, although it no longer sends a
            // signal to say so.
            dirty_ = true;
        } else {
            ++it;
        }
    }
    for (GtkWidget* w : widgets) {
        // One paintable a widget is enough; a second would leak the first and double its signals.
        if (watched_.count(w)) continue;
        GdkPaintable* p = gtk_widget_paintable_new(w);
        g_signal_connect(p, "invalidate-contents", G_CALLBACK(&BackdropSampler::onInvalidate), this);
        watched_[w] = p;
        dirty_ = true;
    }
}

std::vector<float> BackdropSampler::signature(const std::vector<GtkWidget*>& widgets) const {
    // Catches moves and size changes that arrive without an invalidation. Each widget adds 18
    // floats, its 4 × 4 matrix plus width and height, so three widgets give 54. The matrices are
    // relative to the owner, so a move of the owner itself changes them too.
    std::vector<float> out;
    for (GtkWidget* w : widgets) {
        graphene_matrix_t m;
        if (!gtk_widget_compute_transform(w, const_cast<GtkWidget*>(owner_.gobj()), &m)) continue;
        float values[16];
        graphene_matrix_to_float(&m, values);
        out.insert(out.end(), values, values + 16);
        out.push_back(float(gtk_widget_get_width(w)));
        out.push_back(float(gtk_widget_get_height(w)));
    }
    return out;
}

void BackdropSampler::disarmSettle() {
    // An id of 0 stands for no timer, which makes it harmless to call this twice.
    if (settleSource_) g_source_remove(settleSource_);
    settleSource_ = 0;
}

void BackdropSampler::armSettle(gint64 delay) {
    disarmSettle();
    // The delay is in microseconds and GLib wants milliseconds: 66,668 becomes 66. The lower limit
    // of 1 covers delays under a millisecond.
    settleSource_ = g_timeout_add(guint(std::max<gint64>(1, delay / 1000)), +[](gpointer self) -> gboolean {
        auto* sampler = static_cast<BackdropSampler*>(self);
        // Returning G_SOURCE_REMOVE ends the source, so its id is forgotten first; otherwise
        // disarmSettle() would later try to remove a source that no longer exists.
        sampler->settleSource_ = 0;
        sampler->sampleDue_ = true;
        sampler->owner_.queue_draw();
        return G_SOURCE_REMOVE;
    }, this);
}

GdkTexture* BackdropSampler::lastSampleDuringMotion(const BackdropBlurRecipe& recipe, const Rect& area, Rect& drawBounds) {
    // Null means that the caller must sample. The last texture cannot stand in when a sample is
    // owed, when none exists or when the recipe changed, and an empty old area would divide by
    // zero further down.
    if (sampleDue_ || !texture_ || !(recipe == recipe_) || area_.isEmpty()) return nullptr;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(owner_.gobj());
    if (!clock) return nullptr;
    // The frame clock's measured rate, slower under load; a 60 Hz frame before it knows.
    const double fps = gdk_frame_clock_get_fps(clock);
    // At 30 frames a second this gives 33,333 µs. The test also keeps a rate of 0 out of the
    // division.
    const gint64 frameInterval = fps > 1 ? gint64(1e6 / fps) : 16'667;
    const gint64 now = g_get_monotonic_time();
    // Asked before the cost is looked at, because the call also records the time of this change.
    // Skipping it for cheap samples would hide the motion from the pacing.
    const bool sampleNow = pacing_.sampleNow(now, frameInterval);
    // Where a sample costs little (a fast renderer, an idle machine), each frame of the motion has
    // its own: the last sample stands in only where sampling would cost the frame.
    if (sampleNow || lastSampleCost_ < kCostlySample) return nullptr;
    // This frame shows an old picture, so a later redraw has to be arranged: without the timer,
    // the stale blur would stay once the motion ends.
    armSettle(pacing_.settleDelay(frameInterval));
    // The last sample stretched over the area as it was then over the old one (a growing view).
    const double kx = area.width / area_.width, ky = area.height / area_.height;
    // If the old area was 100 wide at x = 0 with a texture from -42 and 184 wide, a new width of
    // 200 gives kx = 2, and the texture is drawn from -84 at a width of 368. The margin stretches
    // along with the area.
    drawBounds = {area.x + (textureBounds_.x - area_.x) * kx, area.y + (textureBounds_.y - area_.y) * ky,
                  textureBounds_.width * kx, textureBounds_.height * ky};
    return texture_;
}

bool BackdropSampler::paint(GtkSnapshot* snapshot, const graphene_rect_t& area, const std::vector<GtkWidget*>& widgets) {
    bool painted = false;
    // The clip is given in the owner's coordinates, the same ones the widgets' transforms lead to.
    gtk_snapshot_push_clip(snapshot, &area);
    for (GtkWidget* w : widgets) {
        graphene_matrix_t m;
        // A widget with no transform to the owner is passed over. If that happens to every one,
        // the false result tells blurred() that there is nothing to blur.
        if (!gtk_widget_compute_transform(w, owner_.gobj(), &m)) continue;
        // A new paintable starts from the node GTK cached for the widget, which is already this frame's
        // when the widget was drawn before the owner; the watched ones only update after the frame.
        GdkPaintable* image = gtk_widget_paintable_new(w);
        // Save and restore keep one widget's transform from adding to the next one's.
        gtk_snapshot_save(snapshot);
        transformBy(snapshot, m);
        gdk_paintable_snapshot(image, snapshot, gtk_widget_get_width(w), gtk_widget_get_height(w));
        gtk_snapshot_restore(snapshot);
        g_object_unref(image);
        painted = true;
    }
    gtk_snapshot_pop(snapshot);
    return painted;
}

// The returned texture stays the sampler's own, so callers must not release it. drawBounds tells
// where to put it, usually beyond `area`, which is why callers clip. After a null result it must
// not be used.
GdkTexture* BackdropSampler::blurred(const BackdropBlurRecipe& recipe, const Rect& area, Rect& drawBounds) {
    const auto widgets = widgetsBehind();
    // Done before the early return below, so the signals are connected even while there is no
    // renderer yet.
    watch(widgets);
    GtkNative* native = gtk_widget_get_native(owner_.gobj());
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (widgets.empty() || !renderer || area.isEmpty()) return nullptr;

    // Sample a margin around the area so the blur near its edges sees real neighbours, at a reduced
    // resolution that the blur radius makes invisible.
    // The sample stops at the window's edges: beyond them the blur repeats the edge pixels instead of
    // fading into nothing.
    const double margin = std::ceil(recipe.radius * 3);
    // Three standard deviations hold nearly the whole weight of a Gaussian. A radius of 20 gives a
    // margin of 60, so a 200 × 50 area is sampled as 320 × 170.
    Rect sampleArea = area.insetBy(-margin, -margin);
    graphene_rect_t windowBounds;
    if (gtk_widget_compute_bounds(GTK_WIDGET(native), owner_.gobj(), &windowBounds)) {
        const Rect window{windowBounds.origin.x, windowBounds.origin.y, windowBounds.size.width, windowBounds.size.height};
        const Rect inside = sampleArea.intersection(window);
        // If the area lies wholly outside the window, the intersection is empty and the unclipped
        // area is kept, so the divisions below never see a zero size.
        if (!inside.isEmpty()) sampleArea = inside;
    }
    // A third of the radius, as a whole number from 1 to 8: radius 12 gives 4, 18 and 20 give 6,
    // and 30 is held at 8.
    const double f = std::clamp(std::floor(recipe.radius / 3), 1.0, 8.0);
    // Rounded up, so 320 × 170 at a factor of 6 becomes 54 × 29 pixels.
    const int w = std::max(1, int(std::ceil(sampleArea.width / f)));
    const int h = std::max(1, int(std::ceil(sampleArea.height / f)));

    auto sig = signature(widgets);
    // The sampled rectangle is compared as well as the area, because a window edge can cut the
    // margin differently while the area stays put.
    const bool sameSetting = texture_ && recipe == recipe_ && area == area_ && sampleArea == textureBounds_;
    if (sameSetting && !dirty_ && !sampleDue_ && sig == signature_) {
        drawBounds = textureBounds_;
        return texture_;
    }
    if (GdkTexture* last = lastSampleDuringMotion(recipe, area, drawBounds)) return last;
    // A fresh sample pays the debt, so the timer that would have asked for one is no longer
    // needed.
    sampleDue_ = false;
    disarmSettle();

    // The clock covers recording, rendering, download and blur together. The total decides whether
    // later frames of a motion may show the old sample instead.
    const gint64 sampleStart = g_get_monotonic_time();
    // Scaled to fill the texture exactly: a partly covered last row would blur transparency inwards.
    const double sx = w / sampleArea.width, sy = h / sampleArea.height;
    GtkSnapshot* s = gtk_snapshot_new();
    gtk_snapshot_scale(s, float(sx), float(sy));
    const graphene_point_t shift = GRAPHENE_POINT_INIT(float(-sampleArea.x), float(-sampleArea.y));
    // Called after the scale, so it applies first: a point p ends at (p - sampleArea origin) ×
    // scale, and the sample's top left corner falls on texture pixel (0, 0).
    gtk_snapshot_translate(s, &shift);
    const graphene_rect_t clip = GRAPHENE_RECT_INIT(float(sampleArea.x), float(sampleArea.y), float(sampleArea.width),
                                                    float(sampleArea.height));
    const bool painted = paint(s, clip, widgets);
    GskRenderNode* node = gtk_snapshot_free_to_node(s);
    // A snapshot with nothing in it yields a null node, so both results need a look before the
    // node is used.
    if (!painted || !node) {
        if (node) gsk_render_node_unref(node);
        return nullptr;
    }
    // In texture pixels, which are also the recorded node's outer coordinates, so the same
    // rectangle serves the comparison and the rendering.
    const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    // Something behind redrew, moved or grew, but not what the sample shows: the texture stands.
    if (sameSetting && renderNodesMatchWithin(node, sampledNode_, viewport)) {
        releaseRenderNodeAfterFrames(owner_.gobj(), sampledNode_);
        // The newer node replaces the old one although the texture stays. The next recording is
        // likely to share more cached nodes with it, and sameWithin ends at once on shared
        // pointers.
        sampledNode_ = node;
        signature_ = std::move(sig);
        // The change has been looked at and found not to show. Leaving the flag set would record
        // and compare the backdrop again on the next draw.
        dirty_ = false;
        drawBounds = textureBounds_;
        return texture_;
    }
    GdkTexture* sample = gsk_renderer_render_texture(renderer, node, &viewport);
    pacing_.sampled(g_get_monotonic_time());
    if (sampledNode_) releaseRenderNodeAfterFrames(owner_.gobj(), sampledNode_);
    // On success the sampler keeps its reference to the node for the next comparison. On failure
    // it keeps none, so a later call cannot take an unrendered node for the one its texture shows.
    sampledNode_ = sample ? node : nullptr;
    if (!sample) {
        releaseRenderNodeAfterFrames(owner_.gobj(), node);
        return nullptr;
    }

    PixelBuffer pixels;
    pixels.width = gdk_texture_get_width(sample);
    pixels.height = gdk_texture_get_height(sample);
    // Rows are packed without padding, four bytes a pixel, to agree with the stride passed to the
    // download.
    pixels.bytes.resize(std::size_t(pixels.width) * pixels.height * 4);
    gdk_texture_download(sample, pixels.bytes.data(), std::size_t(pixels.width) * 4);  // B, G, R, A premultiplied
    g_object_unref(sample);

    // The radius is given in the owner's units and must shrink with the sample: 18 at a scale of
    // 1/6 becomes 3 pixels. Rounding up the size can make the two scales differ slightly, so their
    // mean is used.
    gaussianBlur(pixels, recipe.radius * (sx + sy) / 2);
    saturateBGRA(pixels, recipe.saturation);
    if (!recipe.mask.empty()) {
        applyRowMask(pixels, [&](int row) {
            // Takes the middle of the row back to the owner's coordinates. With sampleArea.y = -54
            // and a scale of 1/6, row 9 lies at -54 + 9.5 × 6 = 3, which is location 0.05 in an
            // area 60 high. Rows in the margin come out below 0 or above 1.
            const double y = sampleArea.y + (row + 0.5) / sy;
            return blurMaskStrength(recipe.mask, (y - area.y) / area.height);
        });
    }

    GdkTexture* texture = textureOfPixels(std::move(pixels));
    if (texture_) g_object_unref(texture_);
    texture_ = texture;
    // These fields describe the stored texture and are replaced together with it. The checks at
    // the top compare against them, so one left behind would let an outdated texture pass as
    // current.
    textureBounds_ = sampleArea;
    recipe_ = recipe;
    area_ = area;
    signature_ = std::move(sig);
    dirty_ = false;
    drawBounds = textureBounds_;
    lastSampleCost_ = g_get_monotonic_time() - sampleStart;
    return texture_;
}

}  // namespace velra
