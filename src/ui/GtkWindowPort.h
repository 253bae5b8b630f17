#pragma once
// The shell's view of a real toplevel: frames through Xlib (GTK 4 cannot place windows), the
// pointer and stacking from the X server, cursors on the toplevel, and window drags — through the
// window manager when one offers them, else by moving the window ourselves while the pointer drags.
//
// Every Gtk::Window gets at most one port, made on first use (BorderlessKeyWindow brings its own).

#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/window.h>

#include <functional>
#include <optional>

#include "platform/X11Window.h"
#include "ui/ResizeEdges.h"
#include "ui/ShellWindow.h"
#include "ui/WindowShadow.h"

namespace velra {

class GtkWindowPort : public ShellWindow {
public:
    // The port of the window, made on first use and kept as long as the window.
    static GtkWindowPort& forWindow(Gtk::Window& window);
    static GtkWindowPort* existing(const Gtk::Window& window);

    explicit GtkWindowPort(Gtk::Window& window);
    ~GtkWindowPort() override;

    Gtk::Window& gtkWindow() const { return window_; }
    // The toplevel's frame as last asked for or reported by the X server (the shadow's margin included).
    x11::FrameTracker& toplevelFrame() { return tracker_; }

    // The frame of the window's content: without the margin a window keeps around it for its shadow.
    Rect frame() const override;
    void setFrame(const Rect& frame) override;
    // Moves the content's top-left corner to a screen point, keeping the size.
    void moveFrameOrigin(Point origin);
    // Held only for a window that can show its content smaller than the toplevel: it sets
    // `heldFrameChanged`, called whenever the shown frame or the hold changes.
    bool holdFrameWithin(const Rect& outer) override;
    void releaseHeldFrame() override;
    // The toplevel's size to show while a frame is held (the shadow's margin included).
    std::optional<Size> heldToplevelSize() const;
    std::function<void()> heldFrameChanged;
    // The margin between the toplevel's edges and its content (the window's CSS padding).
    const EdgeInsets& contentInsets() const { return insets_; }
    void setContentInsets(const EdgeInsets& insets) { insets_ = insets; }
    double backingScaleFactor() const override;
    std::optional<Rect> screenVisibleFrame() const override;
    std::unique_ptr<DisplayLinkDriver> makeDisplayLink() override;

    bool isVisible() const override;
    bool isApplicationActive() const override;
    bool hasAttachedSheet() const override;
    std::optional<Point> pointerScreenLocation() const override;
    bool isFrontmostAt(Point screenPoint) const override;
    std::optional<Cursor> resizeCursor(Point windowPoint) const override;
    std::optional<Cursor> controlCursorAt(Point windowPoint) const override;
    void setCursor(const Cursor& cursor) override;
    std::optional<Cursor> currentCursor() const override { return current_; }

    // Edge resizing; windows are not resizable unless they say so.
    const ResizeLimits& resizeLimits() const { return limits_; }
    void setResizeLimits(const ResizeLimits& limits) { limits_ = limits; }

    // Window coordinates of an event (the toplevel's surface may be offset from its widget).
    Point windowPointOf(const Glib::RefPtr<const Gdk::Event>& event) const;

    // A drag of the whole window that follows the pointer from a button press. Does nothing on a
    // window that is not movable (a motion lease holds it).
    // `onceMoved`: the desktop takes the pointer only once it has moved past the drag threshold, also
    // on X11 (a press on the background of controls that claim their press only at release).
    void performWindowDrag(const Glib::RefPtr<const Gdk::Event>& press, bool onceMoved = false);
    // Resizes from an edge or corner while the pointer drags.
    void performWindowResize(ResizeEdge edge, const Glib::RefPtr<const Gdk::Event>& press);
    // Toggles between the window's standard and its zoomed (maximised) size.
    void performZoom();
    bool isTrackingDrag() const { return drag_.has_value(); }
    // The toolkit window was destroyed (closed); the port answers as for a window that is not there.
    bool isGone() const { return gone_; }

private:
    struct ManualDrag {
        std::optional<ResizeEdge> edge;  // none: a move
        Point pointerStart;              // root coordinates
        Rect frameStart;
    };
    // On Wayland the compositor moves and resizes windows, and takes the pointer from the moment it
    // starts: it starts once the pointer has moved past the drag threshold, so a click on a
    // background that moves the window stays a click.
    struct PendingCompositorDrag {
        std::optional<ResizeEdge> edge;  // none: a move
        Glib::RefPtr<Gdk::Device> device;
        int button = 1;
        double x = 0, y = 0;  // the press, in surface coordinates
    };
    bool onDragEvent(const Glib::RefPtr<const Gdk::Event>& event);
    void beginManualDrag(std::optional<ResizeEdge> edge);
    bool defersCompositorDrag(std::optional<ResizeEdge> edge, const Glib::RefPtr<const Gdk::Event>& press,
                              bool onceMoved = false);
    bool continuePendingCompositorDrag(const Glib::RefPtr<const Gdk::Event>& event);

    Gtk::Window& window_;
    mutable x11::FrameTracker tracker_;  // asks the server only when nothing is known
    bool gone_ = false;
    std::optional<Cursor> current_;
    ResizeLimits limits_;
    EdgeInsets insets_;
    std::optional<ManualDrag> drag_;
    std::optional<PendingCompositorDrag> pendingDrag_;
    Glib::RefPtr<Gtk::EventControllerLegacy> dragEvents_;
    void setToplevelFrame(const Rect& frame);
    void onSizeReported();
    void endHold();

    sigc::connection destroyed_, sizeReported_;
    StepHandle heldTimeout_;
    // The content's frame shown inside a toplevel held at `outer`; releasing: the toplevel is on its
    // way to the frame shown, which stays shown until the server reports it.
    struct Held {
        Rect shown, outer;
        bool releasing = false;
    };
    std::optional<Held> held_;
};

// The shell window a widget is in: the port of its toplevel, none while it is in no window.
ShellWindow* shellWindowFor(const Gtk::Widget& widget);
GtkWindowPort* windowPortFor(const Gtk::Widget& widget);

}  // namespace velra
