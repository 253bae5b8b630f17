#include "ui/GtkWindowPort.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/X11Window.h"
#include "ui/CursorImages.h"
#include "ui/PremiumPressButtonStyle.h"
#include "ui/VelraCursorCoordinator.h"

namespace velra {

namespace {

GQuark portQuark() {
    static const GQuark quark = g_quark_from_static_string("velra-window-port");
    return quark;
}

// Frames come from the toplevel's frame clock: one tick per displayed frame.
class GtkTickDisplayLink final : public DisplayLinkDriver {
public:
    explicit GtkTickDisplayLink(GtkWindowPort& port) : port_(port.weak()), widget_(GTK_WIDGET(port.gtkWindow().gobj())) {}
    ~GtkTickDisplayLink() override { stop(); }

protected:
    void startTicks() override { id_ = gtk_widget_add_tick_callback(widget_, &GtkTickDisplayLink::tick, this, nullptr); }
    void stopTicks() override {
        // The port lives exactly as long as the widget, so a dead port means a dead widget.
        if (id_ && port_.get()) gtk_widget_remove_tick_callback(widget_, id_);
        id_ = 0;
    }

private:
    static gboolean tick(GtkWidget*, GdkFrameClock*, gpointer self) {
        static_cast<GtkTickDisplayLink*>(self)->fire();
        return G_SOURCE_CONTINUE;
    }
    WeakShellWindow port_;
    GtkWidget* widget_;
    guint id_ = 0;
};

bool textInputAt(GtkWidget* widget) {
    if (GTK_IS_TEXT(widget)) return gtk_editable_get_editable(GTK_EDITABLE(widget)) && gtk_widget_is_sensitive(widget);
    if (GTK_IS_TEXT_VIEW(widget)) {
        if (!gtk_text_view_get_editable(GTK_TEXT_VIEW(widget))) return false;
        return dynamic_cast<VelraTextInputCursorSource*>(Glib::wrap(widget)) != nullptr;
    }
    return false;
}

Gdk::SurfaceEdge surfaceEdgeOf(ResizeEdge edge) {
    static constexpr Gdk::SurfaceEdge kEdges[] = {
        Gdk::SurfaceEdge::WEST,       Gdk::SurfaceEdge::EAST,       Gdk::SurfaceEdge::NORTH,
        Gdk::SurfaceEdge::SOUTH,      Gdk::SurfaceEdge::NORTH_WEST, Gdk::SurfaceEdge::NORTH_EAST,
        Gdk::SurfaceEdge::SOUTH_WEST, Gdk::SurfaceEdge::SOUTH_EAST};
    return kEdges[static_cast<int>(edge)];
}

}  // namespace

GtkWindowPort& GtkWindowPort::forWindow(Gtk::Window& window) {
    if (auto* port = existing(window)) return *port;
    auto* port = new GtkWindowPort(window);
    // Owned by the window from now on: released when the window is finalised.
    g_object_set_qdata_full(G_OBJECT(window.gobj()), portQuark(), port,
                            [](gpointer p) { delete static_cast<GtkWindowPort*>(p); });
    return *port;
}

GtkWindowPort* GtkWindowPort::existing(const Gtk::Window& window) {
    return static_cast<GtkWindowPort*>(g_object_get_qdata(G_OBJECT(window.gobj()), portQuark()));
}

GtkWindowPort::GtkWindowPort(Gtk::Window& window) : window_(window), tracker_(window) {
    if (!existing(window)) g_object_set_qdata(G_OBJECT(window.gobj()), portQuark(), this);
    // A closed window may outlive its toolkit window as a C++ object: nothing may reach it then.
    destroyed_ = window.signal_destroy().connect([this] {
        gone_ = true;
        drag_.reset();
        pendingDrag_.reset();
        invalidateWeakReferences();
    });
    sizeReported_ = tracker_.sizeReported.connect([this] { onSizeReported(); });
    dragEvents_ = Gtk::EventControllerLegacy::create();
    dragEvents_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    dragEvents_->signal_event().connect(sigc::mem_fun(*this, &GtkWindowPort::onDragEvent), false);
    window.add_controller(dragEvents_);
}

GtkWindowPort::~GtkWindowPort() {
    // A port that is a member of its window goes before the window is destroyed.
    destroyed_.disconnect();
    sizeReported_.disconnect();
    // A port the window owns goes while the window is finalised: nothing of the window is left to touch.
    GObject* object = gone_ ? nullptr : G_OBJECT(window_.gobj());
    if (object && g_object_get_qdata(object, portQuark()) == this) {
        g_object_steal_qdata(object, portQuark());
        window_.remove_controller(dragEvents_);
    }
}

Rect GtkWindowPort::frame() const {
    if (gone_) return {};
    if (held_) return held_->shown;
    const EdgeInsets& m = insets_;
    if (auto f = tracker_.frame())
        return {f->x + m.left, f->y + m.top, std::max(0.0, f->width - m.left - m.right),
                std::max(0.0, f->height - m.top - m.bottom)};
    int w = window_.get_width(), h = window_.get_height();
    if (w <= 0 || h <= 0) {
        // Before it is shown: the default size is the toplevel's, margin included.
        window_.get_default_size(w, h);
        w -= static_cast<int>(m.left + m.right);
        h -= static_cast<int>(m.top + m.bottom);
    }
    return {0, 0, static_cast<double>(std::max(w, 0)), static_cast<double>(std::max(h, 0))};
}

void GtkWindowPort::setFrame(const Rect& frame) {
    if (gone_) return;
    if (held_) {
        if (!held_->releasing && frame.origin() == held_->shown.origin() && frame.width <= held_->outer.width &&
            frame.height <= held_->outer.height) {
            held_->shown = frame;
            heldFrameChanged();
            return;
        }
        // Any other frame ends the hold: shown until the server has the window at it.
        held_ = Held{frame, frame, true};
        heldFrameChanged();
    }
    setToplevelFrame(frame);
}

void GtkWindowPort::setToplevelFrame(const Rect& frame) {
    const EdgeInsets& m = insets_;
    const Rect toplevel{frame.x - m.left, frame.y - m.top, frame.width + m.left + m.right, frame.height + m.top + m.bottom};
    // Told first: reports the server sends before it takes the request must not count as its answer.
    tracker_.expect(roundToPixels(toplevel, backingScaleFactor()));
    x11::setFrame(window_, toplevel);
    // A window manager that takes the shadow's room for part of the window (openbox) keeps all of
    // it inside the work area when it grows with its top edge staying: near the bottom the window
    // went up by as much as the room below it. A move is not held to that: asked at once, it puts
    // the window back where it was asked.
    if (m != EdgeInsets{} && !x11::windowManagerHonoursFrameExtents(window_)) x11::moveTo(window_, toplevel.origin());
    window_.queue_draw();
    if (held_ && held_->releasing) {
        // A window manager that does not answer with this size leaves the hold all the same.
        heldTimeout_ = Scheduler::main().schedule(0.5, [this] { endHold(); });
    }
}

bool GtkWindowPort::holdFrameWithin(const Rect& outer) {
    // Only X11 cuts away what lies beyond the frame shown (with its shapes).
    if (gone_ || !heldFrameChanged || !window_.get_mapped() || !x11::displayOf(window_)) return false;
    if (held_ && !held_->releasing) return false;
    // While a hold is released, the frame shown is the one the toplevel is on its way to.
    const Rect shown = frame();
    if (shown.origin() != outer.origin() || shown.width > outer.width || shown.height > outer.height) return false;
    // The shapes are cut to the frame shown before the toplevel grows, so its growth never shows.
    heldTimeout_.cancel();
    held_ = Held{shown, outer, false};
    heldFrameChanged();
    if (outer != shown) setToplevelFrame(outer);
    return true;
}

void GtkWindowPort::releaseHeldFrame() {
    if (!held_ || held_->releasing || gone_) return;
    if (held_->shown == held_->outer) {
        endHold();
        return;
    }
    held_->releasing = true;
    setToplevelFrame(held_->shown);
}

void GtkWindowPort::onSizeReported() {
    if (!held_ || !held_->releasing) return;
    const auto size = tracker_.reportedSize();
    const Size wanted = *heldToplevelSize();
    if (size && std::abs(size->width - wanted.width) < 0.5 && std::abs(size->height - wanted.height) < 0.5) endHold();
}

void GtkWindowPort::endHold() {
    heldTimeout_.cancel();
    if (!held_) return;
    held_.reset();
    if (!gone_) heldFrameChanged();
}

std::optional<Size> GtkWindowPort::heldToplevelSize() const {
    if (!held_) return std::nullopt;
    return Size{held_->shown.width + insets_.left + insets_.right, held_->shown.height + insets_.top + insets_.bottom};
}

void GtkWindowPort::moveFrameOrigin(Point origin) {
    if (gone_) return;
    endHold();
    const Point toplevel{origin.x - insets_.left, origin.y - insets_.top};
    const double s = backingScaleFactor();
    tracker_.expectOrigin({std::round(toplevel.x * s) / s, std::round(toplevel.y * s) / s});
    x11::moveTo(window_, toplevel);
}

double GtkWindowPort::backingScaleFactor() const { return gone_ ? 1.0 : x11::scaleOf(window_); }

std::optional<Rect> GtkWindowPort::screenVisibleFrame() const {
    if (gone_) return std::nullopt;
    return x11::visibleFrameFor(window_);
}

std::unique_ptr<DisplayLinkDriver> GtkWindowPort::makeDisplayLink() { return std::make_unique<GtkTickDisplayLink>(*this); }

bool GtkWindowPort::isVisible() const {
    if (gone_) return false;
    if (!window_.get_visible() || !window_.get_mapped()) return false;
    if (auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(window_.get_surface()))
        return (toplevel->get_state() & Gdk::Toplevel::State::MINIMIZED) != Gdk::Toplevel::State::MINIMIZED;
    return true;
}

bool GtkWindowPort::isApplicationActive() const {
    for (auto* w : Gtk::Window::list_toplevels())
        if (w->is_active()) return true;
    return false;
}

bool GtkWindowPort::hasAttachedSheet() const {
    if (gone_) return false;
    for (auto* w : Gtk::Window::list_toplevels())
        if (w != &window_ && w->get_transient_for() == &window_ && w->get_modal() && w->get_visible()) return true;
    return false;
}

std::optional<Point> GtkWindowPort::pointerScreenLocation() const {
    if (gone_) return std::nullopt;
    return x11::pointerLocation(window_);
}

bool GtkWindowPort::isFrontmostAt(Point screenPoint) const {
    // The shadow's margin is not the window's: clicks there reach what lies beneath.
    if (gone_) return false;
    if (insets_ != EdgeInsets{} && !frame().contains(screenPoint)) return false;
    return x11::isTopmostAt(window_, screenPoint);
}

std::optional<Cursor> GtkWindowPort::resizeCursor(Point windowPoint) const {
    if (!limits_.resizable) return std::nullopt;
    const Rect f = frame();
    return resizeCursorFor({f.width, f.height}, limits_, windowPoint);
}

std::optional<Cursor> GtkWindowPort::controlCursorAt(Point p) const {
    if (gone_) return std::nullopt;
    GtkWidget* hit = gtk_widget_pick(GTK_WIDGET(window_.gobj()), p.x, p.y, GTK_PICK_DEFAULT);
    for (GtkWidget* w = hit; w; w = gtk_widget_get_parent(w)) {
        if (textInputAt(w)) return Cursor::iBeam();
        // Only native buttons: one drawn by the kit's press style leaves its cursor to the regions.
        if (GTK_IS_BUTTON(w) && gtk_widget_is_sensitive(w) && !isPressStyled(w)) return Cursor::arrow();
    }
    return std::nullopt;
}

void GtkWindowPort::setCursor(const Cursor& cursor) {
    if (gone_) return;
    current_ = cursor;
    window_.set_cursor(gdkCursorFor(cursor));
}

Point GtkWindowPort::windowPointOf(const Glib::RefPtr<const Gdk::Event>& event) const {
    double x = 0, y = 0, sx = 0, sy = 0;
    event->get_position(x, y);
    gtk_native_get_surface_transform(GTK_NATIVE(window_.gobj()), &sx, &sy);
    return {x - sx, y - sy};
}

void GtkWindowPort::performWindowDrag(const Glib::RefPtr<const Gdk::Event>& press, bool onceMoved) {
    if (gone_) return;
    if (!isMovable() || !press) return;
    auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(window_.get_surface());
    if (!toplevel) return;
    if (defersCompositorDrag(std::nullopt, press, onceMoved)) return;
    if (x11::windowManagerMovesWindows(window_)) {
        double x = 0, y = 0;
        press->get_position(x, y);
        toplevel->begin_move(std::const_pointer_cast<Gdk::Device>(press->get_device()), static_cast<int>(press->get_button()), x, y, press->get_time());
        return;
    }
    beginManualDrag(std::nullopt);
}

void GtkWindowPort::performWindowResize(ResizeEdge edge, const Glib::RefPtr<const Gdk::Event>& press) {
    if (gone_) return;
    if (!press) return;
    auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(window_.get_surface());
    if (!toplevel) return;
    if (defersCompositorDrag(edge, press)) return;
    if (x11::windowManagerMovesWindows(window_)) {
        double x = 0, y = 0;
        press->get_position(x, y);
        toplevel->begin_resize(surfaceEdgeOf(edge), std::const_pointer_cast<Gdk::Device>(press->get_device()), static_cast<int>(press->get_button()),
                               x, y, press->get_time());
        return;
    }
    beginManualDrag(edge);
}

void GtkWindowPort::performZoom() {
    if (gone_) return;
    if (window_.is_maximized()) window_.unmaximize();
    else window_.maximize();
}

void GtkWindowPort::beginManualDrag(std::optional<ResizeEdge> edge) {
    auto pointer = x11::pointerLocation(window_);
    if (!pointer) return;
    drag_ = ManualDrag{edge, *pointer, frame()};
}

bool GtkWindowPort::defersCompositorDrag(std::optional<ResizeEdge> edge, const Glib::RefPtr<const Gdk::Event>& press,
                                         bool onceMoved) {
    // An X window manager takes the pointer at once too: where the press may be a click on a
    // control that has not claimed it yet, its move waits for the pointer as on Wayland.
    if (x11::displayOf(window_) && !(onceMoved && x11::windowManagerMovesWindows(window_))) return false;
    PendingCompositorDrag pending;
    pending.edge = edge;
    pending.device = std::const_pointer_cast<Gdk::Device>(press->get_device());
    pending.button = static_cast<int>(press->get_button());
    press->get_position(pending.x, pending.y);
    pendingDrag_ = std::move(pending);
    return true;
}

bool GtkWindowPort::continuePendingCompositorDrag(const Glib::RefPtr<const Gdk::Event>& event) {
    switch (event->get_event_type()) {
        case Gdk::Event::Type::MOTION_NOTIFY: {
            double x = 0, y = 0;
            event->get_position(x, y);
            int threshold = 8;
            g_object_get(gtk_widget_get_settings(GTK_WIDGET(window_.gobj())), "gtk-dnd-drag-threshold", &threshold,
                         nullptr);
            if (std::abs(x - pendingDrag_->x) < threshold && std::abs(y - pendingDrag_->y) < threshold) return false;
            const PendingCompositorDrag pending = std::move(*pendingDrag_);
            pendingDrag_.reset();
            auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(window_.get_surface());
            if (!toplevel || !pending.device) return false;
            if (!pending.edge) {
                if (isMovable())
                    toplevel->begin_move(pending.device, pending.button, pending.x, pending.y, event->get_time());
                return true;
            }
            toplevel->begin_resize(surfaceEdgeOf(*pending.edge), pending.device, pending.button, pending.x,
                                   pending.y, event->get_time());
            return true;
        }
        case Gdk::Event::Type::BUTTON_RELEASE:
        case Gdk::Event::Type::GRAB_BROKEN:
        case Gdk::Event::Type::TOUCH_CANCEL: pendingDrag_.reset(); return false;
        default: return false;
    }
}

bool GtkWindowPort::onDragEvent(const Glib::RefPtr<const Gdk::Event>& event) {
    if (pendingDrag_) return continuePendingCompositorDrag(event);
    if (!drag_) return false;
    switch (event->get_event_type()) {
        case Gdk::Event::Type::MOTION_NOTIFY: {
            auto pointer = x11::pointerLocation(window_);
            if (!pointer) return true;
            const double dx = pointer->x - drag_->pointerStart.x, dy = pointer->y - drag_->pointerStart.y;
            Rect f = drag_->frameStart;
            if (!drag_->edge) {
                // A lease taken mid-drag holds the window where it is.
                if (isMovable()) moveFrameOrigin({std::round(f.x + dx), std::round(f.y + dy)});
                return true;
            }
            const ResizeEdge e = *drag_->edge;
            const bool left = e == ResizeEdge::left || e == ResizeEdge::topLeft || e == ResizeEdge::bottomLeft;
            const bool right = e == ResizeEdge::right || e == ResizeEdge::topRight || e == ResizeEdge::bottomRight;
            const bool top = e == ResizeEdge::top || e == ResizeEdge::topLeft || e == ResizeEdge::topRight;
            const bool bottom = e == ResizeEdge::bottom || e == ResizeEdge::bottomLeft || e == ResizeEdge::bottomRight;
            auto clampW = [&](double w) { return std::clamp(w, std::max(1.0, limits_.minSize.width), limits_.maxSize.width); };
            auto clampH = [&](double h) { return std::clamp(h, std::max(1.0, limits_.minSize.height), limits_.maxSize.height); };
            if (right) f.width = clampW(drag_->frameStart.width + dx);
            if (left) {
                f.width = clampW(drag_->frameStart.width - dx);
                f.x = drag_->frameStart.maxX() - f.width;
            }
            if (bottom) f.height = clampH(drag_->frameStart.height + dy);
            if (top) {
                f.height = clampH(drag_->frameStart.height - dy);
                f.y = drag_->frameStart.maxY() - f.height;
            }
            setFrame(roundToPixels(f, 1));
            return true;
        }
        case Gdk::Event::Type::BUTTON_RELEASE:
        case Gdk::Event::Type::GRAB_BROKEN:
            drag_.reset();
            return false;
        default: return false;
    }
}

GtkWindowPort* windowPortFor(const Gtk::Widget& widget) {
    auto* root = const_cast<Gtk::Widget&>(widget).get_root();
    auto* window = dynamic_cast<Gtk::Window*>(root);
    if (!window) return nullptr;
    return &GtkWindowPort::forWindow(*window);
}

ShellWindow* shellWindowFor(const Gtk::Widget& widget) { return windowPortFor(widget); }

}  // namespace velra
