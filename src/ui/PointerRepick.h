#pragma once
// GTK hands a press to the widget it picked under the pointer at the pointer's last motion. A control
// that becomes targetable under a pointer at rest (a toast's Undo appearing where the pointer waits,
// arrows that answer again once their animation ends) is not picked until the pointer moves, and
// the first click goes to what was there before. These ask GDK for a motion at the pointer's place
// on the next frame, which picks again; nothing moves and nothing else is sent.

#include <gtkmm/widget.h>

namespace velra {

// A new pick under the pointer in `widget`'s window on its next frame, and on each frame for the
// next 0.7 s while `widget` is shown (what now takes clicks may still be moving into place).
void repickPointer(Gtk::Widget& widget);
// set_can_target, then a new pick when the value changed.
void setCanTargetRepicking(Gtk::Widget& widget, bool canTarget);

}  // namespace velra
