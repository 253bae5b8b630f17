#include "web/OffscreenRenderWindow.h"

#include <gdk/x11/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>

#include "platform/KdeServerDecoration.h"
#include "platform/X11Window.h"

namespace velra {

namespace {

// The largest coordinate an X window's position can hold (a 16-bit signed field of the protocol).
constexpr double kMaxXCoordinate = 32767;

// The window is unknown to the window manager: no decorations, taskbar entry or window cycling,
// and no stacking or focus of the manager's. Only possible before it is first mapped.
void makeOverrideRedirect(Gtk::Window& window) {
    Display* dpy = x11::displayOf(window);
    const auto xid = x11::xidOf(window);
    if (!dpy || !xid) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(dpy, xid, CWOverrideRedirect, &attributes);
}

// No pointer event ever lands on the window: an empty input region, set through GDK so that GDK
// keeps it (and puts it on the X window as an empty input shape).
void closeToPointer(Gtk::Window& window) {
    auto surface = window.get_surface();
    if (!surface) return;
    cairo_region_t* empty = cairo_region_create();
    gdk_surface_set_input_region(surface->gobj(), empty);
    cairo_region_destroy(empty);
}

// Nearly transparent where a compositor could show it; without one the window is plain, as
// alpha would only turn black there, and it lies off the monitors anyway.
void makeNearlyTransparent(Gtk::Window& window) {
    if (!x11::isCompositing(window)) return;
    Display* dpy = x11::displayOf(window);
    const auto xid = x11::xidOf(window);
    // On Wayland the compositor places the window where it likes: the toolkit draws it faint.
    if (!dpy) window.set_opacity(0.01);
    if (!dpy || !xid) return;
    const unsigned long opacity = static_cast<unsigned long>(0.01 * 0xFFFFFFFFu);
    XChangeProperty(dpy, xid, XInternAtom(dpy, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&opacity), 1);
}

std::vector<Rect> monitorFrames(const Glib::RefPtr<Gdk::Display>& display) {
    std::vector<Rect> frames;
    auto monitors = display->get_monitors();
    for (guint i = 0; i < monitors->get_n_items(); ++i) {
        auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(i));
        if (!monitor) continue;
        Gdk::Rectangle g;
        monitor->get_geometry(g);
        frames.push_back({double(g.get_x()), double(g.get_y()), double(g.get_width()), double(g.get_height())});
    }
    return frames;
}

// A widget's natural size.
Size naturalSize(Gtk::Widget& widget) {
    int minimum = 0, natural = 0, minimumBaseline = 0, naturalBaseline = 0;
    widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
    const int width = std::max(minimum, natural);
    widget.measure(Gtk::Orientation::VERTICAL, width, minimum, natural, minimumBaseline, naturalBaseline);
    return {double(width), double(std::max(minimum, natural))};
}

}  // namespace

// Asks for one point but lays its child out at the child's own size, clipped.
class OffscreenRenderWindow::Bin final : public Gtk::Widget {
public:
    Bin() { set_overflow(Gtk::Overflow::HIDDEN); }
    ~Bin() override { setChild(nullptr); }

    void setChild(Gtk::Widget* child) {
        if (child_) child_->unparent();
        child_ = child;
        if (child_) child_->set_parent(*this);
        queue_resize();
    }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = 1;
        minimumBaseline = naturalBaseline = -1;
    }

    void size_allocate_vfunc(int, int, int baseline) override {
        if (!child_) return;
        const Size size = naturalSize(*child_);
        child_->size_allocate(Gtk::Allocation(0, 0, int(size.width), int(size.height)), baseline);
    }

private:
    Gtk::Widget* child_ = nullptr;
};

OffscreenRenderWindow::OffscreenRenderWindow(Gtk::Widget& content)
    : bin_(std::make_unique<Bin>()), content_(&content) {
    set_decorated(false);
    set_resizable(false);
    bin_->setChild(&content);
    set_child(*bin_);
    // On every X window it gets: a window destroyed by another program is let go as closed (kept,
    // unrealized), and the next order-in makes a new one.
    signal_realize().connect(
        [this] {
            makeOverrideRedirect(*this);
            closeToPointer(*this);
            makeNearlyTransparent(*this);
            moveWindowBeyondScreens(*this);
        },
        true);
    signal_close_request().connect([] { return true; }, false);
    // Nobody sees it, screen readers neither (GTK presents a window again each time it shows it).
    hideFromReaders();
    signal_show().connect([this] { hideFromReaders(); }, true);
    // On Wayland its one-pixel window is mapped: KWin would frame it with a title bar.
    signal_map().connect([this] { askCompositorForNoDecoration(*this); });
    gtk_widget_realize(GTK_WIDGET(gobj()));
    // GTK 4.8 gives a window its accessible half when it first shows, and, asked by a screen
    // reader for the application's windows, names one that never showed by a path it does not have
    // and crashes. Beyond the monitors and closed to the pointer, the window shows once now, unseen.
    // (On Wayland a shown window is a window the desktop may focus: not there.)
    if (x11::displayOf(*this)) {
        set_visible(true);
        set_visible(false);
    }
}

OffscreenRenderWindow::~OffscreenRenderWindow() {
    set_visible(false);
    unset_child();
    bin_.reset();
}

Size OffscreenRenderWindow::contentSize() const { return content_ ? naturalSize(*content_) : Size{}; }

void OffscreenRenderWindow::releaseContent() {
    bin_->setChild(nullptr);
    content_ = nullptr;
}

void OffscreenRenderWindow::orderIn() {
    // Shown, not presented: presenting would ask for the input focus.
    set_visible(true);
    Display* dpy = x11::displayOf(*this);
    const auto xid = x11::xidOf(*this);
    if (!dpy || !xid) return;
    XLowerWindow(dpy, xid);
    XFlush(dpy);
}

void OffscreenRenderWindow::orderOut() { set_visible(false); }

void OffscreenRenderWindow::hideFromReaders() {
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

Point offscreenWindowOrigin(const std::vector<Rect>& monitors, Size windowSize, double scale) {
    double maxX = 0, maxY = 0;
    for (const Rect& m : monitors) {
        if (m.isEmpty()) continue;
        maxX = std::max(maxX, m.maxX());
        maxY = std::max(maxY, m.maxY());
    }
    const double limit = std::floor(kMaxXCoordinate / std::max(scale, 1.0));
    return {std::min(maxX + windowSize.width + kOffscreenGap, limit),
            std::min(maxY + windowSize.height + kOffscreenGap, limit)};
}

std::unique_ptr<OffscreenRenderWindow> makeOffscreenRenderWindow(Gtk::Widget& content) {
    return std::make_unique<OffscreenRenderWindow>(content);
}

void moveWindowBeyondScreens(OffscreenRenderWindow& window) {
    const Point origin =
        offscreenWindowOrigin(monitorFrames(window.get_display()), window.contentSize(), x11::scaleOf(window));
    x11::moveTo(window, origin);
}

// ---- OffscreenRenderer ----

OffscreenRenderer::OffscreenRenderer(std::unique_ptr<VelraNoSafeAreaWebView> webView, Size size, double renderScale)
    : webView_(std::move(webView)), size_(size), renderScale_(std::max(renderScale, 1.0)) {
    applySize(1.0);
    window_ = makeOffscreenRenderWindow(webView_->widget());
    // Now that the window knows its display's scale, zoom only by what the display leaves over.
    applySize(1.0);
    moveWindowBeyondScreens(*window_);
}

OffscreenRenderer::~OffscreenRenderer() {
    webView_->stopLoading();
    window_.reset();
}

void OffscreenRenderer::applySize(double pageZoom) {
    const double displayScale = window_ ? x11::scaleOf(*window_) : 1.0;
    const double zoom = std::max(renderScale_ / displayScale, 1.0);
    webView_->widget().set_size_request(static_cast<int>(std::lround(size_.width * zoom)),
                                        static_cast<int>(std::lround(size_.height * zoom)));
    webView_->setPageZoom(pageZoom * zoom);
}

void OffscreenRenderer::putIntoService(Size size, double pageZoom) {
    stopCheck_.cancel();
    size_ = size;
    applySize(pageZoom);
    moveWindowBeyondScreens(*window_);
    window_->orderIn();
    active_ = true;
}

void OffscreenRenderer::retire() {
    const bool wasActive = active_;
    const bool wasLoading = webView_->isLoading();
    active_ = false;
    webView_->stopLoading();
    window_->orderOut();
    if (!wasActive) return;
    // A page still coming in may have taken the stop and yet keep all it read in its process, which
    // WebKit then keeps for the blank page: that process goes now, and the blank page gets a new one.
    if (wasLoading) webView_->terminateWebProcess();
    loadBlankPage();
    stopCheck_ = Scheduler::main().schedule(kStopGrace, [this] {
        if (active_ || !webView_->isLoading()) return;
        webView_->terminateWebProcess();
        loadBlankPage();
    });
}

void OffscreenRenderer::loadBlankPage() { webView_->loadHTML(kOffscreenBlankPageHTML); }

}  // namespace velra
