#include "ui/FigmaPrototypeAsset.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "ui/AssetCatalog.h"

namespace velra {

FigmaPrototypeAsset::FigmaPrototypeAsset() : FigmaPrototypeAsset(assetName) {}

FigmaPrototypeAsset::FigmaPrototypeAsset(std::string name)
    : Glib::ObjectBase("FigmaPrototypeAsset"), name_(std::move(name)) {
    set_can_target(false);
}

bool FigmaPrototypeAsset::hasArtwork() const { return AssetCatalog::shared().hasAsset(name_); }

void FigmaPrototypeAsset::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                        int& natural_baseline) const {
    // Resizable: its user gives it its frame.
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

void FigmaPrototypeAsset::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double w = get_width(), h = get_height();
    if (w <= 0 || h <= 0) return;
    // Rasterised at the frame's longer side in device pixels; the artwork keeps its aspect inside.
    const int pixels = int(std::ceil(std::max(w, h) * std::max(get_scale_factor(), 1)));
    auto texture = AssetCatalog::shared().asset(name_, pixels);
    if (!texture) return;
    const double tw = texture->get_width(), th = texture->get_height();
    const double fit = std::min(w / tw, h / th);
    const double dw = tw * fit, dh = th * fit;
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float((w - dw) / 2), float((h - dh) / 2), float(dw), float(dh));
    gtk_snapshot_append_texture(snapshot->gobj(), texture->gobj(), &bounds);
}

}  // namespace velra
