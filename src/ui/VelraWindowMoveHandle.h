#pragma once
// A handle that moves its window: a press drags the window (through the window manager when it
// offers that), a double click runs the borderless window's top handle action or, without one,
// zooms the window. Over it the pointer shows the open hand.

#include <gtkmm/gestureclick.h>

#include "ui/MacCursorRegionView.h"

namespace velra {

class VelraWindowMoveHandle : public CursorRegionWidget {
public:
    VelraWindowMoveHandle();

private:
    void onPressed(int nPress, double x, double y);
    Glib::RefPtr<Gtk::GestureClick> click_;
};

}  // namespace velra
