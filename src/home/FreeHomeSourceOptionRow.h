#pragma once
// The face of the file button: its icon and title on the home's panel surface, a continuous rounded
// rectangle of radius 30, filling the button. The button around it is the input panel's.

#include <gtkmm/label.h>

#include <string>

#include "ui/BackgroundBin.h"

namespace velra {

class FreeHomeSourceOptionRow : public BackgroundBin {
public:
    FreeHomeSourceOptionRow(const std::string& asset, const std::string& fallbackSymbol, const std::string& title);

    Gtk::Label& title() { return *title_; }

private:
    Gtk::Label* title_ = nullptr;
};

}  // namespace velra
