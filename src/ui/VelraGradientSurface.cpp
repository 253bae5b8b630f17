#include "ui/VelraGradientSurface.h"

#include <gtk/gtk.h>

#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"

namespace velra {

VelraGradientSurface::VelraGradientSurface() : Glib::ObjectBase("VelraGradientSurface") {
    set_can_target(false);
    set_hexpand(true);
    set_vexpand(true);
}

void VelraGradientSurface::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                         int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

void VelraGradientSurface::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const float w = float(get_width()), h = float(get_height());
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
    const graphene_point_t from = GRAPHENE_POINT_INIT(w / 2, 0);
    const graphene_point_t to = GRAPHENE_POINT_INIT(w / 2, h * 1.3f);
    const GskColorStop stops[3] = {
        {0, *colorFromHex("000000").gobj()}, {0.5f, *colorFromHex("2B396D").gobj()}, {1, *colorFromHex("CCCCCC").gobj()}};
    gtk_snapshot_push_clip(s, &bounds);
    gtk_snapshot_append_linear_gradient(s, &bounds, &from, &to, stops, 3);
    gtk_snapshot_push_opacity(s, 0.32);
    gtk_snapshot_push_blur(s, gskBlurRadius(26));
    gtk_snapshot_append_linear_gradient(s, &bounds, &from, &to, stops, 3);
    gtk_snapshot_pop(s);
    gtk_snapshot_pop(s);
    Gdk::RGBA veil;
    veil.set_rgba(1, 1, 1, 0.01);
    gtk_snapshot_append_color(s, veil.gobj(), &bounds);
    gtk_snapshot_pop(s);
}

}  // namespace velra
