#include "home/FreeHomeWebsiteOptionRow.h"

#include <gtkmm/box.h>
#include <gtkmm/gestureclick.h>

#include "home/FreeHomeLinkField.h"
#include "home/FreeHomeStyle.h"

namespace velra {

FreeHomeWebsiteOptionRow::FreeHomeWebsiteOptionRow(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeWebsiteOptionRow"),
      BackgroundBin(*makeHomePanelSurface(VelraShape::roundedRectangle(30)),
                    *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12)) {
    auto* row = static_cast<Gtk::Box*>(content());
    row->set_margin_start(20);
    row->set_margin_end(15);
    field_ = makeHomeLinkField(home, home.websiteURLText, FreeHomeView::HomeInputField::websiteURL,
                               {placeholder, homeWhite(0.9), homeWhite(0.9)}, bindings_);
    row->append(*field_);

    // The whole row is the hit area: a click on its empty part focuses the field too.
    auto click = Gtk::GestureClick::create();
    click->signal_released().connect(
        [&home](int, double, double) { home.focusedInput = FreeHomeView::HomeInputField::websiteURL; });
    add_controller(click);
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

}  // namespace velra
