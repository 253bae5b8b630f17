#pragma once
// A widget's natural width at any height, for rows laid out by hand.

#include <gtkmm/widget.h>

namespace velra {

inline double naturalWidth(Gtk::Widget& w) {
    int minimum = 0, natural = 0, b1 = -1, b2 = -1;
    w.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
    return natural;
}

}  // namespace velra
