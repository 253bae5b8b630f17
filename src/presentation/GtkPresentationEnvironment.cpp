/*
 * Connects the presentation controller to GTK and X11: it answers questions about screens, pointer
 * and compositing, and builds the presentation window. The controller's side owns that window,
 * while the environment keeps only a weak reference, used to pass on option changes. Options are
 * stored here as well, so they reach a window whether they are set before or after it is made.
 */
#include "presentation/GtkPresentationEnvironment.h"

#include <gdk/x11/gdkx.h>
#include <X11/Xlib.h>

#include <cmath>

#include "core/Scheduler.h"
#include "platform/X11Window.h"
#include "presentation/PresentationTween.h"
#include "presentation/VelraPresentationWindow.h"
#include "ui/GtkWindowPort.h"
#include "ui/PreferredPresentationScreen.h"
#include "ui/WindowSizeManager.h"

namespace velra {

namespace {

// The window sizer's window, held weakly: a window destroyed before the stop is not brought back.
class ShellMainWindow final : public PresentationMainWindow {
public:
    explicit ShellMainWindow(WeakShellWindow window) : window_(std::move(window)) {}

    bool exists() const override { return window_.get() != nullptr; }

    void makeKeyAndOrderFront() override {
        // A window that is gone and one of another port type both give null here, and the call
        // then does nothing.
        auto* port = dynamic_cast<GtkWindowPort*>(window_.get());
        if (!port) return;
        Gtk::Window& window = port->gtkWindow();
        window.present();
        x11::raiseAndFocus(window);
    }

private:
    WeakShellWindow window_;
};

Glib::RefPtr<Gdk::Monitor> firstMonitor(const Glib::RefPtr<Gdk::Display>& display) {
    auto monitors = display->get_monitors();
    if (!monitors || monitors->get_n_items() == 0) return {};
    return std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(0));
}

}  // namespace

PresentationScreen presentationScreenOf(const Glib::RefPtr<Gdk::Monitor>& monitor) {
    Gdk::Rectangle g;
    monitor->get_geometry(g);
    PresentationScreen screen;
    screen.frame = {static_cast<double>(g.get_x()), static_cast<double>(g.get_y()), static_cast<double>(g.get_width()),
                    static_cast<double>(g.get_height())};
    // The same work area as the main window's placement reads, so both agree on one screen.
    screen.visibleFrame = x11::visibleFrameOfMonitor(monitor);
    // Kept at 1 or more, so the scale can be used as a divisor.
    screen.backingScale = std::max(1, monitor->get_scale_factor());
    return screen;
}

std::shared_ptr<GtkPresentationEnvironment> GtkPresentationEnvironment::shared() {
    static auto environment = std::make_shared<GtkPresentationEnvironment>();
    return environment;
}

std::optional<PresentationScreen> GtkPresentationEnvironment::preferredPresentationScreen() {
    // The namespace is needed: the bare name would find this method and call itself without end.
    auto monitor = velra::preferredPresentationScreen();
    if (!monitor) return std::nullopt;
    return presentationScreenOf(monitor);
}

std::shared_ptr<PresentationMainWindow> GtkPresentationEnvironment::mainWindow() {
    ShellWindow* window = WindowSizeManager::shared().window();
    if (!window) return nullptr;
    // Each call makes a new wrapper around a weak handle, so holding the result does not keep the
    // main window alive.
    return std::make_shared<ShellMainWindow>(window->weak());
}

void GtkPresentationEnvironment::setPresentationOptions(const PresentationOptions& options) {
    options_ = options;
    if (auto window = window_.lock()) window->applyPresentationOptions(options);
}

std::shared_ptr<PresentationWindowPort> GtkPresentationEnvironment::makePresentationWindow(
    PresentationSessionController& controller, std::shared_ptr<PresentationSurface> content,
    const PresentationWindowConfiguration& configuration) {
    auto* raw = new VelraPresentationWindow(controller, std::move(content), configuration, canFadeWindows());
    // Options set before this window existed are applied now; later ones arrive through
    // setPresentationOptions.
    raw->applyPresentationOptions(options_);
    // The last owner may let go from inside one of the window's own handlers (Ctrl+Q, "Close"):
    // the window is hidden at once and destroyed on the next turn of the loop.
    std::shared_ptr<VelraPresentationWindow> window(raw, [](VelraPresentationWindow* w) {
        w->hide();
        // By now the weak reference has expired, so currentWindow() gives null although the object
        // lives until the posted task runs.
        Scheduler::main().post(0, [w] { delete w; });
    });
    window_ = window;
    return window;
}

bool GtkPresentationEnvironment::reduceMotion() const { return presentationReducesMotion(); }

bool GtkPresentationEnvironment::canFadeWindows() const { return x11::isCompositing(Gdk::Display::get_default()); }

Point GtkPresentationEnvironment::pointerLocation() const {
    auto display = Gdk::Display::get_default();
    // Without an X11 display the default point is returned, as it is when the query below fails.
    if (!display || !GDK_IS_X11_DISPLAY(display->gobj())) return {};
    Display* dpy = gdk_x11_display_get_xdisplay(display->gobj());
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &x, &y, &mask)) return {};
    double scale = 1;
    // The first monitor's scale is used for the whole root window, wherever the pointer is.
    if (auto monitor = firstMonitor(display)) scale = std::max(1, monitor->get_scale_factor());
    // Device pixels become points: at scale 2, a pointer at (3000, 1500) is reported as (1500,
    // 750).
    return {rootX / scale, rootY / scale};
}

// The temporary lock ends with this call, so the raw pointer is valid only while another owner
// holds the window.
VelraPresentationWindow* GtkPresentationEnvironment::currentWindow() const { return window_.lock().get(); }

}  // namespace velra
