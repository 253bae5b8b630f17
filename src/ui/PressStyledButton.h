#pragma once
// What every button style of the kit does to its button: the theme's look goes (the styled label is
// all that is drawn), the button is marked as press-styled so the window's cursor arbitration
// leaves its cursor to the regions over it, and its pressed state is handed to the style. A button
// is pressed while GTK marks it active: the pointer held down on it, or Space held while focused.
//
//   adoptPressStyle(button, [bin](bool pressed) { ... animate the label ... });

#include <gtkmm/button.h>

#include <functional>
#include <string>

namespace velra {

void adoptPressStyle(Gtk::Button& button, std::function<void(bool pressed)> onPressedChanged);

// The mark alone. To the cursor arbitration such a button is not a native control: it gets the
// arrow only when no region of higher priority covers it.
void markPressStyled(Gtk::Button& button);
bool isPressStyled(GtkWidget* widget);

bool isButtonPressed(const Gtk::Button& button);

// What screen readers call the button from now on: the text its label shows, kept current as it
// changes; else its tooltip; else its picture name. GTK names a button by its own label only, and
// the kit's buttons draw their text in a child: without this a screen reader reads the type name.
// Every style of the kit does this.
void followShownTextAsName(Gtk::Button& button);
// The name of a button that shows only a picture (an icon, a toggle, a badge).
void setPictureName(Gtk::Button& button, std::string name);
std::string accessibleNameOf(const Gtk::Button& button);
// Whether screen readers hear the control (a segment, a tool of a set) as the chosen one.
void setAccessibleSelected(Gtk::Widget& control, bool selected);

}  // namespace velra
