#pragma once
// The borderless window of the main window and the viewer window: no title bar, rounded corners
// with a hairline border, dark appearance. It routes pointer events to the cursor coordinator, shows
// resize cursors at its edges when it is resizable, turns a double click on its top handle zone
// into an action, and can be dragged by its background.

#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/window.h>

#include <functional>
#include <optional>

#include "ui/GtkWindowPort.h"

namespace velra {

// A quit the user asked for, from any window: the application's own "quit" action, which first
// sees to screenshots held only in memory; a plain quit where it has none.
void quitApplication();

class BorderlessKeyWindow : public Gtk::Window {
public:
    BorderlessKeyWindow(int width, int height, double cornerRadius = 25);
    ~BorderlessKeyWindow() override;

    // Called for a double click in the 96 x 28 point zone at the top centre; the click then goes
    // nowhere else. Unset on the main window.
    std::function<void()> onTopHandleDoubleClick;

    // The window's edge cursor at a point in window coordinates; none off the edges or when the
    // window is not resizable.
    std::optional<Cursor> resizeCursor(Point windowPoint) const { return port_.resizeCursor(windowPoint); }
    // Edge resizing with limits (the main window is not resizable).
    void setResizeLimits(const ResizeLimits& limits) { port_.setResizeLimits(limits); }

    GtkWindowPort& port() { return port_; }
    const GtkWindowPort& port() const { return port_; }

    double cornerRadius() const { return cornerRadius_; }
    // The window casts a shadow where a compositor can show one (it comes and goes with the
    // compositor); its content keeps its place on screen either way.
    void setCastsShadow(bool casts);
    // An animated resize that keeps the top-left corner shows each step inside one toplevel of the
    // larger frame, cut to the step by the shapes, so the window system does not resize (and the
    // server copy and repaint) the window on every frame. Off unless asked for.
    void setShowsAnimatedFramesInside(bool shows);
    bool castsShadow() const { return castsShadow_; }
    // Centres the window on its monitor once it is on screen.
    void centerOnScreen();
    // Raises the window and gives it the keyboard focus.
    void makeKeyAndOrderFront();

    // The event routing, reachable for tests that feed events by hand.
    bool routeEvent(const Glib::RefPtr<const Gdk::Event>& event);

protected:
    void on_realize() override;
    void on_map() override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    // Counts presses of one button close together in time and place, as a double click does.
    struct ClickCounter {
        int press(const Glib::RefPtr<const Gdk::Event>& event, Point at);
        guint button = 0;
        guint32 time = 0;
        Point where;
        int count = 0;
    };

    void updateShape();
    // A widget size of the window cut to the frame held by its port, none when none is held.
    std::optional<std::pair<int, int>> heldSizeOf(int width, int height);
    void updateShadow();
    void onBackgroundPressed(int nPress, double x, double y);

    GtkWindowPort port_;
    double cornerRadius_;
    bool castsShadow_ = false;
    bool compositing_ = false;  // as last read from the X server
    sigc::connection compositingChanged_;
    EdgeInsets frameExtents_;
    bool centerPending_ = false;
    int shapedWidth_ = 0, shapedHeight_ = 0;  // the toplevel's size when it was last shaped
    // The X window's shapes as last set, each sent only when it changes: a shape costs the server
    // a pass over the window and the window manager a reshape of its frame. None: not yet set.
    struct Bounding {
        bool rounded = false;  // else cleared
        Size size;
        double radius = 0;
        bool operator==(const Bounding&) const = default;
    };
    std::optional<Bounding> bounding_;
    std::optional<std::optional<Rect>> input_;  // the inner none: all of the window takes input
    sigc::connection sizeReported_;
    sigc::connection surfaceLayout_;
    std::optional<Point> lastMotion_;
    ClickCounter clicks_;
    Glib::RefPtr<Gtk::EventControllerLegacy> events_;
    Glib::RefPtr<Gtk::GestureClick> backgroundDrag_;
};

}  // namespace velra
