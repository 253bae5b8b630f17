#pragma once
// Xlib on a GTK toplevel: GTK 4 cannot place windows, shape them or read their frames.

#include <gtkmm/window.h>

#include <cstdint>
#include <optional>

#include "core/Geometry.h"

typedef struct _XDisplay Display;

namespace velra::x11 {

// The toplevel's X window, or 0 before it is realized (or on another back end).
unsigned long xidOf(Gtk::Window& window);
Display* displayOf(Gtk::Window& window);

// Whether a compositing manager runs on the window's display now (alpha and shadows work). GDK
// answers what it found when it opened the display and never learns of a compositor that starts
// or stops later; this asks the X server.
bool isCompositing(Gtk::Window& window);
bool isCompositing(const Glib::RefPtr<Gdk::Display>& display);
// Calls `changed` on the main loop whenever a compositing manager takes or leaves the display's
// screen (it may be called when nothing changed).
sigc::connection onCompositingChanged(const Glib::RefPtr<Gdk::Display>& display, const sigc::slot<void()>& changed);

// Integer scale of the window's surface (at least 1).
double scaleOf(Gtk::Window& window);

// Frame of the window in points, in root coordinates.
std::optional<Rect> frameOf(Gtk::Window& window);
// Follows a toplevel's frame from the X server's own reports (ConfigureNotify, ReparentNotify) and
// from the frames asked of it, so the frame is known without a round trip: each one waits until
// the server has done everything queued before it, a whole drawn frame included. Reports older
// than the last request or answer (by their serial) tell nothing new and are passed over.
class FrameTracker {
public:
    explicit FrameTracker(Gtk::Window& window);
    ~FrameTracker();
    FrameTracker(const FrameTracker&) = delete;
    FrameTracker& operator=(const FrameTracker&) = delete;

    // The frame the server has or will have once it has done what was asked of it (points, root
    // coordinates); asked of the server only when that is not known. None before the window is realized.
    std::optional<Rect> frame();
    // The size the server last reported for the toplevel (points); asked when none was reported.
    std::optional<Size> reportedSize();
    // Call before asking the server for a frame: until it reports that frame (or a window manager
    // has had a moment to answer with another), it is the frame.
    void expect(const Rect& frame);
    void expectOrigin(Point origin);
    // Emitted when the server reports a new size for the toplevel.
    sigc::signal<void()> sizeReported;

private:
    static int onEvent(void* display, void* xevent, void* self);
    void follow();
    void forget();
    void ask();

    Gtk::Window& window_;
    GdkDisplay* display_ = nullptr;  // held while followed
    unsigned long xid_ = 0;
    unsigned long handler_ = 0;
    bool parentIsRoot_ = true;
    // In device pixels: the window's place inside its parent, and the parent's on the root.
    std::optional<Point> inParent_;
    std::optional<Point> parentOrigin_;
    std::optional<Rect> known_;
    std::optional<Size> reported_;
    unsigned long since_ = 0;  // reports with a lower serial predate what is known
    std::optional<Rect> pending_;  // asked for and not yet reported
    unsigned long requestSerial_ = 0;
    std::int64_t pendingSince_ = 0;  // monotonic, microseconds
    sigc::connection realized_, unrealized_;
};

// Moves (and, when the size differs, resizes) the window; points in root coordinates.
void setFrame(Gtk::Window& window, const Rect& frame);
void moveTo(Gtk::Window& window, Point origin);

// Geometry of the monitor that shows most of the window, else the primary/first monitor.
std::optional<Rect> monitorFrameFor(Gtk::Window& window);
// The work area (without panels) of that monitor, from _NET_WORKAREA when a window manager sets it.
std::optional<Rect> visibleFrameFor(Gtk::Window& window);

// Clips the window to a rounded rectangle with the X Shape extension (for servers without a
// compositor, where transparent corners would show black). radius in points.
void applyRoundedShape(Gtk::Window& window, double radius);
// The same for a toplevel whose size (in points) is known.
void applyRoundedShape(Gtk::Window& window, double radius, Size size);
void clearShape(Gtk::Window& window);
// Lets only `rect` (points, in the toplevel's coordinates) take pointer input; none: all of it.
void setInputShape(Gtk::Window& window, const std::optional<Rect>& rect);
// Tells the window manager how far the toplevel reaches beyond the window it shows (a shadow drawn
// by the window itself), in points; all zero removes the hint.
void setFrameExtents(Gtk::Window& window, double left, double right, double top, double bottom);

// Raises the window and gives it the input focus.
void raiseAndFocus(Gtk::Window& window);

// The pointer's location in root coordinates (points), none when it is on another screen.
std::optional<Point> pointerLocation(Gtk::Window& window);
// Whether the window (or the window manager's frame around it) is the topmost window at a point in
// root coordinates; shaped-away corners do not count.
bool isTopmostAt(Gtk::Window& window, Point rootPoint);
// Whether a window manager runs that moves and resizes windows for us (_NET_WM_MOVERESIZE).
bool windowManagerMovesWindows(Gtk::Window& window);
// Whether an X11 window manager runs that keeps windows above others (_NET_WM_STATE_ABOVE).
bool windowManagerKeepsAbove(Gtk::Window& window);
// The window the window manager names active (_NET_ACTIVE_WINDOW); 0 when none is named or off X11.
// It stays while the manager holds the keyboard for its window switcher.
unsigned long managerActiveWindow(Gtk::Window& window);
// Whether the window manager leaves the room a window keeps for its own shadow out of the window
// (_GTK_FRAME_EXTENTS); true on other back ends.
bool windowManagerHonoursFrameExtents(Gtk::Window& window);
// The work area of a monitor (without panels), from _NET_WORKAREA when a window manager sets it.
Rect visibleFrameOfMonitor(const Glib::RefPtr<Gdk::Monitor>& monitor);
// The primary monitor when the server names one, else the first; none without monitors.
Glib::RefPtr<Gdk::Monitor> mainMonitor(const Glib::RefPtr<Gdk::Display>& display);

}  // namespace velra::x11
