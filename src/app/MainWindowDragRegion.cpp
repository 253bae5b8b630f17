/*
 * Turns a primary-button press on a fixed, top-centred area into a window drag, once the
 * coordinator reports no motion lock on that window's port.
 */
#include "app/MainWindowDragRegion.h"

#include "ui/GtkWindowPort.h"
#include "ui/VelraWindowMotionCoordinator.h"

namespace velra {

MainWindowDragView::MainWindowDragView(VelraWindowMotionCoordinator* coordinator)
    : coordinator_(coordinator ? *coordinator : VelraWindowMotionCoordinator::shared()) {
    set_size_request(176, 48);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);
    click_ = Gtk::GestureClick::create();
    click_->set_button(GDK_BUTTON_PRIMARY);
    click_->signal_pressed().connect(sigc::mem_fun(*this, &MainWindowDragView::onPressed));
    add_controller(click_);
}

void MainWindowDragView::onPressed(int, double, double) {
    // Claimed before the checks, so a press that starts no drag is still consumed here.
    click_->set_state(Gtk::EventSequenceState::CLAIMED);
    GtkWindowPort* port = windowPortFor(*this);
    if (!port || coordinator_.isMotionLocked(*port)) return;
    port->performWindowDrag(click_->get_current_event());
}

}  // namespace velra
