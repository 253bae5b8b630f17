#pragma once
// What the home's views share of their look: the panel surface (a vertical gradient from white at
// 0.06 to 0.22, outlined in white at 0.08) and small icons, an asset or else a symbol at 0.72 of
// the icon's frame.

#include <gtkmm/box.h>

#include <string>

#include "ui/ColorFromHex.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/ShapeSurface.h"

namespace velra {

inline Gdk::RGBA homeWhite(double opacity) { return withOpacity(colorFromHex("FFFFFF"), opacity); }

inline ShapeSurface* makeHomePanelSurface(VelraShape shape) {
    return Gtk::make_managed<ShapeSurface>(std::move(shape),
                                           ShapeFill::verticalGradient(homeWhite(0.06), homeWhite(0.22)),
                                           ShapeStroke{homeWhite(0.08), 1});
}

// The icon `asset` (else the symbol `fallbackSymbol` at 0.72 of the frame) centred in a square
// frame of `frame` points, tinted `colour`.
inline Gtk::Widget* makeHomeIcon(const std::string& asset, const std::string& fallbackSymbol, double frame,
                                 const Gdk::RGBA& colour) {
    const bool hasAsset = PermissionAssetIcon::resolve(asset, fallbackSymbol) == PermissionAssetIcon::Source::Asset;
    auto* icon = Gtk::make_managed<PermissionAssetIcon>(asset, fallbackSymbol, hasAsset ? frame : frame * 0.72);
    icon->setForeground(colour);
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->set_size_request(int(frame), int(frame));
    box->set_hexpand(false);
    icon->set_hexpand(false);
    box->append(*icon);
    box->set_valign(Gtk::Align::CENTER);
    box->set_can_target(false);
    return box;
}

}  // namespace velra
