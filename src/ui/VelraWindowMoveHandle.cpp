/*
 * Turns primary button presses on an expanding area into window moves or a double click action,
 * both going through the window's port.
 */
#include "ui/VelraWindowMoveHandle.h"

#include "ui/BorderlessKeyWindow.h"
#include "ui/GtkWindowPort.h"

namespace velra {

VelraWindowMoveHandle::VelraWindowMoveHandle() : CursorRegionWidget(Cursor::openHand(), 200) {
    set_hexpand(true);
    set_vexpand(true);
    click_ = Gtk::GestureClick::create();
    click_->set_button(GDK_BUTTON_PRIMARY);
    click_->signal_pressed().connect(sigc::mem_fun(*this, &VelraWindowMoveHandle::onPressed));
    add_controller(click_);
}

void VelraWindowMoveHandle::onPressed(int nPress, double, double) {
    GtkWindowPort* port = windowPortFor(*this);
    if (!port) return;
    // Claiming the sequence keeps other gestures from also acting on this press. It comes after
    // the port check, so a press without a port is left to them.
    click_->set_state(Gtk::EventSequenceState::CLAIMED);
    // A double click arrives as press 1 and then press 2, so the drag request below has already
    // been made once by the time this branch runs.
    if (nPress == 2) {
        auto* borderless = dynamic_cast<BorderlessKeyWindow*>(&port->gtkWindow());
        if (borderless && borderless->onTopHandleDoubleClick) borderless->onTopHandleDoubleClick();
        else port->performZoom();
        return;
    }
    port->performWindowDrag(click_->get_current_event());
}

}  // namespace velra
