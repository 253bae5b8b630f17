/*
 * Paints blurred copies of the window's own backdrop, either under a flat tint cut to a shape or
 * with a strength that changes from top to bottom. The widgets hold no drawing logic beyond their
 * choice of material, radius and mask: their snapshots hand the sampler they inherit to one of the
 * two paint functions. The sampler returns a texture and the rectangle it belongs in, or null when
 * it has nothing to show.
 */
#include "ui/BackdropBlurs.h"

#include <algorithm>
#include <cmath>

#include "ui/ColorFromHex.h"
#include "ui/RendererCache.h"

namespace velra {

namespace {

Gdk::RGBA rgba(double r, double g, double b, double a) {
    Gdk::RGBA c;
    c.set_rgba(r, g, b, a);
    return c;
}

graphene_rect_t toGraphene(const Rect& r) { return GRAPHENE_RECT_INIT(float(r.x), float(r.y), float(r.width), float(r.height)); }

}  // namespace

VelraMaterial VelraMaterial::ultraThin() {
    return {14, 1.4, rgba(0.16, 0.16, 0.17, 0.28), rgba(0.16, 0.16, 0.17, 0.55)};
}

VelraMaterial VelraMaterial::hudWindow() {
    return {20, 1.3, rgba(0.09, 0.09, 0.10, 0.70), rgba(0.09, 0.09, 0.10, 0.88)};
}

VelraMaterial VelraMaterial::underWindowLight() {
    return {20, 1.2, rgba(0.93, 0.93, 0.94, 0.72), rgba(0.93, 0.93, 0.94, 0.9)};
}

void paintMaterial(GtkSnapshot* s, BackdropSampler& sampler, const VelraMaterial& material, const VelraShape& shape,
                   const Rect& bounds) {
    if (bounds.isEmpty()) return;
    const GskRoundedRect clip = shape.roundedClip(bounds);
    // The sampled texture covers a margin beyond the bounds, so without this clip the blur would
    // spill over the neighbours. The push needs the one pop at the end, which both branches reach.
    gtk_snapshot_push_rounded_clip(s, &clip);
    const graphene_rect_t area = toGraphene(bounds);
    Rect drawn;
    // The recipe's mask is empty, so the blur keeps its full strength over the whole shape.
    if (GdkTexture* blurred = sampler.blurred({material.blurRadius, material.saturation, {}}, bounds, drawn)) {
        const graphene_rect_t at = toGraphene(drawn);
        appendTexture(sampler.owner(), s, blurred, at);
        gtk_snapshot_append_color(s, material.tint.gobj(), &area);
    } else {
        gtk_snapshot_append_color(s, material.fallbackTint.gobj(), &area);
    }
    gtk_snapshot_pop(s);
}

void paintVariableBlur(GtkSnapshot* s, BackdropSampler& sampler, double radius, const BlurMaskStops& stops,
                       const Rect& bounds) {
    if (bounds.isEmpty()) return;
    Rect drawn;
    // The strength mask is applied to the blurred layer's alpha, which is then laid over the sharp
    // backdrop the window has already drawn: strength 1 shows the blur alone, 0 leaves it sharp.
    GdkTexture* blurred = sampler.blurred({radius, 1, stops}, bounds, drawn);
    // With no sample nothing is drawn, and the sharp backdrop simply stays visible.
    if (!blurred) return;
    const graphene_rect_t clip = toGraphene(bounds);
    gtk_snapshot_push_clip(s, &clip);
    const graphene_rect_t at = toGraphene(drawn);
    appendTexture(sampler.owner(), s, blurred, at);
    gtk_snapshot_pop(s);
}

BackdropView::BackdropView() : sampler_(*this) {
    set_can_target(false);
    set_can_focus(false);
    set_focusable(false);
    // The widget measures as zero, so it relies on expanding to be given room by its container.
    set_hexpand(true);
    set_vexpand(true);
}

void BackdropView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                 int& natural_baseline) const {
    minimum = natural = 0;
    // A baseline of -1 tells GTK that there is none to align to.
    minimum_baseline = natural_baseline = -1;
}

VelraNeutralBackdropBlur::VelraNeutralBackdropBlur() : Glib::ObjectBase("VelraNeutralBackdropBlur"), BackdropView() {}

void VelraNeutralBackdropBlur::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    paintMaterial(snapshot->gobj(), sampler_, VelraMaterial::underWindowLight(), VelraShape::rectangle(), bounds());
}

VelraDarkBackdropBlur::VelraDarkBackdropBlur() : Glib::ObjectBase("VelraDarkBackdropBlur"), BackdropView() {}

void VelraDarkBackdropBlur::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    paintMaterial(snapshot->gobj(), sampler_, VelraMaterial::hudWindow(), VelraShape::rectangle(), bounds());
}

VelraGradientBackdropBlur::VelraGradientBackdropBlur(Edge edge)
    : Glib::ObjectBase("VelraGradientBackdropBlur"), BackdropView(), edge_(edge) {}

BlurMaskStops VelraGradientBackdropBlur::maskStops(Edge edge) {
    // Locations run from the top (0) to the bottom (1): for Edge::top the pair gives strength 1 at
    // the top and 0 at the bottom.
    if (edge == Edge::top) return {{0, 1}, {1, 0}};
    return {{0, 0}, {1, 1}};
}

void VelraGradientBackdropBlur::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    paintVariableBlur(snapshot->gobj(), sampler_, kRadius, maskStops(edge_), bounds());
}

SoftHeaderScrollFade::SoftHeaderScrollFade() : Glib::ObjectBase("SoftHeaderScrollFade"), BackdropView() {}

const BlurMaskStops& SoftHeaderScrollFade::maskStops() {
    // The strength falls fastest near the top: 0.62 is left at 24% of the height, 0.22 at 55% and
    // 0.04 at 78%, so the lower edge shows no visible line.
    static const BlurMaskStops stops{{0, 1}, {0.24, 0.62}, {0.55, 0.22}, {0.78, 0.04}, {1, 0}};
    return stops;
}

void SoftHeaderScrollFade::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect b = bounds();
    paintVariableBlur(s, sampler_, kRadius, maskStops(), b);
    const Gdk::RGBA top = colorFromHex("07080B");
    // Both ends use the same colour and differ in opacity alone. The gradient is appended after
    // the blur, so it darkens the blurred header instead of being blurred with it.
    const GskColorStop stops[2] = {{0, *top.gobj()}, {1, *withOpacity(top, 0).gobj()}};
    const graphene_rect_t area = toGraphene(b);
    const graphene_point_t from = GRAPHENE_POINT_INIT(float(b.midX()), float(b.minY()));
    const graphene_point_t to = GRAPHENE_POINT_INIT(float(b.midX()), float(b.maxY()));
    gtk_snapshot_append_linear_gradient(s, &area, &from, &to, stops, 2);
}

}  // namespace velra
