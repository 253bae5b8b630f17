#pragma once
// What the window draws behind a widget, for backdrop blurs inside the window.
//
// GTK 4 has no backdrop filter, so the sampler re-paints what lies beneath its owner: every mapped
// widget that the owner's ancestors draw before the branch holding the owner (earlier siblings,
// level by level from the window down), from the render nodes GTK cached for them in this frame.
// Cached nodes make the sample cheap and free of recursion: nothing is snapshotted twice. What
// ancestors draw themselves under their children (CSS backgrounds) is not part of the sample; the
// blurs lay their tint over it.
//
// When a sampled widget redraws, the owner is asked to redraw too (a frame later).

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <map>
#include <vector>

namespace velra {

class BackdropSampler {
public:
    explicit BackdropSampler(Gtk::Widget& owner);
    ~BackdropSampler();
    BackdropSampler(const BackdropSampler&) = delete;
    BackdropSampler& operator=(const BackdropSampler&) = delete;

    // Paints the backdrop in the owner's coordinates. Returns false when there is nothing behind the
    // owner to sample (not in a window yet), in which case nothing is painted.
    bool paint(GtkSnapshot* snapshot, const graphene_rect_t& area);

    // The backdrop as one render node (in the owner's coordinates), or nullptr. The caller owns it.
    GskRenderNode* capture(const graphene_rect_t& area);

    // The widgets the sample is made of, in drawing order.
    std::vector<GtkWidget*> widgetsBehind() const;

private:
    void watch(const std::vector<GtkWidget*>& widgets);
    static void onInvalidate(GdkPaintable*, gpointer self);

    Gtk::Widget& owner_;
    std::map<GtkWidget*, GdkPaintable*> watched_;
};

}  // namespace velra
