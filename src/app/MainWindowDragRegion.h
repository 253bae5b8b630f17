#pragma once
// The drag area at the top of the main window (176 x 48 points at the top centre): a press drags
// the window unless a motion lease holds it, and the press never goes on to what lies beneath.

#include <gtkmm/gestureclick.h>
#include <gtkmm/widget.h>

namespace velra {

class VelraWindowMotionCoordinator;

class MainWindowDragView : public Gtk::Widget {
public:
    explicit MainWindowDragView(VelraWindowMotionCoordinator* coordinator = nullptr);

private:
    void onPressed(int nPress, double x, double y);
    VelraWindowMotionCoordinator& coordinator_;
    Glib::RefPtr<Gtk::GestureClick> click_;
};

using MainWindowDragRegion = MainWindowDragView;

}  // namespace velra
