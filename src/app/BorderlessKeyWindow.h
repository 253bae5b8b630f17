#pragma once
// The borderless window of the main window and the viewer window: no title bar, rounded
// corners with a hairline border, dark appearance.

#include <gtkmm/window.h>

#include <functional>

namespace velra {

class BorderlessKeyWindow : public Gtk::Window {
public:
    BorderlessKeyWindow(int width, int height, double cornerRadius = 25);

    double cornerRadius() const { return cornerRadius_; }
    // Centres the window on its monitor once it is on screen.
    void centerOnScreen();
    // Raises the window and gives it the keyboard focus.
    void makeKeyAndOrderFront();

protected:
    void on_realize() override;
    void on_map() override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void updateShape();
    double cornerRadius_;
    bool centerPending_ = false;
    int shapedWidth_ = 0, shapedHeight_ = 0;
};

}  // namespace velra
