/*
 * Implements an undecorated GTK window that draws its own rounded outline and handles the pointer
 * work a window frame would otherwise do. A capture-phase controller sees events before the
 * widgets: it consumes a press that double-clicks the top handle or starts an edge resize, and
 * otherwise updates the cursor and lets the event go on. A primary press that comes through to the
 * bubble phase may drag the window. Shape and position need a mapped window, so both are put off
 * until on_map() when asked for earlier.
 */
#include "app/BorderlessKeyWindow.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <cmath>

#include "app/VelraCursorCoordinator.h"
#include "core/Scheduler.h"
#include "platform/X11ForeignDestroy.h"
#include "platform/X11Window.h"

namespace velra {

namespace {
// The provider belongs to the display and not to one window, so a single static flag serves all
// windows; without it each new window would add another copy.
void installWindowStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(R"(
        window.velra-borderless { background: transparent; }
        window.velra-borderless > .velra-window-frame {
            background-color: #000000;
            border-radius: 25px;
        }
    )");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}
}  // namespace

BorderlessKeyWindow::BorderlessKeyWindow(int width, int height, double cornerRadius)
    : port_(*this), cornerRadius_(cornerRadius) {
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
    // The false connects the handler ahead of the default one, so that returning true stops the
    // event before any widget gets it.
    events_->signal_event().connect(sigc::mem_fun(*this, &BorderlessKeyWindow::routeEvent), false);
    add_controller(events_);

    // Presses no widget took drag the window by its background.
    backgroundDrag_ = Gtk::GestureClick::create();
    backgroundDrag_->set_button(GDK_BUTTON_PRIMARY);
    backgroundDrag_->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
    backgroundDrag_->signal_pressed().connect(sigc::mem_fun(*this, &BorderlessKeyWindow::onBackgroundPressed));
    add_controller(backgroundDrag_);
}

BorderlessKeyWindow::~BorderlessKeyWindow() = default;

// Returns the place of this press in a run: 1 for a single click, 2 for a double. Each press is
// compared with the one just before it, not with the first. With a limit of 400 ms, presses at
// 1000, 1300 and 1800 give 1, 2 and 1, since the last gap is 500.
int BorderlessKeyWindow::ClickCounter::press(const Glib::RefPtr<const Gdk::Event>& event, Point at) {
    int doubleClickTime = 400, doubleClickDistance = 5;
    if (auto settings = Gtk::Settings::get_default()) {
        doubleClickTime = settings->property_gtk_double_click_time();
        doubleClickDistance = settings->property_gtk_double_click_distance();
    }
    const guint32 now = event->get_time();
    // The subtraction is unsigned, so it survives the wrap of the 32-bit event clock: 5 minus
    // 4294967290 gives 11. A count of 0 means there is no earlier press to compare with.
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
    // Called after the coordinator, so that near an edge the resize cursor has the last word;
    // elsewhere there is none and the coordinator's choice stands.
    auto edgeCursor = [&] {
        if (auto c = port_.resizeCursor(p)) port_.setCursor(*c);
    };

    switch (event->get_event_type()) {
        case Gdk::Event::Type::BUTTON_PRESS: {
            const int clicks = clicks_.press(event, p);
            // Testing for exactly 2 fires the handler once per run; a third quick press does not
            // fire it again.
            if (event->get_button() == GDK_BUTTON_PRIMARY && clicks == 2 && onTopHandleDoubleClick &&
                isInTopHandleZone({static_cast<double>(get_width()), static_cast<double>(get_height())}, p)) {
                onTopHandleDoubleClick();
                return true;
            }
            if (event->get_button() == GDK_BUTTON_PRIMARY && port_.resizeLimits().resizable) {
                const Rect f = port_.frame();
                // An edge whose cursor is the plain arrow starts no resize, and the press goes on
                // to the widgets.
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
            // The first motion after a leave has no earlier point and counts as 1, which passes
            // the 0.5 threshold. A step of 0.2 in both directions gives 0.4 and does not.
            const double moved = lastMotion_ ? std::abs(p.x - lastMotion_->x) + std::abs(p.y - lastMotion_->y) : 1;
            lastMotion_ = p;
            // Real pointer movement decides at once; anything else waits for the settle.
            if (!dragging && moved >= 0.5) cursors.resolveCursor(port_);
            else cursors.refreshDisplayedCursor(port_);
            edgeCursor();
            return false;
        }
        case Gdk::Event::Type::SCROLL:
            // Each scroll event sets the end of the hold anew, counted from now.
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
    port_.performWindowDrag(backgroundDrag_->get_current_event());
}

void BorderlessKeyWindow::on_map() {
    Gtk::Window::on_map();
    updateShape();
    if (centerPending_) centerOnScreen();
}

void BorderlessKeyWindow::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::Window::size_allocate_vfunc(width, height, baseline);
    // Compares with the size last shaped, so repeated allocations of one size cost no X11 calls.
    if (width != shapedWidth_ || height != shapedHeight_) updateShape();
}

void BorderlessKeyWindow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    Gtk::Window::snapshot_vfunc(snapshot);
    // The hairline border lies over the content and takes no room from it.
    const float w = static_cast<float>(get_width()), h = static_cast<float>(get_height());
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
    GskRoundedRect outline;
    // The radius is the one updateShape() uses, so the line follows the cut corner.
    gsk_rounded_rect_init_from_rect(&outline, &bounds, static_cast<float>(cornerRadius_));
    const float widths[4] = {1, 1, 1, 1};
    const GdkRGBA colour{1, 1, 1, 0.1f};
    const GdkRGBA colours[4] = {colour, colour, colour, colour};
    gtk_snapshot_append_border(snapshot->gobj(), &outline, widths, colours);
}

void BorderlessKeyWindow::updateShape() {
    // The sizes stay unrecorded before the map; on_map() calls this again.
    if (!get_mapped()) return;
    shapedWidth_ = get_width();
    shapedHeight_ = get_height();
    // With a compositor the transparent corners blend; without one they would show black.
    if (x11::isCompositing(*this)) x11::clearShape(*this);
    else x11::applyRoundedShape(*this, cornerRadius_);
}

// Before the map this only leaves a note for on_map(). On a 1920 by 1080 area at 0,0, a 420 by 700
// window goes to 750,190.
void BorderlessKeyWindow::centerOnScreen() {
    if (!get_mapped()) {
        centerPending_ = true;
        return;
    }
    centerPending_ = false;
    auto screen = x11::visibleFrameFor(*this);
    if (!screen) return;
    int w = get_width(), h = get_height();
    // Falls back to the requested size while no size has been allocated.
    if (w <= 0 || h <= 0) get_default_size(w, h);
    x11::moveTo(*this, {std::round(screen->x + (screen->width - w) / 2), std::round(screen->y + (screen->height - h) / 2)});
}

void BorderlessKeyWindow::makeKeyAndOrderFront() {
    present();
    x11::raiseAndFocus(*this);
}

}  // namespace velra
