#include "presentation/VelraPresentationWindow.h"

#include <gdk/wayland/gdkwayland.h>
#include <gdk/x11/gdkx.h>
#include <gtkmm/eventcontrollerkey.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "platform/KdeServerDecoration.h"
#include "platform/PortalClient.h"
#include "platform/WaylandForeignExport.h"
#include "core/Scheduler.h"
#include "core/Log.h"
#include "platform/X11ForeignDestroy.h"
#include "platform/X11ShownFrame.h"
#include "platform/X11Window.h"
#include "presentation/GtkPresentationEnvironment.h"
#include "presentation/PresentationKeyEquivalents.h"
#include "presentation/PresentationSessionRootView.h"
#include "presentation/PresentationStyle.h"
#include "ui/KeyboardReach.h"

namespace velra {

VelraPresentationWindow::VelraPresentationWindow(PresentationSessionController& controller,
                                                 std::shared_ptr<PresentationSurface> content,
                                                 const PresentationWindowConfiguration& configuration,
                                                 bool compositing)
    : configuration_(configuration), compositing_(compositing) {
    installPresentationStyle();
    x11::treatForeignDestroyAsClose(get_display()->gobj());
    margin_ = compositing_ && configuration_.hasShadow ? kShadowMargin : 0;
    // The desktop cuts a window down to its work area, the shadow's room included: near the edges
    // the shadow gives way (where it would fall off the screen anyway), never the content.
    const Size room = configuration_.room;
    if (margin_ > 0 && !room.isEmpty())
        margin_ = std::clamp(static_cast<int>(std::floor(std::min(room.width - configuration_.size.width,
                                                                  room.height - configuration_.size.height) /
                                                         2)),
                             0, margin_);
    frame_ = {0, 0, configuration_.size.width, configuration_.size.height};

    set_decorated(false);
    set_title("Velra Presentation");
    add_css_class("velra-presentation-window");
    set_default_size(static_cast<int>(std::lround(frame_.width)) + 2 * margin_,
                     static_cast<int>(std::lround(frame_.height)) + 2 * margin_);

    frameBox_.add_css_class("velra-presentation-frame");
    if (margin_ > 0) frameBox_.add_css_class("velra-presentation-shadow");
    frameBox_.set_margin(margin_);
    frameBox_.set_overflow(Gtk::Overflow::HIDDEN);
    // The rounded clip of the hosted view; the X shape does the same for the window without a compositor.
    if (configuration_.cornerRadius > 0) {
        auto css = Gtk::CssProvider::create();
        css->load_from_data(".velra-presentation-frame { border-radius: " +
                            std::to_string(configuration_.cornerRadius) + "px; }");
        frameBox_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    root_ = std::make_unique<PresentationSessionRootView>(controller, std::move(content), configuration_.size);
    root_->set_hexpand(true);
    root_->set_vexpand(true);
    frameBox_.append(*root_);
    set_child(frameBox_);

    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint keycode, Gdk::ModifierType state) { return handleKeyPress(keyval, keycode, state); },
        false);
    add_controller(keys);
    // The tutorial's ring stays while a keyboard user reads the card, as in the main window.
    keepKeyboardFocusShown(*this);

    property_is_active().signal_changed().connect([this] { followVelraActivation(); });

    // A window manager's close (Alt+F4, a taskbar's Close) ends the presentation as Ctrl+Q does;
    // the window itself stays: the controller owns it and releases it after the stop.
    signal_close_request().connect(
        [this] {
            if (auto stop = onCommandQ) stop();
            return true;
        },
        false);
}

VelraPresentationWindow::~VelraPresentationWindow() {
    otherWindowActive_.disconnect();
    withdrawAsPortalParent();
    releaseFrameWaiters();
    onCommandQ = nullptr;
    onCommandArrow = nullptr;
    // The root view is a container of our own: it lets go of its children before it goes.
    frameBox_.remove(*root_);
    root_.reset();
}

bool VelraPresentationWindow::handleKeyPress(unsigned keyval, unsigned keycode, Gdk::ModifierType state) {
    const bool control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
    guint baseKeyval = 0;
    if (control)
        gdk_display_translate_key(get_display()->gobj(), keycode, GdkModifierType(0), 0, &baseKeyval, nullptr,
                                  nullptr, nullptr);
    const auto equivalent = presentationKeyEquivalent(keyval, baseKeyval, control);
    if (!equivalent) {
        // Tab reaches the tutorial's buttons over the dimmed content.
        const bool tab = keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
        if (!tab || control || (state & Gdk::ModifierType::ALT_MASK) == Gdk::ModifierType::ALT_MASK) return false;
        const bool back = keyval == GDK_KEY_ISO_Left_Tab ||
                          (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
        return root_->moveTutorialFocus(!back);
    }
    // Copies: the callbacks are cleared while they run (the stop drops them).
    if (equivalent->action == PresentationKeyEquivalent::Action::stop) {
        if (auto stop = onCommandQ) stop();
    } else if (auto nudge = onCommandArrow) {
        nudge(equivalent->arrow);
    }
    return true;
}

Rect VelraPresentationWindow::frame() const { return frame_; }

void VelraPresentationWindow::placeNativeWindow() {
    if (!get_realized()) return;
    x11::moveTo(*this, {frame_.x - margin_, frame_.y - margin_});
}

void VelraPresentationWindow::setFrameOrigin(Point origin) {
    frame_.x = origin.x;
    frame_.y = origin.y;
    placeNativeWindow();
}

void VelraPresentationWindow::setFrame(const Rect& frame) {
    frame_ = frame;
    if (get_realized()) {
        x11::setFrame(*this, {frame.x - margin_, frame.y - margin_, frame.width + 2 * margin_, frame.height + 2 * margin_});
    } else {
        set_default_size(static_cast<int>(std::lround(frame.width)) + 2 * margin_,
                         static_cast<int>(std::lround(frame.height)) + 2 * margin_);
    }
}

void VelraPresentationWindow::setAlphaValue(double alpha) {
    alpha_ = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    applyAlpha();
}

// On X11 the compositor fades the window by its opacity property: the window is not drawn again
// for every step of the entrance while the page starts loading beside it.
void VelraPresentationWindow::applyAlpha() {
    if (!GDK_IS_X11_DISPLAY(get_display()->gobj())) {
        set_opacity(alpha_);
        return;
    }
    Display* dpy = x11::displayOf(*this);
    const auto xid = x11::xidOf(*this);
    if (!dpy || !xid) return;  // set as the window is realised
    const Atom property = XInternAtom(dpy, "_NET_WM_WINDOW_OPACITY", False);
    if (alpha_ >= 1) {
        XDeleteProperty(dpy, xid, property);
    } else {
        const unsigned long value = static_cast<unsigned long>(std::lround(alpha_ * 0xffffffffu));
        XChangeProperty(dpy, xid, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }
    XFlush(dpy);
}

std::optional<PresentationScreen> VelraPresentationWindow::screen() const {
    auto* self = const_cast<VelraPresentationWindow*>(this);
    auto surface = self->get_surface();
    if (!surface) return std::nullopt;
    auto monitor = self->get_display()->get_monitor_at_surface(surface);
    if (!monitor) return std::nullopt;
    return presentationScreenOf(monitor);
}

void VelraPresentationWindow::makeKeyAndOrderFront() {
    if (!get_realized()) Gtk::Widget::realize();
    placeNativeWindow();
    applyPresentationOptions(options_);
    present();
    placeNativeWindow();
    x11::raiseAndFocus(*this);
}

void VelraPresentationWindow::orderOut() {
    hide();
    releaseFrameWaiters();
}

void VelraPresentationWindow::whenFramePresented(std::function<void()> done) {
    if (!done) return;
    auto clock = get_mapped() ? get_frame_clock() : Glib::RefPtr<Gdk::FrameClock>();
    if (!clock) {
        Scheduler::main().post(0, std::move(done));
        return;
    }
    // What the window shows before the change: the screen check tells it from the new frame. A
    // caller that comes while a check is under way shares it.
    if (!shownFrameCheck_ && GDK_IS_X11_DISPLAY(get_display()->gobj()) && x11::isCompositing(*this))
        if (const auto xid = x11::xidOf(*this))
            shownFrameCheck_ = std::make_unique<x11::ShownFrameCheck>(x11::displayOf(*this), xid);
    frameWaiters_.push_back({std::move(done), 0});
    if (!afterPaint_) {
        afterPaintClock_ = clock;
        afterPaint_ = g_signal_connect(clock->gobj(), "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                           static_cast<VelraPresentationWindow*>(self)->framePainted();
                                       }),
                                       this);
    }
    if (!frameWaitLimit_.pending()) restartFrameWaitLimit();
    if (root_) root_->queue_draw();
}

void VelraPresentationWindow::restartFrameWaitLimit() {
    // A window the desktop stopped drawing (hidden by the compositor, say) must not hold anyone. The
    // limit counts from the last paint: on a loaded machine a window that paints slowly is still
    // on its way to showing the frame the callers wait for.
    auto token = lifetime_.token();
    frameWaitLimit_ = Scheduler::main().schedule(1.5, [this, token] {
        if (token) frameWaitLimitReached();
    });
}

void VelraPresentationWindow::frameWaitLimitReached() {
    disconnectAfterPaint();
    auto waiters = std::move(frameWaiters_);
    frameWaiters_.clear();
    bool unpainted = false;
    for (auto& waiter : waiters) {
        // A frame painted into the window is as good as shown once the screen shows it.
        if (shownFrameCheck_ && waiter.paints > 0) {
            awaitShownOnScreen(std::move(waiter.done));
            continue;
        }
        unpainted |= waiter.paints == 0;
        Scheduler::main().post(0, std::move(waiter.done));
    }
    if (unpainted && get_mapped())
        Logger::capture().notice("The presentation window painted no frame for 1.5 s; a shot may show what it showed");
    if (shownFrameWaiters_.empty()) shownFrameCheck_.reset();
}

void VelraPresentationWindow::framePainted() {
    // The first paint drew the window as it is now; the frame clock paints a second one only once
    // the first has been shown (a compositor's frame callback or frame-drawn message), so after the
    // second the first is on the screen. Without a compositor, cairo's drawing is on the screen as
    // soon as the server has done it (the sync below): the first paint is enough there.
    const int paintsShown = paintShowsAtOnce() ? 1 : 2;
    bool anyDone = false;
    for (auto& waiter : frameWaiters_) anyDone |= ++waiter.paints >= paintsShown;
    if (!anyDone) {
        restartFrameWaitLimit();
        queue_draw();
        return;
    }
    // And whatever the display server still holds of it is processed before anyone reads it.
    gdk_display_sync(get_display()->gobj());
    std::vector<std::function<void()>> ready;
    std::vector<FrameWaiter> waiting;
    for (auto& waiter : frameWaiters_) {
        if (waiter.paints >= paintsShown)
            ready.push_back(std::move(waiter.done));
        else
            waiting.push_back(std::move(waiter));
    }
    frameWaiters_ = std::move(waiting);
    if (frameWaiters_.empty()) {
        disconnectAfterPaint();
        frameWaitLimit_.cancel();
    } else {
        restartFrameWaitLimit();
        queue_draw();
    }
    for (auto& done : ready) {
        if (shownFrameCheck_)
            awaitShownOnScreen(std::move(done));
        else  // outside the frame clock's signal: the callers read the screen
            Scheduler::main().post(0, std::move(done));
    }
}

// Not every compositor tells the toolkit when it has shown a frame (xcompmgr does not), and one
// that is short of time shows it late: two paints prove nothing there. The screen is read where
// the window lies until it shows the window's new contents and nothing of the old.
void VelraPresentationWindow::awaitShownOnScreen(std::function<void()> done) {
    shownFrameWaiters_.push_back(std::move(done));
    if (shownFrameStep_.pending()) return;
    shownFrameDeadline_ = Scheduler::main().now() + 3.0;
    auto token = lifetime_.token();
    shownFrameStep_ = Scheduler::main().schedule(0, [this, token] {
        if (token) checkShownOnScreen();
    });
}

void VelraPresentationWindow::checkShownOnScreen() {
    if (!shownFrameCheck_) return;
    using Answer = x11::ShownFrameCheck::Answer;
    const Answer answer = shownFrameCheck_->check();
    if (answer == Answer::notYet) {
        if (Scheduler::main().now() < shownFrameDeadline_) {
            auto token = lifetime_.token();
            shownFrameStep_ = Scheduler::main().schedule(0.04, [this, token] {
                if (token) checkShownOnScreen();
            });
            return;
        }
        // Covered by another window, or faded by the compositor: the shot goes on with what is there.
        Logger::capture().notice("The screen did not show the presentation's cleared frame within 3 s");
    }
    auto waiters = std::move(shownFrameWaiters_);
    shownFrameWaiters_.clear();
    if (frameWaiters_.empty()) shownFrameCheck_.reset();
    for (auto& waiter : waiters) Scheduler::main().post(0, std::move(waiter));
}

bool VelraPresentationWindow::paintShowsAtOnce() {
    // A GL swap may wait for the display's next refresh, and a compositor shows the window only in
    // its own next frame.
    if (!GDK_IS_X11_DISPLAY(get_display()->gobj()) || x11::isCompositing(*this)) return false;
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(gobj()));
    return renderer && GSK_IS_CAIRO_RENDERER(renderer);
}

void VelraPresentationWindow::disconnectAfterPaint() {
    if (afterPaint_ && afterPaintClock_) g_signal_handler_disconnect(afterPaintClock_->gobj(), afterPaint_);
    afterPaint_ = 0;
    afterPaintClock_.reset();
}

void VelraPresentationWindow::releaseFrameWaiters() {
    disconnectAfterPaint();
    frameWaitLimit_.cancel();
    shownFrameStep_.cancel();
    shownFrameCheck_.reset();
    auto waiters = std::move(frameWaiters_);
    frameWaiters_.clear();
    auto shown = std::move(shownFrameWaiters_);
    shownFrameWaiters_.clear();
    for (auto& done : shown) Scheduler::main().post(0, std::move(done));
    for (auto& waiter : waiters) Scheduler::main().post(0, std::move(waiter.done));
}

void VelraPresentationWindow::releaseContent() {
    // On the next turn: the stop may come from a handler inside the content's own widgets.
    auto token = lifetime_.token();
    Scheduler::main().post(0, [this, token] {
        if (token && root_) root_->releaseContent();
    });
}

void VelraPresentationWindow::invalidateShadow() {
    // The shadow is drawn with the window's own content: a redraw renews it.
    if (margin_ > 0) frameBox_.queue_draw();
}

void VelraPresentationWindow::on_realize() {
    Gtk::Window::on_realize();
    // Before the window maps: a window manager (and a window capture) takes the window for what it
    // shows, not the shadow's room around it.
    if (margin_ > 0) x11::setFrameExtents(*this, margin_, margin_, margin_, margin_);
    placeNativeWindow();
    if (alpha_ < 1) applyAlpha();
}

void VelraPresentationWindow::on_map() {
    Gtk::Window::on_map();
    askCompositorForNoDecoration(*this);  // KWin would frame it with a title bar
    placeNativeWindow();
    updateShape();
    applyStacking(true);
    offerAsPortalParent();
}

void VelraPresentationWindow::on_unmap() {
    withdrawAsPortalParent();
    Gtk::Window::on_unmap();
}

// The window's name for the portals, and who waits for it.
struct VelraPresentationWindow::PortalParent {
    GdkToplevel* exported = nullptr;  // a Wayland export to take back
    std::unique_ptr<wayland::ForeignExport> ownExport;  // where the toolkit cannot export
    std::optional<std::string> handle;
    std::vector<std::function<void(std::string)>> waiting;

    void whenKnown(std::function<void(std::string)> answer) {
        if (handle)
            answer(*handle);
        else
            waiting.push_back(std::move(answer));
    }
    void settle(std::string name) {
        handle = std::move(name);
        for (auto& answer : std::exchange(waiting, {})) answer(*handle);
    }
};

namespace {
// The window the portals were last told of: another presentation window may have come since.
const void* gOfferedParent = nullptr;
}  // namespace

void VelraPresentationWindow::offerAsPortalParent() {
    withdrawAsPortalParent();
    auto surface = get_surface();
    GdkSurface* native = surface ? surface->gobj() : nullptr;
    auto parent = std::make_shared<PortalParent>();
    portalParent_ = parent;
    gOfferedParent = parent.get();
    portal::setParentWindow([parent](std::function<void(std::string)> answer) { parent->whenKnown(std::move(answer)); });
    if (native && GDK_IS_X11_SURFACE(native)) {
        char name[32];
        std::snprintf(name, sizeof name, "x11:%lx", static_cast<unsigned long>(gdk_x11_surface_get_xid(native)));
        parent->settle(name);
    } else if (native && GDK_IS_WAYLAND_TOPLEVEL(native) &&
               wayland::foreignExportRoad(gdk_surface_get_display(native)) == wayland::ForeignExportRoad::own) {
        // KWin offers only the newer export protocol, which the toolkit does not speak; without a
        // parent KDE's screen-sharing question may open under this window.
        std::weak_ptr<PortalParent> weak = parent;
        parent->ownExport = wayland::ForeignExport::start(native, [weak](std::string handle) {
            if (auto p = weak.lock()) p->settle(handle.empty() ? "" : "wayland:" + handle);
        });
        if (!parent->ownExport) parent->settle("");
    } else if (native && GDK_IS_WAYLAND_TOPLEVEL(native) &&
               wayland::foreignExportRoad(gdk_surface_get_display(native)) == wayland::ForeignExportRoad::toolkit) {
        // The compositor hands the handle back a moment later.
        auto* weak = new std::weak_ptr<PortalParent>(parent);
        const bool asked = gdk_wayland_toplevel_export_handle(
            GDK_TOPLEVEL(native),
            [](GdkToplevel*, const char* handle, gpointer data) {
                if (auto p = static_cast<std::weak_ptr<PortalParent>*>(data)->lock())
                    p->settle(std::string("wayland:") + (handle ? handle : ""));
            },
            weak, [](gpointer data) { delete static_cast<std::weak_ptr<PortalParent>*>(data); });
        if (asked)
            parent->exported = GDK_TOPLEVEL(g_object_ref(native));
        else
            parent->settle("");
    } else {
        parent->settle("");
    }
}

void VelraPresentationWindow::withdrawAsPortalParent() {
    auto parent = std::move(portalParent_);
    if (!parent) return;
    if (gOfferedParent == parent.get()) {
        gOfferedParent = nullptr;
        portal::setParentWindow(nullptr);
    }
    parent->ownExport.reset();
    if (parent->exported) {
        gdk_wayland_toplevel_unexport_handle(parent->exported);
        g_object_unref(parent->exported);
        parent->exported = nullptr;
    }
    // Whoever still waits goes without a parent: the window is gone.
    if (!parent->handle) parent->settle("");
}

void VelraPresentationWindow::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::Window::size_allocate_vfunc(width, height, baseline);
    if (width != shapedWidth_ || height != shapedHeight_) updateShape();
    // The content's real size: the desktop may have given the window less (or more) than it asked
    // for. Whole points either way, so a half-point size asked on a scaled screen is no change.
    const double contentWidth = width - 2 * margin_, contentHeight = height - 2 * margin_;
    if (!get_mapped() || contentWidth < 1 || contentHeight < 1) return;
    if (std::abs(contentWidth - frame_.width) < 1 && std::abs(contentHeight - frame_.height) < 1) return;
    frame_.width = contentWidth;
    frame_.height = contentHeight;
    // On the next turn: the controller moves the window, which is no work for the middle of a layout.
    auto token = lifetime_.token();
    Scheduler::main().post(0, [this, token] {
        if (!token) return;
        if (auto changed = onFrameSizeChanged) changed();
    });
}

void VelraPresentationWindow::updateShape() {
    if (!get_mapped()) return;
    shapedWidth_ = get_width();
    shapedHeight_ = get_height();
    if (!compositing_) {
        x11::applyRoundedShape(*this, configuration_.cornerRadius);
        return;
    }
    x11::clearShape(*this);
    if (margin_ <= 0) return;
    // The shadow's margin lets clicks through to the windows beneath.
    Display* dpy = x11::displayOf(*this);
    const auto xid = x11::xidOf(*this);
    if (!dpy || !xid) return;
    const double s = x11::scaleOf(*this);
    XRectangle content{static_cast<short>(std::lround(margin_ * s)), static_cast<short>(std::lround(margin_ * s)),
                       static_cast<unsigned short>(std::lround(frame_.width * s)),
                       static_cast<unsigned short>(std::lround(frame_.height * s))};
    XShapeCombineRectangles(dpy, xid, ShapeInput, 0, 0, &content, 1, ShapeSet, Unsorted);
    XFlush(dpy);
}

void VelraPresentationWindow::applyPresentationOptions(const PresentationOptions& options) {
    options_ = options;
    applyStacking();
}

void VelraPresentationWindow::applyStacking(bool force) {
    const bool yields = yieldsToVelraWindow_ && options_.keepsAbove;
    auto surface = get_surface();
    if (surface && GDK_IS_X11_SURFACE(surface->gobj())) {
        gdk_x11_surface_set_skip_taskbar_hint(surface->gobj(), options_.skipsTaskSwitcher && !yields);
        gdk_x11_surface_set_skip_pager_hint(surface->gobj(), options_.skipsTaskSwitcher && !yields);
    }
    const bool above = options_.keepsAbove && !yields;
    if (!get_mapped() || (!force && toldAbove_ == above)) return;
    // A window never told to keep above has nothing to take back.
    if (above || toldAbove_.value_or(false)) sendAboveState(above);
    toldAbove_ = above;
}

void VelraPresentationWindow::followVelraActivation() {
    // On a later turn: focus passing between two of Velra's windows leaves one before the other has
    // it.
    Scheduler::main().post(0, [this, token = lifetime_.token()] {
        if (!token) return;
        Gtk::Window* inUse = nullptr;
        // Without a window manager that keeps windows above, nothing is above to give way.
        if (!is_active() && x11::windowManagerKeepsAbove(*this))
            for (Gtk::Window* window : Gtk::Window::list_toplevels())
                if (window != this && window->get_mapped() && window->is_active()) inUse = window;
        // A window switcher (openbox's Alt+Tab) holds the keyboard while it cycles and the window in
        // use loses it meanwhile; taken back above and out of the switcher then, the presentation
        // could not be chosen. The manager still names that window active: looked at again shortly.
        if (!inUse && yieldsToVelraWindow_ && !is_active()) {
            if (const unsigned long active = x11::managerActiveWindow(*this))
                for (Gtk::Window* window : Gtk::Window::list_toplevels())
                    if (window != this && window->get_mapped() && x11::xidOf(*window) == active) {
                        Scheduler::main().post(0.5, [this, token = lifetime_.token()] {
                            if (token) followVelraActivation();
                        });
                        return;
                    }
        }
        // That window's own leaving (to another program) is heard too.
        otherWindowActive_.disconnect();
        if (inUse) otherWindowActive_ = inUse->property_is_active().signal_changed().connect([this] { followVelraActivation(); });
        const bool yields = inUse != nullptr;
        if (yields == yieldsToVelraWindow_) return;
        yieldsToVelraWindow_ = yields;
        applyStacking();
        // Taken out of the layer above, the presentation is raised within the normal one by the
        // window manager: the window in use goes over it again.
        if (inUse && options_.keepsAbove) x11::raiseAndFocus(*inUse);
    });
}

void VelraPresentationWindow::sendAboveState(bool above) {
    // The window manager keeps the state; without one nothing restacks windows, and the window
    // raised last stays on top.
    Display* dpy = x11::displayOf(*this);
    const auto xid = x11::xidOf(*this);
    if (!dpy || !xid) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = above ? 1 : 0;  // add : remove
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False));
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(dpy);
}

}  // namespace velra
