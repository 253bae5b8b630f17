#pragma once
// The root view of the main window.

#include <gtkmm/box.h>

namespace velra {

class ContentView : public Gtk::Box {
public:
    ContentView();
};

}  // namespace velra
