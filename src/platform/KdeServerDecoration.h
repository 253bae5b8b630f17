// Borderless windows on KWin: GTK asks KDE's compositor for a title bar that Velra's windows never
// want.
#pragma once

#include <gtkmm/window.h>

namespace velra {

// GTK 4.8 asks a compositor that speaks KDE's server-decoration protocol to draw a title bar around
// every window GTK does not decorate itself, undecorated ones included, and KWin does. This asks
// KWin for none on `window`'s surface, for as long as the window is realized. Nothing on X11 or on
// another compositor. Call once the window is mapped.
void askCompositorForNoDecoration(Gtk::Window& window);

}  // namespace velra
