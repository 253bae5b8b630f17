/*
 * Paints a fixed three-stop black gradient over the widget's area and works out how high that area
 * should be, asking for no room of its own.
 */
#include "home/FreeHomeGrowthShade.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace velra {

FreeHomeGrowthShade::FreeHomeGrowthShade() : Glib::ObjectBase("FreeHomeGrowthShade") {
    set_can_target(false);
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

double FreeHomeGrowthShade::height(double paneHeight, double topBlockHeight) {
    // A pane of 510 over a block of 500 gives 10, a pane of 600 gives the cap of 22, and a pane
    // shorter than its block gives 0.
    return std::min(std::max(paneHeight - topBlockHeight, 0.0), maximumHeight);
}

void FreeHomeGrowthShade::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                        int& naturalBaseline) const {
    // Zero in both directions, so the shade never forces its parent to grow.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void FreeHomeGrowthShade::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const float w = float(get_width()), h = float(get_height());
    if (w <= 0 || h <= 0) return;
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
    const graphene_point_t from = GRAPHENE_POINT_INIT(0, 0), to = GRAPHENE_POINT_INIT(0, h);
    const GskColorStop stops[3] = {{0, {0, 0, 0, 0}}, {0.52f, {0, 0, 0, 0.3f}}, {1, {0, 0, 0, 0.78f}}};
    gtk_snapshot_append_linear_gradient(snapshot->gobj(), &bounds, &from, &to, stops, 3);
}

}  // namespace velra
