#include "ui/BorderlessKeyWindow.h"

#include <gdk/x11/gdkx.h>
#include <giomm/application.h>
#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/Scheduler.h"
#include "platform/KdeServerDecoration.h"
#include "platform/X11ForeignDestroy.h"
#include "platform/X11Window.h"
#include "ui/VelraCursorCoordinator.h"

namespace velra {

void quitApplication() {
    // On a later turn: quitting closes and destroys windows, the caller's among them, and the key
    // or click that asked must be done with its window first.
    Glib::signal_idle().connect_once([] {
        auto app = Gio::Application::get_default();
        if (!app) return;
        if (app->has_action("quit"))
            app->activate_action("quit");
        else
            app->quit();
    });
}

namespace {
void installWindowStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    // The shadow's room is the window's padding: the window's content box stays what the window
    // shows, so widget coordinates, sizes and pointer positions keep to the content.
    const EdgeInsets& room = windowShadow::kRoom;
    auto px = [](double v) { return std::to_string(static_cast<int>(v)) + "px"; };
    css->load_from_data(R"(
        window.velra-borderless { background: transparent; }
        window.velra-borderless > .velra-window-frame {
            background-color: #000000;
            border-radius: 25px;
        }
        window.velra-borderless.velra-window-shadow { padding: )" +
                        px(room.top) + " " + px(room.right) + " " + px(room.bottom) + " " + px(room.left) + R"(; }
        window.velra-borderless.velra-window-shadow > .velra-window-frame { box-shadow: )" +
                        std::string(windowShadow::kBoxShadow) + R"(; }
    )");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}
}  // namespace


BorderlessKeyWindow::BorderlessKeyWindow(int width, int height, double cornerRadius)
    : port_(*this), cornerRadius_(cornerRadius) {
    sizeReported_ = port_.toplevelFrame().sizeReported.connect([this] { updateShape(); });
    installWindowStyle();
    x11::treatForeignDestroyAsClose(get_display()->gobj());
    set_decorated(false);
    set_resizable(false);
    set_default_size(width, height);
    add_css_class("velra-borderless");
    if (auto settings = Gtk::Settings::get_default()) settings->property_gtk_application_prefer_dark_theme() = true;

    // Before any widget: the top handle's double click must be able to stop the event.
    events_ = Gtk::EventControllerLegacy::create();
    events_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    events_->signal_event().connect(sigc::mem_fun(*this, &BorderlessKeyWindow::routeEvent), false);
    add_controller(events_);

    // Presses no widget took drag the window by its background.
    backgroundDrag_ = Gtk::GestureClick::create();
    backgroundDrag_->set_button(GDK_BUTTON_PRIMARY);
    backgroundDrag_->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
    backgroundDrag_->signal_pressed().connect(sigc::mem_fun(*this, &BorderlessKeyWindow::onBackgroundPressed));
    add_controller(backgroundDrag_);

    // A compositor that starts or stops changes what the corners and the shadow need.
    compositing_ = x11::isCompositing(*this);
    compositingChanged_ = x11::onCompositingChanged(get_display(), [this] {
        compositing_ = x11::isCompositing(*this);
        updateShadow();
        updateShape();
    });
}

BorderlessKeyWindow::~BorderlessKeyWindow() {
    compositingChanged_.disconnect();
    surfaceLayout_.disconnect();
    sizeReported_.disconnect();
}

void BorderlessKeyWindow::setShowsAnimatedFramesInside(bool shows) {
    if (!shows) {
        port_.releaseHeldFrame();
        port_.heldFrameChanged = nullptr;
        return;
    }
    // A frame shown inside a larger toplevel: the content is laid out at that frame and the shapes
    // cut the rest away.
    port_.heldFrameChanged = [this] {
        queue_allocate();
        updateShape();
        queue_draw();
    };
}

void BorderlessKeyWindow::setCastsShadow(bool casts) {
    castsShadow_ = casts;
    updateShadow();
}

void BorderlessKeyWindow::updateShadow() {
    // Only X11 is told where the shadow ends (the frame extents): elsewhere the desktop would take
    // the margin for part of the window, placing and sizing it by that, so the window casts none.
    const bool toldExtents = GDK_IS_X11_DISPLAY(get_display()->gobj());
    const EdgeInsets room = castsShadow_ && compositing_ && toldExtents ? windowShadow::kRoom : EdgeInsets{};
    if (room == port_.contentInsets()) return;
    const Rect content = port_.frame();
    port_.setContentInsets(room);
    if (room == EdgeInsets{}) remove_css_class("velra-window-shadow");
    else add_css_class("velra-window-shadow");
    // The toplevel grows or shrinks around the content, which stays where it is.
    if (x11::xidOf(*this)) port_.setFrame(content);
    else set_default_size(static_cast<int>(content.width + room.left + room.right),
                          static_cast<int>(content.height + room.top + room.bottom));
    updateShape();
}

int BorderlessKeyWindow::ClickCounter::press(const Glib::RefPtr<const Gdk::Event>& event, Point at) {
    int doubleClickTime = 400, doubleClickDistance = 5;
    if (auto settings = Gtk::Settings::get_default()) {
        doubleClickTime = settings->property_gtk_double_click_time();
        doubleClickDistance = settings->property_gtk_double_click_distance();
    }
    const guint32 now = event->get_time();
    const bool continues = count > 0 && event->get_button() == button && now - time <= static_cast<guint32>(doubleClickTime) &&
                           std::abs(at.x - where.x) <= doubleClickDistance && std::abs(at.y - where.y) <= doubleClickDistance;
    count = continues ? count + 1 : 1;
    button = event->get_button();
    time = now;
    where = at;
    return count;
}

bool BorderlessKeyWindow::routeEvent(const Glib::RefPtr<const Gdk::Event>& event) {
    auto& cursors = VelraCursorCoordinator::shared();
    const Point p = port_.windowPointOf(event);
    auto edgeCursor = [&] {
        if (auto c = port_.resizeCursor(p)) port_.setCursor(*c);
    };

    switch (event->get_event_type()) {
        case Gdk::Event::Type::BUTTON_PRESS: {
            const int clicks = clicks_.press(event, p);
            if (event->get_button() == GDK_BUTTON_PRIMARY && clicks == 2 && onTopHandleDoubleClick &&
                isInTopHandleZone({static_cast<double>(get_width()), static_cast<double>(get_height())}, p)) {
                onTopHandleDoubleClick();
                return true;
            }
            if (event->get_button() == GDK_BUTTON_PRIMARY && port_.resizeLimits().resizable) {
                const Rect f = port_.frame();
                if (auto edge = resizeEdgeAt({f.width, f.height}, p); edge && port_.resizeCursor(p) != Cursor::arrow()) {
                    port_.performWindowResize(*edge, event);
                    return true;
                }
            }
            cursors.refreshDisplayedCursor(port_);
            edgeCursor();
            return false;
        }
        case Gdk::Event::Type::BUTTON_RELEASE:
        case Gdk::Event::Type::ENTER_NOTIFY:
            cursors.refreshDisplayedCursor(port_);
            edgeCursor();
            return false;
        case Gdk::Event::Type::MOTION_NOTIFY: {
            const auto buttons = Gdk::ModifierType::BUTTON1_MASK | Gdk::ModifierType::BUTTON2_MASK |
                                 Gdk::ModifierType::BUTTON3_MASK;
            const bool dragging = (event->get_modifier_state() & buttons) != Gdk::ModifierType{};
            const double moved = lastMotion_ ? std::abs(p.x - lastMotion_->x) + std::abs(p.y - lastMotion_->y) : 1;
            lastMotion_ = p;
            // Real pointer movement decides at once; anything else waits for the settle.
            if (!dragging && moved >= 0.5) cursors.resolveCursor(port_);
            else cursors.refreshDisplayedCursor(port_);
            edgeCursor();
            return false;
        }
        case Gdk::Event::Type::SCROLL:
            cursors.setScrollHoldUntil(port_.windowNumber(),
                                       Scheduler::main().now() + VelraCursorCoordinator::scrollSettleDelay);
            cursors.refreshDisplayedCursor(port_);
            return false;
        case Gdk::Event::Type::LEAVE_NOTIFY:
            lastMotion_.reset();
            return false;
        default: return false;
    }
}

void BorderlessKeyWindow::onBackgroundPressed(int, double, double) {
    if (!port_.isMovableByWindowBackground()) return;
    // Kit buttons claim their press only at release: a held click must stay theirs.
    port_.performWindowDrag(backgroundDrag_->get_current_event(), true);
}

void BorderlessKeyWindow::on_realize() {
    Gtk::Window::on_realize();
    // The shape follows the toplevel, which a window manager may resize after GTK allocated the
    // content (and the content's size need not change with it: the shadow's margin comes or goes).
    surfaceLayout_.disconnect();
    frameExtents_ = {};  // a new X window has none yet
    bounding_.reset();
    input_.reset();
    if (auto surface = get_surface())
        surfaceLayout_ = surface->signal_layout().connect([this](int width, int height) {
            if (width != shapedWidth_ || height != shapedHeight_) updateShape();
        });
}

void BorderlessKeyWindow::on_map() {
    Gtk::Window::on_map();
    askCompositorForNoDecoration(*this);
    updateShape();
    if (centerPending_) centerOnScreen();
}

void BorderlessKeyWindow::size_allocate_vfunc(int width, int height, int baseline) {
    if (auto held = heldSizeOf(width, height)) {
        width = held->first;
        height = held->second;
    }
    Gtk::Window::size_allocate_vfunc(width, height, baseline);
    auto surface = get_surface();
    if (surface && (surface->get_width() != shapedWidth_ || surface->get_height() != shapedHeight_)) updateShape();
}

void BorderlessKeyWindow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    Gtk::Window::snapshot_vfunc(snapshot);
    // The hairline border lies over the content and takes no room from it.
    int width = get_width(), height = get_height();
    if (auto held = heldSizeOf(width, height)) {
        width = held->first;
        height = held->second;
        // Beyond the frame held, the toplevel shows nothing: clear nodes there make the renderer
        // clear what it never drew (a compositor would show it) whenever the frame moves.
        const GdkRGBA clear{0, 0, 0, 0};
        constexpr float kFar = 1 << 15;
        const graphene_rect_t right = GRAPHENE_RECT_INIT(static_cast<float>(width), -kFar, kFar, 2 * kFar);
        const graphene_rect_t below = GRAPHENE_RECT_INIT(-kFar, static_cast<float>(height), 2 * kFar, kFar);
        gtk_snapshot_append_color(snapshot->gobj(), &clear, &right);
        gtk_snapshot_append_color(snapshot->gobj(), &clear, &below);
    }
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
    GskRoundedRect outline;
    gsk_rounded_rect_init_from_rect(&outline, &bounds, static_cast<float>(cornerRadius_));
    const float widths[4] = {1, 1, 1, 1};
    const GdkRGBA colour{1, 1, 1, 0.1f};
    const GdkRGBA colours[4] = {colour, colour, colour, colour};
    gtk_snapshot_append_border(snapshot->gobj(), &outline, widths, colours);
}

void BorderlessKeyWindow::updateShape() {
    if (!get_mapped()) return;
    // The size the X server reported last: GDK may already count a size that the server has yet
    // to take, and the shape must fit the window as it is. Its report of a new size shapes again.
    const auto held = port_.heldToplevelSize();
    const auto toplevel = held ? held : port_.toplevelFrame().reportedSize();
    if (!toplevel || toplevel->width <= 0 || toplevel->height <= 0) return;
    shapedWidth_ = static_cast<int>(std::lround(toplevel->width));
    shapedHeight_ = static_cast<int>(std::lround(toplevel->height));
    const EdgeInsets& room = port_.contentInsets();
    // With a compositor the transparent corners blend; without one they would show black.
    const Bounding bounding = compositing_ ? Bounding{} : Bounding{true, *toplevel, cornerRadius_};
    // With a compositor only the content takes clicks: the shadow's margin lets them through (while
    // the server still holds a toplevel too small for any content, all of it does).
    std::optional<Rect> input;
    if (compositing_ && (room != EdgeInsets{} || held)) {
        const Rect content{room.left, room.top, shapedWidth_ - room.left - room.right,
                           shapedHeight_ - room.top - room.bottom};
        if (!content.isEmpty()) input = content;
    }
    if (bounding != bounding_) {
        bounding_ = bounding;
        if (bounding.rounded) x11::applyRoundedShape(*this, bounding.radius, bounding.size);
        else x11::clearShape(*this);
    }
    if (input_ != input) {
        input_ = input;
        x11::setInputShape(*this, input);
    }
    if (room != frameExtents_) {
        frameExtents_ = room;
        x11::setFrameExtents(*this, room.left, room.right, room.top, room.bottom);
    }
}

std::optional<std::pair<int, int>> BorderlessKeyWindow::heldSizeOf(int width, int height) {
    // The widget's size relates to the toplevel's as the held widget size to the held toplevel's.
    const auto held = port_.heldToplevelSize();
    auto surface = get_surface();
    if (!held || !surface) return std::nullopt;
    const int w = width - (surface->get_width() - static_cast<int>(std::lround(held->width)));
    const int h = height - (surface->get_height() - static_cast<int>(std::lround(held->height)));
    return std::pair{std::clamp(w, 1, width), std::clamp(h, 1, height)};
}

void BorderlessKeyWindow::centerOnScreen() {
    if (!get_mapped()) {
        centerPending_ = true;
        return;
    }
    centerPending_ = false;
    auto screen = x11::visibleFrameFor(*this);
    if (!screen) return;
    // The content's size: the X window may not have its own yet when the window maps.
    int w = get_width(), h = get_height();
    if (w <= 0 || h <= 0) {
        const EdgeInsets& room = port_.contentInsets();
        get_default_size(w, h);
        w -= static_cast<int>(room.left + room.right);
        h -= static_cast<int>(room.top + room.bottom);
    }
    port_.moveFrameOrigin({std::round(screen->x + (screen->width - w) / 2), std::round(screen->y + (screen->height - h) / 2)});
}

void BorderlessKeyWindow::makeKeyAndOrderFront() {
    present();
    x11::raiseAndFocus(*this);
}

}  // namespace velra
