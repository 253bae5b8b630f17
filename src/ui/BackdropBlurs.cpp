#include "ui/BackdropBlurs.h"

#include <algorithm>
#include <cmath>

#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"

namespace velra {

namespace {

Gdk::RGBA rgba(double r, double g, double b, double a) {
    Gdk::RGBA c;
    c.set_rgba(r, g, b, a);
    return c;
}

graphene_rect_t toGraphene(const Rect& r) { return GRAPHENE_RECT_INIT(float(r.x), float(r.y), float(r.width), float(r.height)); }

// Saturation about Rec. 709 luminance, as a GSK colour matrix (rows act on column vectors).
void pushSaturation(GtkSnapshot* s, double amount) {
    const float lr = 0.2126f, lg = 0.7152f, lb = 0.0722f, a = float(amount), ia = 1 - a;
    const float m[16] = {
        lr * ia + a, lr * ia,     lr * ia,     0,
        lg * ia,     lg * ia + a, lg * ia,     0,
        lb * ia,     lb * ia,     lb * ia + a, 0,
        0,           0,           0,           1,
    };
    graphene_matrix_t matrix;
    graphene_matrix_init_from_float(&matrix, m);
    graphene_vec4_t offset;
    graphene_vec4_init(&offset, 0, 0, 0, 0);
    gtk_snapshot_push_color_matrix(s, &matrix, &offset);
}

// The backdrop blurred, as one node that strips and clips can reuse (GSK renders it once per frame).
GskRenderNode* blurredBackdrop(BackdropSampler& sampler, const Rect& bounds, double radius, double saturation) {
    GtkSnapshot* s = gtk_snapshot_new();
    const double margin = radius * 3;
    const graphene_rect_t area = toGraphene(bounds.insetBy(-margin, -margin));
    gtk_snapshot_push_blur(s, gskBlurRadius(radius));
    if (saturation != 1) pushSaturation(s, saturation);
    const bool painted = sampler.paint(s, area);
    if (saturation != 1) gtk_snapshot_pop(s);
    gtk_snapshot_pop(s);
    GskRenderNode* node = gtk_snapshot_free_to_node(s);
    if (!painted && node) {
        gsk_render_node_unref(node);
        node = nullptr;
    }
    return node;
}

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

double blurMaskStrength(const BlurMaskStops& stops, double location) {
    if (stops.empty()) return 0;
    if (location <= stops.front().first) return stops.front().second;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (location <= stops[i].first) {
            const auto& [x0, y0] = stops[i - 1];
            const auto& [x1, y1] = stops[i];
            if (x1 <= x0) return y1;
            return y0 + (y1 - y0) * (location - x0) / (x1 - x0);
        }
    }
    return stops.back().second;
}

void paintMaterial(GtkSnapshot* s, BackdropSampler& sampler, const VelraMaterial& material, const VelraShape& shape,
                   const Rect& bounds) {
    if (bounds.isEmpty()) return;
    const GskRoundedRect clip = shape.roundedClip(bounds);
    gtk_snapshot_push_rounded_clip(s, &clip);
    const graphene_rect_t area = toGraphene(bounds);
    if (GskRenderNode* blurred = blurredBackdrop(sampler, bounds, material.blurRadius, material.saturation)) {
        gtk_snapshot_append_node(s, blurred);
        gsk_render_node_unref(blurred);
        gtk_snapshot_append_color(s, material.tint.gobj(), &area);
    } else {
        gtk_snapshot_append_color(s, material.fallbackTint.gobj(), &area);
    }
    gtk_snapshot_pop(s);
}

void paintVariableBlur(GtkSnapshot* s, BackdropSampler& sampler, double radius, const BlurMaskStops& stops,
                       const Rect& bounds) {
    if (bounds.isEmpty()) return;
    GskRenderNode* blurred = blurredBackdrop(sampler, bounds, radius, 1);
    if (!blurred) return;
    // No mask nodes before GTK 4.10: the blurred layer is laid over the sharp backdrop in thin bands,
    // each at the mask's strength, which reads as a blur that strengthens smoothly.
    const int bands = std::clamp(int(std::ceil(bounds.height / 3)), 8, 96);
    const double bandHeight = bounds.height / bands;
    int i = 0;
    while (i < bands) {
        const double strength = std::clamp(blurMaskStrength(stops, (i + 0.5) / bands), 0.0, 1.0);
        int j = i + 1;
        // Runs at full or no strength need no bands of their own.
        if (strength >= 0.999 || strength <= 0.001) {
            while (j < bands) {
                const double next = std::clamp(blurMaskStrength(stops, (j + 0.5) / bands), 0.0, 1.0);
                if ((strength >= 0.999) != (next >= 0.999) || (strength <= 0.001) != (next <= 0.001)) break;
                ++j;
            }
        }
        if (strength > 0.001) {
            // Bands overlap by a fraction of a pixel so no seam shows between them.
            const graphene_rect_t band = GRAPHENE_RECT_INIT(float(bounds.x), float(bounds.y + i * bandHeight),
                                                            float(bounds.width), float((j - i) * bandHeight + 0.5));
            gtk_snapshot_push_clip(s, &band);
            if (strength < 0.999) gtk_snapshot_push_opacity(s, strength);
            gtk_snapshot_append_node(s, blurred);
            if (strength < 0.999) gtk_snapshot_pop(s);
            gtk_snapshot_pop(s);
        }
        i = j;
    }
    gsk_render_node_unref(blurred);
}

BackdropView::BackdropView(const char* typeName) : Glib::ObjectBase(typeName), sampler_(*this) {
    set_can_target(false);
    set_can_focus(false);
    set_focusable(false);
    set_hexpand(true);
    set_vexpand(true);
}

void BackdropView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                 int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

VelraNeutralBackdropBlur::VelraNeutralBackdropBlur() : BackdropView("VelraNeutralBackdropBlur") {}

void VelraNeutralBackdropBlur::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    paintMaterial(snapshot->gobj(), sampler_, VelraMaterial::underWindowLight(), VelraShape::rectangle(), bounds());
}

VelraDarkBackdropBlur::VelraDarkBackdropBlur() : BackdropView("VelraDarkBackdropBlur") {}

void VelraDarkBackdropBlur::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    paintMaterial(snapshot->gobj(), sampler_, VelraMaterial::hudWindow(), VelraShape::rectangle(), bounds());
}

VelraGradientBackdropBlur::VelraGradientBackdropBlur(Edge edge) : BackdropView("VelraGradientBackdropBlur"), edge_(edge) {}

BlurMaskStops VelraGradientBackdropBlur::maskStops(Edge edge) {
    if (edge == Edge::top) return {{0, 1}, {1, 0}};
    return {{0, 0}, {1, 1}};
}

void VelraGradientBackdropBlur::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    paintVariableBlur(snapshot->gobj(), sampler_, kRadius, maskStops(edge_), bounds());
}

SoftHeaderScrollFade::SoftHeaderScrollFade() : BackdropView("SoftHeaderScrollFade") {}

const BlurMaskStops& SoftHeaderScrollFade::maskStops() {
    static const BlurMaskStops stops{{0, 1}, {0.24, 0.62}, {0.55, 0.22}, {0.78, 0.04}, {1, 0}};
    return stops;
}

void SoftHeaderScrollFade::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect b = bounds();
    paintVariableBlur(s, sampler_, kRadius, maskStops(), b);
    const Gdk::RGBA top = colorFromHex("07080B");
    const GskColorStop stops[2] = {{0, *top.gobj()}, {1, *withOpacity(top, 0).gobj()}};
    const graphene_rect_t area = toGraphene(b);
    const graphene_point_t from = GRAPHENE_POINT_INIT(float(b.midX()), float(b.minY()));
    const graphene_point_t to = GRAPHENE_POINT_INIT(float(b.midX()), float(b.maxY()));
    gtk_snapshot_append_linear_gradient(s, &area, &from, &to, stops, 2);
}

}  // namespace velra
