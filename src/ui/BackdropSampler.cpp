#include "ui/BackdropSampler.h"

#include <algorithm>

namespace velra {

BackdropSampler::BackdropSampler(Gtk::Widget& owner) : owner_(owner) {}

BackdropSampler::~BackdropSampler() { watch({}); }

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
    static_cast<BackdropSampler*>(self)->owner_.queue_draw();
}

void BackdropSampler::watch(const std::vector<GtkWidget*>& widgets) {
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (std::find(widgets.begin(), widgets.end(), it->first) == widgets.end()) {
            g_signal_handlers_disconnect_by_data(it->second, this);
            g_object_unref(it->second);
            it = watched_.erase(it);
        } else {
            ++it;
        }
    }
    for (GtkWidget* w : widgets) {
        if (watched_.count(w)) continue;
        GdkPaintable* p = gtk_widget_paintable_new(w);
        g_signal_connect(p, "invalidate-contents", G_CALLBACK(&BackdropSampler::onInvalidate), this);
        watched_[w] = p;
    }
}

bool BackdropSampler::paint(GtkSnapshot* snapshot, const graphene_rect_t& area) {
    const auto widgets = widgetsBehind();
    watch(widgets);
    if (widgets.empty()) return false;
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
    }
    gtk_snapshot_pop(snapshot);
    return true;
}

GskRenderNode* BackdropSampler::capture(const graphene_rect_t& area) {
    GtkSnapshot* s = gtk_snapshot_new();
    const bool painted = paint(s, area);
    GskRenderNode* node = gtk_snapshot_free_to_node(s);
    if (!painted && node) {
        gsk_render_node_unref(node);
        return nullptr;
    }
    return node;
}

}  // namespace velra
