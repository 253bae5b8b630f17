/*
 * Draws a named asset from the shared AssetCatalog in the middle of the widget's frame. A snapshot
 * asks the catalog for a texture made for the frame's current size; the catalog keeps results by
 * path and pixel size, so frames of one size decode the artwork once.
 */
#include "ui/AssetImage.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "ui/AssetCatalog.h"
#include "ui/RendererCache.h"

namespace velra {

AssetImage::AssetImage(std::string assetName) : AssetImage("VelraAssetImage", std::move(assetName)) {}

AssetImage::AssetImage(const char* typeName, std::string assetName)
    : Glib::ObjectBase(typeName), name_(std::move(assetName)) {
    set_can_target(false);
}

bool AssetImage::hasArtwork() const { return AssetCatalog::shared().hasAsset(name_); }

void AssetImage::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                               int& natural_baseline) const {
    // Resizable: its user gives it its frame.
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

void AssetImage::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double w = get_width(), h = get_height();
    if (w <= 0 || h <= 0) return;
    // Rasterised at the frame's longer side in device pixels; the artwork keeps its aspect inside.
    const int pixels = int(std::ceil(std::max(w, h) * std::max(get_scale_factor(), 1)));
    auto texture = AssetCatalog::shared().asset(name_, pixels);
    if (!texture) return;
    const double tw = texture->get_width(), th = texture->get_height();
    // The smaller ratio keeps the whole picture inside the frame: a 100 × 50 texture in a 40 × 40
    // frame gives min(0.4, 0.8) = 0.4 and is drawn 40 × 20, with 10 left above and below.
    const double fit = std::min(w / tw, h / th);
    const double dw = tw * fit, dh = th * fit;
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float((w - dw) / 2), float((h - dh) / 2), float(dw), float(dh));
    appendTexture(GTK_WIDGET(gobj()), snapshot->gobj(), texture->gobj(), bounds);
}

}  // namespace velra
