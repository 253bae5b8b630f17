/*
 * Lays out an icon and a title in a horizontal row and hands that row, with the panel surface
 * behind it, to the background bin.
 */
#include "home/FreeHomeSourceOptionRow.h"

#include <gtkmm/box.h>

#include "ui/FreeHomeStyle.h"
#include "ui/TextLabel.h"

namespace velra {

namespace {
Gtk::Box* makeRowContent(const std::string& asset, const std::string& fallbackSymbol, const std::string& title) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    row->set_margin_start(20);
    row->set_margin_end(15);
    row->append(*makeHomeIcon(asset, fallbackSymbol, 24, homeWhite(0.9)));
    auto* titleLabel = makeTextLabel(title, {16, PANGO_WEIGHT_NORMAL, homeWhite(0.9)});
    titleLabel->set_valign(Gtk::Align::CENTER);
    titleLabel->set_hexpand(true);
    row->append(*titleLabel);
    return row;
}
}  // namespace

FreeHomeSourceOptionRow::FreeHomeSourceOptionRow(const std::string& asset, const std::string& fallbackSymbol,
                                                 const std::string& title)
    : Glib::ObjectBase("FreeHomeSourceOptionRow"),
      BackgroundBin(*makeHomePanelSurface(VelraShape::roundedRectangle(30)),
                    *makeRowContent(asset, fallbackSymbol, title)) {
    // The title is found by its place, so makeRowContent must append it last. Another kind of
    // widget there would leave title_ null, and title() dereferences it.
    title_ = dynamic_cast<Gtk::Label*>(content()->get_last_child());
}

}  // namespace velra
