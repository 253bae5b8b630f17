#pragma once
// What every button style of the kit does to its button: the theme's look goes (the styled label is
// all that is drawn), the button is marked as press-styled so the window's cursor arbitration
// leaves its cursor to the regions over it, and its pressed state is handed to the style. A button
// is pressed while GTK marks it active: the pointer held down on it, or Space held while focused.
//
//   adoptPressStyle(button, [bin](bool pressed) { ... animate the label ... });

#include <gtkmm/button.h>

#include <functional>

namespace velra {

void adoptPressStyle(Gtk::Button& button, std::function<void(bool pressed)> onPressedChanged);

// The mark alone. To the cursor arbitration such a button is not a native control: it gets the
// arrow only when no region of higher priority covers it.
void markPressStyled(Gtk::Button& button);
bool isPressStyled(GtkWidget* widget);

bool isButtonPressed(const Gtk::Button& button);

}  // namespace velra
