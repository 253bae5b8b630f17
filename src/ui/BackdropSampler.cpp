#include "ui/BackdropSampler.h"

#include <algorithm>
#include <cmath>

namespace velra {

BackdropSampler::BackdropSampler(Gtk::Widget& owner) : owner_(owner) {}

BackdropSampler::~BackdropSampler() {
    watch({});
    if (texture_) g_object_unref(texture_);
}

std::vector<GtkWidget*> BackdropSampler::widgetsBehind() const {
    std::vector<std::vector<GtkWidget*>> levels;
    GtkWidget* w = const_cast<GtkWidget*>(owner_.gobj());
    for (GtkWidget* parent = gtk_widget_get_parent(w); parent; w = parent, parent = gtk_widget_get_parent(w)) {
        std::vector<GtkWidget*> level;
        for (GtkWidget* s = gtk_widget_get_first_child(parent); s && s != w; s = gtk_widget_get_next_sibling(s))
            if (gtk_widget_get_mapped(s)) level.push_back(s);
        levels.push_back(std::move(level));
    }
    std::vector<GtkWidget*> out;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) out.insert(out.end(), it->begin(), it->end());
    return out;
}

void BackdropSampler::onInvalidate(GdkPaintable*, gpointer self) {
    auto* sampler = static_cast<BackdropSampler*>(self);
    sampler->dirty_ = true;
    sampler->owner_.queue_draw();
}

void BackdropSampler::watch(const std::vector<GtkWidget*>& widgets) {
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (std::find(widgets.begin(), widgets.end(), it->first) == widgets.end()) {
            g_signal_handlers_disconnect_by_data(it->second, this);
            g_object_unref(it->second);
            it = watched_.erase(it);
            dirty_ = true;
        } else {
            ++it;
        }
    }
    for (GtkWidget* w : widgets) {
        if (watched_.count(w)) continue;
        GdkPaintable* p = gtk_widget_paintable_new(w);
        g_signal_connect(p, "invalidate-contents", G_CALLBACK(&BackdropSampler::onInvalidate), this);
        watched_[w] = p;
        dirty_ = true;
    }
}

std::vector<float> BackdropSampler::signature(const std::vector<GtkWidget*>& widgets) const {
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

bool BackdropSampler::paint(GtkSnapshot* snapshot, const graphene_rect_t& area, const std::vector<GtkWidget*>& widgets) {
    bool painted = false;
    gtk_snapshot_push_clip(snapshot, &area);
    for (GtkWidget* w : widgets) {
        graphene_matrix_t m;
        if (!gtk_widget_compute_transform(w, owner_.gobj(), &m)) continue;
        // A new paintable starts from the node GTK cached for the widget, which is already this frame's
        // when the widget was drawn before the owner; the watched ones only update after the frame.
        GdkPaintable* image = gtk_widget_paintable_new(w);
        gtk_snapshot_save(snapshot);
        gtk_snapshot_transform_matrix(snapshot, &m);
        gdk_paintable_snapshot(image, snapshot, gtk_widget_get_width(w), gtk_widget_get_height(w));
        gtk_snapshot_restore(snapshot);
        g_object_unref(image);
        painted = true;
    }
    gtk_snapshot_pop(snapshot);
    return painted;
}

GdkTexture* BackdropSampler::blurred(const BackdropBlurRecipe& recipe, const Rect& area, Rect& drawBounds) {
    const auto widgets = widgetsBehind();
    watch(widgets);
    GtkNative* native = gtk_widget_get_native(owner_.gobj());
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (widgets.empty() || !renderer || area.isEmpty()) return nullptr;

    auto sig = signature(widgets);
    if (texture_ && !dirty_ && recipe == recipe_ && area == area_ && sig == signature_) {
        drawBounds = textureBounds_;
        return texture_;
    }

    // Sample a margin around the area so the blur near its edges sees real neighbours, at a reduced
    // resolution that the blur radius makes invisible.
    // The sample stops at the window's edges: beyond them the blur repeats the edge pixels instead of
    // fading into nothing.
    const double margin = std::ceil(recipe.radius * 3);
    Rect sampleArea = area.insetBy(-margin, -margin);
    graphene_rect_t windowBounds;
    if (gtk_widget_compute_bounds(GTK_WIDGET(native), owner_.gobj(), &windowBounds)) {
        const Rect window{windowBounds.origin.x, windowBounds.origin.y, windowBounds.size.width, windowBounds.size.height};
        const Rect inside = sampleArea.intersection(window);
        if (!inside.isEmpty()) sampleArea = inside;
    }
    const double f = std::clamp(std::floor(recipe.radius / 3), 1.0, 8.0);
    const int w = std::max(1, int(std::ceil(sampleArea.width / f)));
    const int h = std::max(1, int(std::ceil(sampleArea.height / f)));

    // Scaled to fill the texture exactly: a partly covered last row would blur transparency inwards.
    const double sx = w / sampleArea.width, sy = h / sampleArea.height;
    GtkSnapshot* s = gtk_snapshot_new();
    gtk_snapshot_scale(s, float(sx), float(sy));
    const graphene_point_t shift = GRAPHENE_POINT_INIT(float(-sampleArea.x), float(-sampleArea.y));
    gtk_snapshot_translate(s, &shift);
    const graphene_rect_t clip = GRAPHENE_RECT_INIT(float(sampleArea.x), float(sampleArea.y), float(sampleArea.width),
                                                    float(sampleArea.height));
    const bool painted = paint(s, clip, widgets);
    GskRenderNode* node = gtk_snapshot_free_to_node(s);
    if (!painted || !node) {
        if (node) gsk_render_node_unref(node);
        return nullptr;
    }
    const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    GdkTexture* sample = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    if (!sample) return nullptr;

    PixelBuffer pixels;
    pixels.width = gdk_texture_get_width(sample);
    pixels.height = gdk_texture_get_height(sample);
    pixels.bytes.resize(std::size_t(pixels.width) * pixels.height * 4);
    gdk_texture_download(sample, pixels.bytes.data(), std::size_t(pixels.width) * 4);  // B, G, R, A premultiplied
    g_object_unref(sample);

    gaussianBlur(pixels, recipe.radius * (sx + sy) / 2);
    saturateBGRA(pixels, recipe.saturation);
    if (!recipe.mask.empty()) {
        applyRowMask(pixels, [&](int row) {
            const double y = sampleArea.y + (row + 0.5) / sy;
            return blurMaskStrength(recipe.mask, (y - area.y) / area.height);
        });
    }

    GBytes* bytes = g_bytes_new(pixels.bytes.data(), pixels.bytes.size());
    GdkTexture* texture = gdk_memory_texture_new(pixels.width, pixels.height, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes,
                                                 std::size_t(pixels.width) * 4);
    g_bytes_unref(bytes);
    if (texture_) g_object_unref(texture_);
    texture_ = texture;
    textureBounds_ = sampleArea;
    recipe_ = recipe;
    area_ = area;
    signature_ = std::move(sig);
    dirty_ = false;
    drawBounds = textureBounds_;
    return texture_;
}

}  // namespace velra
