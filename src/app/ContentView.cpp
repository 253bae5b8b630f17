#include "app/ContentView.h"

namespace velra {

ContentView::ContentView() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    add_css_class("velra-content");
    set_hexpand(true);
    set_vexpand(true);
}

}  // namespace velra
