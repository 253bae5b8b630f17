/*
 * Leaves the drawing to AssetImage while the artwork is there; otherwise the mark's cells divide
 * the whole widget, whatever its proportions.
 */
#include "ui/FigmaPrototypeAsset.h"

#include <gtk/gtk.h>

#include "ui/RendererCache.h"
#include "ui/FigmaMark.h"

namespace velra {

void FigmaPrototypeAsset::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (hasArtwork()) {
        AssetImage::snapshot_vfunc(snapshot);
        return;
    }
    const int w = get_width(), h = get_height();
    // An empty widget would give the mark cells without area.
    if (w <= 0 || h <= 0) return;
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    FigmaMark::draw(cr, {double(w), double(h)});
    cairo_destroy(cr);
}

}  // namespace velra
