/*
 * Reaches past GTK to the X server to place, shape, focus and query a toplevel's window. The calls
 * first turn the GTK window into an Xlib display and window id, and where either is missing they
 * do nothing or return a neutral value. X works in device pixels and callers in points, so values
 * cross over by multiplying or dividing with the surface's scale. FrameTracker keeps a cached
 * frame up to date from the X events GDK passes through; a caller announces a frame with expect()
 * before requesting it, so events can be matched to the request by serial number. Two smaller
 * parts watch the selection that a compositing manager owns and read the properties a window
 * manager puts on the root window.
 */
#include "platform/X11Window.h"

#include <gdk/x11/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <glibmm/main.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace velra::x11 {

namespace {
// Null covers both a toplevel without a surface yet and one on another back end, so xidOf turns
// either case into 0 and callers need only that one test.
GdkSurface* surfaceOf(Gtk::Window& window) {
    auto surface = window.get_surface();
    if (!surface) return nullptr;
    GdkSurface* s = surface->gobj();
    return GDK_IS_X11_SURFACE(s) ? s : nullptr;
}
}  // namespace

unsigned long xidOf(Gtk::Window& window) {
    GdkSurface* s = surfaceOf(window);
    return s ? gdk_x11_surface_get_xid(s) : 0;
}

Display* displayOf(Gtk::Window& window) {
    GdkDisplay* d = window.get_display()->gobj();
    return GDK_IS_X11_DISPLAY(d) ? gdk_x11_display_get_xdisplay(d) : nullptr;
}

namespace {

// Screen 0 gives "_NET_WM_CM_S0", the selection a compositing manager owns while it runs. The atom
// is created when absent, so the selection can be watched before the first compositor has started.
Atom compositingSelection(Display* dpy) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    return XInternAtom(dpy, name.c_str(), False);
}

// One per display: the X server reports each change of the selection's owner.
struct CompositingWatch {
    Display* dpy = nullptr;
    Atom selection = None;
    // The server assigns extension event numbers at run time, so XFixes events are recognised by
    // this base plus their offset.
    int fixesEvents = 0;
    sigc::signal<void()> changed;
};

// Runs for every X event GDK receives on the display, so it filters first. The FALSE it returns
// lets GDK go on to handle the event itself.
gboolean onXEvent(GdkX11Display*, gpointer xevent, gpointer data) {
    auto* watch = static_cast<CompositingWatch*>(data);
    const auto* event = static_cast<XEvent*>(xevent);
    if (event->type == watch->fixesEvents + XFixesSelectionNotify &&
        reinterpret_cast<const XFixesSelectionNotifyEvent*>(event)->selection == watch->selection) {
        // After GDK has done with the event: the handlers resize and reshape windows.
        Glib::signal_idle().connect_once([watch] { watch->changed.emit(); });
    }
    return FALSE;
}

}  // namespace

// Off X11, GDK's own answer is used. On X11 an owned selection means a compositor is running, and
// asking for the owner costs a round trip to the server.
bool isCompositing(const Glib::RefPtr<Gdk::Display>& display) {
    if (!display) return false;
    GdkDisplay* d = display->gobj();
    if (!GDK_IS_X11_DISPLAY(d)) return display->is_composited();
    Display* dpy = gdk_x11_display_get_xdisplay(d);
    return XGetSelectionOwner(dpy, compositingSelection(dpy)) != None;
}

bool isCompositing(Gtk::Window& window) { return isCompositing(window.get_display()); }

sigc::connection onCompositingChanged(const Glib::RefPtr<Gdk::Display>& display, const sigc::slot<void()>& changed) {
    if (!display || !GDK_IS_X11_DISPLAY(display->gobj())) return {};
    // Callers on the same display share one watch, so the event selection and the "xevent" handler
    // are set up just once for it.
    static std::map<GdkDisplay*, CompositingWatch*> watches;
    // A reference into the map: the first lookup inserts a null pointer, and the assignment below
    // fills that same slot.
    CompositingWatch*& watch = watches[display->gobj()];
    if (!watch) {
        watch = new CompositingWatch;  // kept for the display's life, which is the process's
        watch->dpy = gdk_x11_display_get_xdisplay(display->gobj());
        watch->selection = compositingSelection(watch->dpy);
        int error = 0;
        // Without XFixes no events arrive. The caller still gets a valid connection, but its slot
        // is not called.
        if (XFixesQueryExtension(watch->dpy, &watch->fixesEvents, &error)) {
            // The masks cover an orderly change of owner as well as a compositor that vanishes, by
            // losing its window or its connection.
            XFixesSelectSelectionInput(watch->dpy, DefaultRootWindow(watch->dpy), watch->selection,
                                       XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
            // The handler and its idle callbacks hold the bare pointer, so the watch must not be
            // freed while the display can deliver events.
            g_signal_connect(display->gobj(), "xevent", G_CALLBACK(onXEvent), watch);
        }
    }
    return watch->changed.connect(changed);
}

// The surface's scale is used once there is one, the widget's before that. The lower bound of 1
// matters because callers divide by the result.
double scaleOf(Gtk::Window& window) {
    auto surface = window.get_surface();
    const int scale = surface ? surface->get_scale_factor() : window.get_scale_factor();
    return scale < 1 ? 1.0 : static_cast<double>(scale);
}

namespace {
// The window's place on the root and size (device pixels), and its place inside its parent.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    Point inParent;
};

// Waits for the server to answer, so it must not be called where a round trip is too slow. None
// means the server could not report the window's attributes.
std::optional<Placement> placementOf(Display* dpy, unsigned long xid) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, xid, &attrs)) return std::nullopt;
    Placement p;
    ::Window child;
    // Translating the window's own 0,0 gives its root position whatever frames lie between, and it
    // is the corner inside the border.
    XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &p.x, &p.y, &child);
    p.width = attrs.width;
    p.height = attrs.height;
    // The attributes give the outer corner of the border. Adding the border width yields the inner
    // corner, the same one translated above, so that ask() can subtract one from the other.
    p.inParent = Point{double(attrs.x + attrs.border_width), double(attrs.y + attrs.border_width)};
    return p;
}
}  // namespace

// Asks the server each time; FrameTracker::frame() avoids that. At scale 2 a window at 200,100 of
// 800x600 pixels comes back as 100,50 of 400x300 points.
std::optional<Rect> frameOf(Gtk::Window& window) {
    Display* dpy = displayOf(window);
    const auto xid = xidOf(window);
    if (!dpy || !xid) return std::nullopt;
    const auto p = placementOf(dpy, xid);
    if (!p) return std::nullopt;
    const double s = scaleOf(window);
    return Rect{p->x / s, p->y / s, p->width / s, p->height / s};
}

namespace {
// A window manager answers a request when it gets to it, perhaps with another frame: a request
// it has not answered in this long gives way to what the server reports.
constexpr std::int64_t kManagerAnswerWait = 500000;  // microseconds

// A requested frame is rounded to whole pixels on its way to the server, so it seldom returns
// exactly. At scale 2, x = 100.3 is sent as pixel 201 and reported as 100.5, which still matches.
bool sameFrame(const Rect& a, const Rect& b) {
    return std::abs(a.x - b.x) < 0.5 && std::abs(a.y - b.y) < 0.5 && std::abs(a.width - b.width) < 0.5 &&
           std::abs(a.height - b.height) < 0.5;
}
}  // namespace

FrameTracker::FrameTracker(Gtk::Window& window) : window_(window) {
    // Connected to run after the default handler, because the surface, and with it the X window
    // id, exists only then.
    realized_ = window.signal_realize().connect([this] { follow(); }, true);
    // Connected to run before the default handler, so tracking ends while the window still exists.
    unrealized_ = window.signal_unrealize().connect([this] { forget(); }, false);
    // A window that is already realized will not emit the signal again, so following starts here.
    if (window.get_realized()) follow();
}

FrameTracker::~FrameTracker() {
    realized_.disconnect();
    unrealized_.disconnect();
    // The "xevent" handler holds a bare pointer to this object and has to be gone before the
    // object is.
    forget();
}

// Clears the old state first, so that a window realized again neither gets two handlers nor keeps
// values from its former X window.
void FrameTracker::follow() {
    forget();
    xid_ = xidOf(window_);
    if (!xid_) return;
    GdkDisplay* d = window_.get_display()->gobj();
    // The reference keeps the display valid until forget() has disconnected the handler from it.
    display_ = GDK_DISPLAY(g_object_ref(d));
    handler_ = g_signal_connect(d, "xevent", G_CALLBACK(&FrameTracker::onEvent), this);
    // A window made a moment ago is a child of the root; one followed later may not be.
    parentIsRoot_ = true;
    // Only a mapped window is worth the round trip, since a manager frames a window when it is
    // mapped. If the query fails, the root is still assumed to be the parent.
    if (window_.get_mapped()) {
        Display* dpy = gdk_x11_display_get_xdisplay(d);
        ::Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(dpy, xid_, &root, &parent, &children, &count)) parentIsRoot_ = parent == root;
        if (children) XFree(children);
    }
    // The root's origin is 0,0 by definition, so the server's reports can be turned into root
    // coordinates without asking.
    if (parentIsRoot_) parentOrigin_ = Point{0, 0};
}

// May be called repeatedly. Clearing xid_ makes onEvent ignore events, and clearing pending_ makes
// the stored request serial and time irrelevant.
void FrameTracker::forget() {
    if (display_) {
        if (handler_ && g_signal_handler_is_connected(display_, handler_)) g_signal_handler_disconnect(display_, handler_);
        g_object_unref(display_);
    }
    display_ = nullptr;
    handler_ = 0;
    xid_ = 0;
    since_ = 0;
    inParent_.reset();
    parentOrigin_.reset();
    known_.reset();
    reported_.reset();
    pending_.reset();
}

// Refills everything known from one answer of the server. It is the slow path, used by frame() and
// reportedSize() when no report has supplied the value.
void FrameTracker::ask() {
    Display* dpy = displayOf(window_);
    if (!dpy || !xid_) return;
    // Reports already on their way describe the window as it was before this answer.
    since_ = NextRequest(dpy);
    const auto p = placementOf(dpy, xid_);
    // On failure the values from before remain as they are, which may be none.
    if (!p) return;
    inParent_ = p->inParent;
    // With the window at 110,130 on the root and at 10,30 in its parent, the parent lies at
    // 100,100. Later server reports, which are relative to the parent, are added to this.
    parentOrigin_ = Point{p->x - inParent_->x, p->y - inParent_->y};
    const double s = scaleOf(window_);
    known_ = Rect{p->x / s, p->y / s, p->width / s, p->height / s};
    reported_ = known_->size();
}

// Updates the cached state from two kinds of event and leaves every event for GDK by returning
// FALSE. A report that cannot be placed on the root clears known_, and the next frame() then asks
// the server.
int FrameTracker::onEvent(void*, void* xevent, void* data) {
    auto* self = static_cast<FrameTracker*>(data);
    const auto* event = static_cast<const XEvent*>(xevent);
    if (!self->xid_ || event->xany.window != self->xid_) return FALSE;
    if (event->type != ConfigureNotify && event->type != ReparentNotify) return FALSE;
    const double s = scaleOf(self->window_);
    if (event->type == ReparentNotify) {
        const XReparentEvent& r = event->xreparent;
        // Whose child the window is holds even when its place was asked since.
        self->parentIsRoot_ = r.parent == DefaultRootWindow(r.display);
        // The position in an old report predates the answer ask() obtained and would overwrite
        // newer values.
        if (r.serial < self->since_) return FALSE;
        self->inParent_ = Point{double(r.x), double(r.y)};
        // Into a frame, the window's place on the root is unknown until the manager reports it.
        if (self->parentIsRoot_) {
            self->parentOrigin_ = Point{0, 0};
            // Reparenting moves a window without resizing it, so the known size is kept.
            if (self->known_) self->known_ = Rect{r.x / s, r.y / s, self->known_->width, self->known_->height};
        } else {
            self->parentOrigin_.reset();
            self->known_.reset();
        }
        return FALSE;
    }

    const XConfigureEvent& c = event->xconfigure;
    // If ask() noted serial 500, a report with serial 499 was made before the server handled that
    // query, so its contents are already superseded.
    if (c.serial < self->since_) return FALSE;
    const Point at{double(c.x + c.border_width), double(c.y + c.border_width)};
    // A window manager's own report (sent_event) is in root coordinates; the server's is in the
    // parent's, which are the root's only while no frame holds the window.
    std::optional<Point> origin;
    bool resized = false;
    if (c.send_event) {
        origin = at;
        // A manager's root position combined with the place in the parent reveals where the frame
        // is: 110,130 less 10,30 gives 100,100. Later server reports can then be resolved without
        // a query.
        if (!self->parentIsRoot_ && self->inParent_) self->parentOrigin_ = Point{at.x - self->inParent_->x, at.y - self->inParent_->y};
    } else {
        self->inParent_ = at;
        // When the parent's origin is unknown, origin stays empty and known_ is cleared below
        // instead of holding a guess.
        if (self->parentOrigin_) origin = Point{self->parentOrigin_->x + at.x, self->parentOrigin_->y + at.y};
        // Only the server's own reports tell the size the window has now.
        const Size size{c.width / s, c.height / s};
        // An empty reported_ also counts as different, so the first report announces a size unless
        // ask() had already recorded the same one.
        resized = self->reported_ != size;
        self->reported_ = size;
    }
    if (origin) self->known_ = Rect{origin->x / s, origin->y / s, c.width / s, c.height / s};
    else self->known_.reset();
    // Reports with a lower serial were made before the request and cannot be its answer, so they
    // leave the expected frame in place.
    if (self->pending_ && c.serial >= self->requestSerial_) {
        // The frame asked for is reached; without a manager the server's report is its answer,
        // while a manager's reports may still be about what it was asked before.
        if ((self->known_ && sameFrame(*self->known_, *self->pending_)) || (!c.send_event && self->parentIsRoot_))
            self->pending_.reset();
    }
    // Emitted last, so that handlers calling frame() or reportedSize() see the state after this
    // report.
    if (resized) self->sizeReported.emit();
    return FALSE;
}

// The frame asked for comes first, then the last one known, and only then a query. Without a
// followed X window it falls back to frameOf.
std::optional<Rect> FrameTracker::frame() {
    if (!xid_) return frameOf(window_);
    // known_ went on following reports while the request was pending, so dropping the request
    // exposes what the server last said.
    if (pending_ && g_get_monotonic_time() - pendingSince_ > kManagerAnswerWait) pending_.reset();
    if (pending_) return pending_;
    if (!known_) ask();
    return known_;
}

// Takes no account of a pending request: this is the size reported so far, not the one asked for.
std::optional<Size> FrameTracker::reportedSize() {
    if (!xid_) return std::nullopt;
    if (!reported_) ask();
    return reported_;
}

void FrameTracker::expect(const Rect& frame) {
    Display* dpy = displayOf(window_);
    if (!xid_ || !dpy) return;
    // Must be taken before the request is sent. If the next serial is 700, the move or resize gets
    // 700 or more, and so do the reports it causes; taken afterwards, the number could exceed them
    // and the answer would be passed over.
    requestSerial_ = NextRequest(dpy);
    pending_ = frame;
    pendingSince_ = g_get_monotonic_time();
}

void FrameTracker::expectOrigin(Point origin) {
    if (!xid_) return;
    // frame() prefers a pending frame, so a move right after a resize keeps the size just asked
    // for. If no frame is known, nothing is expected.
    const auto now = frame();
    if (now) expect(Rect{origin.x, origin.y, now->width, now->height});
}

namespace {

// A window that is not resizable has one size in its hints, which a window manager holds a resize
// to; the toolkit sets them to the new size only later. The manager then made the rest of the
// resize itself, and one that keeps windows on the screen moved a window that grew towards the
// bottom edge up. Hints that allow the old size and the new let the resize through whole (the
// toolkit sets the new one soon after).
void allowSizeInHints(Display* dpy, ::Window xid, int width, int height) {
    XSizeHints hints{};
    long supplied = 0;
    // A window without size hints holds the manager to nothing, so there is nothing to widen.
    if (!XGetWMNormalHints(dpy, xid, &hints, &supplied)) return;
    const bool oneSize = (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == hints.max_width &&
                         hints.min_height == hints.max_height;
    // Hints that already allow a range are left alone, as are those fixed at the new size.
    if (!oneSize || (hints.min_width == width && hints.min_height == height)) return;
    // Growing from 400x300 to 400x500 leaves a minimum of 400x300 and a maximum of 400x500, so
    // both sizes are allowed. The other hints are written back as they were read.
    hints.min_width = std::min(hints.min_width, width);
    hints.min_height = std::min(hints.min_height, height);
    hints.max_width = std::max(hints.max_width, width);
    hints.max_height = std::max(hints.max_height, height);
    XSetWMNormalHints(dpy, xid, &hints);
}

}  // namespace

void setFrame(Gtk::Window& window, const Rect& frame) {
    Display* dpy = displayOf(window);
    const auto xid = xidOf(window);
    const double s = scaleOf(window);
    const int w = static_cast<int>(std::lround(frame.width * s));
    const int h = static_cast<int>(std::lround(frame.height * s));
    if (dpy && xid) {
        // Has to precede the resize, so that the manager finds the wider hints when it handles the
        // request. Sizes are held to at least 1 because X rejects a width or height of 0.
        allowSizeInHints(dpy, xid, std::max(w, 1), std::max(h, 1));
        XMoveResizeWindow(dpy, xid, static_cast<int>(std::lround(frame.x * s)), static_cast<int>(std::lround(frame.y * s)),
                          static_cast<unsigned>(std::max(w, 1)), static_cast<unsigned>(std::max(h, 1)));
        // Xlib buffers requests; flushing sends them now without waiting for an answer.
        XFlush(dpy);
    }
    // GTK is told the size in points too, even when there is no X window yet, so a toplevel that
    // is realized later starts with it.
    window.set_default_size(static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
}

void moveTo(Gtk::Window& window, Point origin) {
    Display* dpy = displayOf(window);
    const auto xid = xidOf(window);
    if (!dpy || !xid) return;
    const double s = scaleOf(window);
    XMoveWindow(dpy, xid, static_cast<int>(std::lround(origin.x * s)), static_cast<int>(std::lround(origin.y * s)));
    XFlush(dpy);
}

// Before the window has a surface, the first monitor in the display's list stands in. None is
// returned only when no monitor can be found.
std::optional<Rect> monitorFrameFor(Gtk::Window& window) {
    auto display = window.get_display();
    Glib::RefPtr<Gdk::Monitor> monitor;
    if (auto surface = window.get_surface()) monitor = display->get_monitor_at_surface(surface);
    if (!monitor) {
        auto monitors = display->get_monitors();
        if (monitors->get_n_items() > 0) monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(0));
    }
    if (!monitor) return std::nullopt;
    Gdk::Rectangle g;
    monitor->get_geometry(g);
    return Rect{static_cast<double>(g.get_x()), static_cast<double>(g.get_y()), static_cast<double>(g.get_width()),
                static_cast<double>(g.get_height())};
}

namespace {
// _NET_WORKAREA in points, when a window manager publishes it.
std::optional<Rect> workArea(Display* dpy, double scale) {
    if (!dpy) return std::nullopt;
    // Looks the atom up without creating it: if no client has ever named it, no manager can have
    // published the property.
    Atom workarea = XInternAtom(dpy, "_NET_WORKAREA", True);
    if (workarea == None) return std::nullopt;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads only the first four values, the x, y, width and height for the first desktop.
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), workarea, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) != Success ||
        !data || count < 4 || format != 32) {
        // Data may have been returned even when the format or count is wrong, so it is freed on
        // this path as well.
        if (data) XFree(data);
        return std::nullopt;
    }
    // Xlib hands over format 32 items as C longs, even where a long has 64 bits, so they must be
    // read as long.
    auto* v = reinterpret_cast<long*>(data);
    Rect area{v[0] / scale, v[1] / scale, v[2] / scale, v[3] / scale};
    XFree(data);
    return area;
}

// A monitor at 0,0 of 1920x1080 and a work area at 0,30 of 1920x1050 give the latter. A work area
// that does not touch the monitor says nothing about it, so the whole monitor is used.
Rect visibleWithin(const Rect& monitor, const std::optional<Rect>& area) {
    if (!area) return monitor;
    Rect visible = monitor.intersection(*area);
    return visible.isEmpty() ? monitor : visible;
}

Rect geometryOf(const Glib::RefPtr<Gdk::Monitor>& monitor) {
    Gdk::Rectangle g;
    monitor->get_geometry(g);
    return Rect{static_cast<double>(g.get_x()), static_cast<double>(g.get_y()), static_cast<double>(g.get_width()),
                static_cast<double>(g.get_height())};
}
}  // namespace

std::optional<Rect> visibleFrameFor(Gtk::Window& window) {
    auto monitor = monitorFrameFor(window);
    if (!monitor) return std::nullopt;
    return visibleWithin(*monitor, workArea(displayOf(window), scaleOf(window)));
}

Rect visibleFrameOfMonitor(const Glib::RefPtr<Gdk::Monitor>& monitor) {
    const Rect geometry = geometryOf(monitor);
    GdkDisplay* d = monitor->get_display()->gobj();
    Display* dpy = GDK_IS_X11_DISPLAY(d) ? gdk_x11_display_get_xdisplay(d) : nullptr;
    // There is no window here to take the scale from, so the monitor's own is used, held to at
    // least 1 because workArea divides by it.
    return visibleWithin(geometry, workArea(dpy, std::max(1, monitor->get_scale_factor())));
}

Glib::RefPtr<Gdk::Monitor> mainMonitor(const Glib::RefPtr<Gdk::Display>& display) {
    if (!display) return {};
    GdkDisplay* d = display->gobj();
    // GDK lends the primary monitor without giving up its reference, so the wrapper is told to
    // take one of its own.
    if (GDK_IS_X11_DISPLAY(d))
        if (GdkMonitor* primary = gdk_x11_display_get_primary_monitor(d)) return Glib::wrap(primary, true);
    auto monitors = display->get_monitors();
    if (monitors->get_n_items() == 0) return {};
    return std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(0));
}

// Asks the server for the size, at the cost of a round trip; the other overload avoids this when
// the caller knows the size.
void applyRoundedShape(Gtk::Window& window, double radius) {
    Display* dpy = displayOf(window);
    const auto xid = xidOf(window);
    if (!dpy || !xid) return;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, xid, &attrs)) return;
    const double s = scaleOf(window);
    applyRoundedShape(window, radius, Size{attrs.width / s, attrs.height / s});
}

void applyRoundedShape(Gtk::Window& window, double radius, Size size) {
    Display* dpy = displayOf(window);
    const auto xid = xidOf(window);
    if (!dpy || !xid) return;
    const int w = static_cast<int>(std::lround(size.width * scaleOf(window)));
    const int h = static_cast<int>(std::lround(size.height * scaleOf(window)));
    if (w <= 0 || h <= 0) return;
    // The radius is capped at half the shorter side, where the arcs of opposite corners meet.
    const double r = std::min(radius * scaleOf(window), std::min(w, h) / 2.0);
    // One rectangle per pixel row inside the corner arcs, one for the straight middle.
    std::vector<XRectangle> rects;
    const int rows = static_cast<int>(std::ceil(r));
    for (int row = 0; row < rows; ++row) {
        // Distance from the arc's centre to the middle of this pixel row. With r = 10, row 0 has
        // dy = 9.5 and half-chord sqrt(100 - 90.25), about 3.12, so the inset is 6.88 and the row
        // starts at pixel 7, 14 pixels narrower than the window. Row 9 has an inset of about 0.01
        // and spans the full width.
        const double dy = r - (row + 0.5);
        const double inset = r - std::sqrt(std::max(0.0, r * r - dy * dy));
        const int left = static_cast<int>(std::lround(inset));
        const auto width = static_cast<unsigned short>(std::max(0, w - 2 * left));
        rects.push_back({static_cast<short>(left), static_cast<short>(row), width, 1});
        // The mirrored row at the bottom. In a very low window the top and bottom rows may
        // coincide, which does no harm because the shape is the union of the rectangles.
        rects.push_back({static_cast<short>(left), static_cast<short>(h - 1 - row), width, 1});
    }
    // A height of 100 with 10 corner rows leaves 80 rows, starting at row 10. Nothing is added
    // when the corners take up the whole height.
    if (h - 2 * rows > 0)
        rects.push_back({0, static_cast<short>(rows), static_cast<unsigned short>(w), static_cast<unsigned short>(h - 2 * rows)});
    // ShapeSet replaces the earlier shape. The rectangles alternate between top and bottom, so
    // they must be declared unsorted.
    XShapeCombineRectangles(dpy, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                            Unsorted);
    XFlush(dpy);
}

void clearShape(Gtk::Window& window) {
    Display* dpy = displayOf(window);
    const auto xid = xidOf(window);
    if (!dpy || !xid) return;
    // Setting a mask of None removes the shape altogether, so the window is its plain rectangle
    // again and follows later resizes.
    XShapeCombineMask(dpy, xid, ShapeBounding, 0, 0, None, ShapeSet);
    XFlush(dpy);
}

// Changes only where input lands; what is visible follows the bounding shape, which is set
// separately.
void setInputShape(Gtk::Window& window, const std::optional<Rect>& rect) {
    Display* dpy = displayOf(window);
    const auto xid = xidOf(window);
    if (!dpy || !xid) return;
    if (!rect) {
        XShapeCombineMask(dpy, xid, ShapeInput, 0, 0, None, ShapeSet);
    } else {
        const double s = scaleOf(window);
        XRectangle r{static_cast<short>(std::lround(rect->x * s)), static_cast<short>(std::lround(rect->y * s)),
                     static_cast<unsigned short>(std::lround(rect->width * s)),
                     static_cast<unsigned short>(std::lround(rect->height * s))};
        XShapeCombineRectangles(dpy, xid, ShapeInput, 0, 0, &r, 1, ShapeSet, Unsorted);
    }
    XFlush(dpy);
}

// The values go out in the order left, right, top, bottom, in device pixels.
void setFrameExtents(Gtk::Window& window, double left, double right, double top, double bottom) {
    Display* dpy = displayOf(window);
    const auto xid = xidOf(window);
    if (!dpy || !xid) return;
    const Atom extents = XInternAtom(dpy, "_GTK_FRAME_EXTENTS", False);
    if (left == 0 && right == 0 && top == 0 && bottom == 0) {
        XDeleteProperty(dpy, xid, extents);
    } else {
        const double s = scaleOf(window);
        // An array of long, because Xlib expects format 32 data in that type whatever its width.
        const long values[4] = {std::lround(left * s), std::lround(right * s), std::lround(top * s),
                                std::lround(bottom * s)};
        XChangeProperty(dpy, xid, extents, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values), 4);
    }
    XFlush(dpy);
}

void raiseAndFocus(Gtk::Window& window) {
    Display* dpy = displayOf(window);
    const auto xid = xidOf(window);
    if (!dpy || !xid) return;
    XRaiseWindow(dpy, xid);
    XWindowAttributes attrs;
    // X answers a focus request for a window that is not viewable with an error, so the map state
    // is checked first. Such a window is still raised.
    if (XGetWindowAttributes(dpy, xid, &attrs) && attrs.map_state == IsViewable)
        XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
    XFlush(dpy);
}

// Needs only the display and not the X window, so it also works before the toplevel is realized.
std::optional<Point> pointerLocation(Gtk::Window& window) {
    Display* dpy = displayOf(window);
    if (!dpy) return std::nullopt;
    ::Window root, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
    const double s = scaleOf(window);
    return Point{rx / s, ry / s};
}

bool isTopmostAt(Gtk::Window& window, Point rootPoint) {
    Display* dpy = displayOf(window);
    const auto xid = xidOf(window);
    if (!dpy || !xid) return false;
    const double s = scaleOf(window);
    const ::Window rootWindow = DefaultRootWindow(dpy);
    int dx = 0, dy = 0;
    ::Window topmost = None;
    // Translating from the root to itself leaves the point unchanged but also reports which direct
    // child of the root contains it. Rounding down picks the pixel the point lies in.
    if (!XTranslateCoordinates(dpy, rootWindow, rootWindow, static_cast<int>(std::floor(rootPoint.x * s)),
                               static_cast<int>(std::floor(rootPoint.y * s)), &dx, &dy, &topmost) ||
        topmost == None)
        return false;
    // Our window, or a frame a window manager put around it.
    for (::Window w = xid; w && w != rootWindow;) {
        // The child found above may be a manager's frame rather than our window, so the walk
        // climbs from our window through its parents. It ends with false on reaching the root or
        // when a query fails.
        if (w == topmost) return true;
        ::Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        w = parent;
    }
    return false;
}

bool windowManagerMovesWindows(Gtk::Window& window) {
    GdkDisplay* d = window.get_display()->gobj();
    if (!GDK_IS_X11_DISPLAY(d)) return true;  // other back ends always move windows themselves
    return gdk_x11_screen_supports_net_wm_hint(gdk_x11_display_get_screen(d), "_NET_WM_MOVERESIZE");
}

// False on other back ends, unlike the two neighbouring checks, which return true there.
bool windowManagerKeepsAbove(Gtk::Window& window) {
    GdkDisplay* d = window.get_display()->gobj();
    return GDK_IS_X11_DISPLAY(d) &&
           gdk_x11_screen_supports_net_wm_hint(gdk_x11_display_get_screen(d), "_NET_WM_STATE_ABOVE");
}

// Relies on the list of hints the running manager declares, as GDK reads it, and not on whether
// setFrameExtents has been called.
bool windowManagerHonoursFrameExtents(Gtk::Window& window) {
    GdkDisplay* d = window.get_display()->gobj();
    if (!GDK_IS_X11_DISPLAY(d)) return true;
    return gdk_x11_screen_supports_net_wm_hint(gdk_x11_display_get_screen(d), "_GTK_FRAME_EXTENTS");
}

// Reads the property from the root window on each call, so the answer is current but costs a round
// trip. A property of another format or without a value yields 0.
unsigned long managerActiveWindow(Gtk::Window& window) {
    Display* dpy = displayOf(window);
    if (!dpy) return 0;
    const Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", True);
    if (active == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long xid = 0;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), active, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        xid = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return xid;
}

}  // namespace velra::x11
