#pragma once
// GTK shows a tooltip as a popup of its own, above everything in its window, an open menu
// included. A menu or panel registered here holds the tooltips of its window while it is shown:
// only the controls inside it (or inside another shown menu) keep theirs, and a tooltip already
// shown elsewhere goes at once.

#include <gtkmm/widget.h>

namespace velra {

// From now on, while `menu` is mapped.
void holdTooltipsOutside(Gtk::Widget& menu);
// Whether `widget`'s tooltip is held by an open menu now (tests).
bool isTooltipHeld(Gtk::Widget& widget);

}  // namespace velra
