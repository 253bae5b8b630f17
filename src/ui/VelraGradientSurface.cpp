/*
 * Paints a vertical gradient, lays a blurred copy of it on top at reduced opacity, and finishes
 * with an almost clear white veil. The blurred copy is rendered off screen at a quarter of the
 * size and kept as a texture, so that ordinary frames need no blur. When the size changes, the old
 * texture is stretched to fit until the size has been still for 120 ms, then a new one is
 * rendered. If no texture can be made, the blur is drawn directly.
 */
#include "ui/VelraGradientSurface.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"
#include "ui/RendererCache.h"

namespace velra {

VelraGradientSurface::VelraGradientSurface() : Glib::ObjectBase("VelraGradientSurface") {
    set_can_target(false);
    set_hexpand(true);
    set_vexpand(true);
}

// The timeout's callback captures this, so it must not outlive the widget.
VelraGradientSurface::~VelraGradientSurface() { renewal_.disconnect(); }

void VelraGradientSurface::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                         int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

namespace {

constexpr double kSofteningBlur = 26;
constexpr double kSofteningOpacity = 0.32;
constexpr float kSofteningScale = 0.25f;
constexpr unsigned kRenewalDelayMs = 120;

// The gradient over `bounds`, its end spread to 1.3 times the height.
void appendGradient(GtkSnapshot* s, float w, float h) {
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
    const graphene_point_t from = GRAPHENE_POINT_INIT(w / 2, 0);
    // With a height of 1000 the end lies at 1300: blue falls at 650, and the bottom edge is about
    // 0.77 of the way, short of the full grey.
    const graphene_point_t to = GRAPHENE_POINT_INIT(w / 2, h * 1.3f);
    const GskColorStop stops[3] = {{0, *colorFromHex("000000").gobj()},
                                   {0.5f, *colorFromHex("2B396D").gobj()},
                                   {1, *colorFromHex("CCCCCC").gobj()}};
    gtk_snapshot_append_linear_gradient(s, &bounds, &from, &to, stops, 3);
}

}  // namespace

void VelraGradientSurface::on_unrealize() {
    // The texture belongs to the renderer that goes with the window.
    renewal_.disconnect();
    softened_.reset();
    Gtk::Widget::on_unrealize();
}

Glib::RefPtr<Gdk::Texture> VelraGradientSurface::softened(int width, int height) {
    if (softened_ && softenedWidth_ == width && softenedHeight_ == height) return softened_;
    if (!softened_) return render(width, height);
    // Renewed once no frame has changed the size for a while.
    renewal_.disconnect();
    // Each drawing at a size other than the texture's restarts the wait. When it runs out,
    // dropping the texture makes the next drawing take the render path above; returning false
    // makes the timeout fire once.
    renewal_ = Glib::signal_timeout().connect(
        [this] {
            softened_.reset();
            queue_draw();
            return false;
        },
        kRenewalDelayMs);
    return softened_;
}

// Returns null without a renderer, a node or a texture. The kept texture and its size are set
// together and only on success, so they always match.
Glib::RefPtr<Gdk::Texture> VelraGradientSurface::render(int width, int height) {
    GtkNative* native = gtk_widget_get_native(GTK_WIDGET(gobj()));
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (!renderer) return nullptr;
    // The blurred gradient, cut to its own bounds, at the reduced scale.
    const float w = std::max(1.0f, std::ceil(width * kSofteningScale)),
                h = std::max(1.0f, std::ceil(height * kSofteningScale));
    GtkSnapshot* s = gtk_snapshot_new();
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
    gtk_snapshot_push_clip(s, &bounds);
    // The blur shrinks with the picture, from 26 to 6.5, so that it looks like the full blur once
    // stretched back fourfold.
    gtk_snapshot_push_blur(s, blurNodeRadius(GTK_WIDGET(gobj()), kSofteningBlur * kSofteningScale));
    appendGradient(s, w, h);
    gtk_snapshot_pop(s);
    gtk_snapshot_pop(s);
    GskRenderNode* node = gtk_snapshot_free_to_node(s);
    if (!node) return nullptr;
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    releaseRenderNodeAfterFrames(GTK_WIDGET(gobj()), node);
    if (!texture) return nullptr;
    // The wrapper takes over the reference the renderer returned, so the texture is not released
    // separately.
    softened_ = Glib::wrap(texture);
    softenedWidth_ = width;
    softenedHeight_ = height;
    return softened_;
}

void VelraGradientSurface::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const int width = get_width(), height = get_height();
    if (width <= 0 || height <= 0) return;
    const float w = float(width), h = float(height);
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
    gtk_snapshot_push_clip(s, &bounds);
    appendGradient(s, w, h);
    // The opacity applies to the blurred layer as a whole, whether texture or live blur, and ends
    // before the veil is added.
    gtk_snapshot_push_opacity(s, kSofteningOpacity);
    if (auto copy = softened(width, height)) {
        appendTexture(GTK_WIDGET(gobj()), s, copy->gobj(), bounds);
    } else {
        // The live blur spreads past the widget's edges; the clip pushed first cuts it off there.
        gtk_snapshot_push_blur(s, blurNodeRadius(GTK_WIDGET(gobj()), kSofteningBlur));
        appendGradient(s, w, h);
        gtk_snapshot_pop(s);
    }
    gtk_snapshot_pop(s);
    Gdk::RGBA veil;
    veil.set_rgba(1, 1, 1, 0.01);
    gtk_snapshot_append_color(s, veil.gobj(), &bounds);
    gtk_snapshot_pop(s);
}

}  // namespace velra
