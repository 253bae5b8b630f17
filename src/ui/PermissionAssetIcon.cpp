/*
 * Draws a named asset, or a fallback symbol when the asset yields no texture, as a square icon in
 * a single colour. Drawing fetches the texture at device pixels, fits it into the square and
 * passes it to appendTintedTexture. The colour is the one set by setForeground, else the widget's
 * CSS colour, looked up at each draw.
 */
#include "ui/PermissionAssetIcon.h"

#include <gtk/gtk.h>

#include <cmath>

#include "ui/AssetCatalog.h"

namespace velra {

// Tries the names in the same order as drawing does, but only asks the catalog whether they exist.
PermissionAssetIcon::Source PermissionAssetIcon::resolve(const std::string& name, const std::string& fallback) {
    auto& catalog = AssetCatalog::shared();
    if (catalog.hasAsset(name)) return Source::Asset;
    if (catalog.hasSymbol(fallback)) return Source::Symbol;
    return Source::Nothing;
}

PermissionAssetIcon::PermissionAssetIcon(std::string name, std::string fallbackSystemName, double size)
    : Glib::ObjectBase("PermissionAssetIcon"),
      name_(std::move(name)),
      fallbackSystemName_(std::move(fallbackSystemName)),
      size_(size) {
    // The pointer goes through the icon to what lies behind it.
    set_can_target(false);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
}

void PermissionAssetIcon::setForeground(const Gdk::RGBA& colour) {
    foreground_ = colour;
    queue_draw();
}

void PermissionAssetIcon::clearForeground() {
    foreground_.reset();
    queue_draw();
}

void PermissionAssetIcon::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                        int& natural_baseline) const {
    minimum = natural = int(std::ceil(size_));
    minimum_baseline = natural_baseline = -1;
}

void appendTintedTexture(GtkSnapshot* s, GdkTexture* texture, const graphene_rect_t& bounds, const GdkRGBA& colour) {
    // Template rendering: colour channels come from the tint alone, alpha is the artwork's alpha times the tint's.
    const float m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, colour.alpha};
    graphene_matrix_t matrix;
    graphene_matrix_init_from_float(&matrix, m);
    graphene_vec4_t offset;
    graphene_vec4_init(&offset, colour.red, colour.green, colour.blue, 0);
    // Each pixel becomes the matrix times its colour, plus the offset. Only the alpha entry is
    // set, so an artwork alpha of 0.8 under a tint alpha of 0.5 gives 0.4.
    gtk_snapshot_push_color_matrix(s, &matrix, &offset);
    gtk_snapshot_append_texture(s, texture, &bounds);
    gtk_snapshot_pop(s);
}

void PermissionAssetIcon::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // A size of 24 at scale factor 2 asks for 48 pixels, which keeps the icon sharp.
    const int pixels = int(std::ceil(size_ * std::max(get_scale_factor(), 1)));
    auto& catalog = AssetCatalog::shared();
    Glib::RefPtr<Gdk::Texture> texture = catalog.asset(name_, pixels);
    if (!texture) texture = catalog.symbol(fallbackSystemName_, pixels);
    // With neither texture nothing is drawn, but the icon keeps its space.
    if (!texture) return;
    GdkRGBA colour;
    if (foreground_) colour = *foreground_->gobj();
    else gtk_style_context_get_color(gtk_widget_get_style_context(gobj()), &colour);
    // Fit the artwork's aspect inside the square frame, centred.
    const double w = texture->get_width(), h = texture->get_height();
    // The longer side becomes size_: at size 24 a texture of 48 by 32 is drawn 24 by 16, 4 points
    // from the top.
    const double fit = size_ / std::max(w, h);
    const double dw = w * fit, dh = h * fit;
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float((get_width() - dw) / 2), float((get_height() - dh) / 2), float(dw), float(dh));
    appendTintedTexture(snapshot->gobj(), texture->gobj(), bounds, colour);
}

}  // namespace velra
