/*
 * Builds a pill from two layers, a glass background and a row of two painted circles; the row
 * alone decides the size and both layers are given all of it. The pointer entering or leaving the
 * pill sets one flag, which both circles read through their pill reference as they paint. A click
 * or an activation key on a circle calls the pill's onClose or onMinimise, looked up at that
 * moment, so a callback replaced later takes effect.
 */
#include "app/TrafficLightPill.h"

#include <gtkmm/application.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/window.h>

#include "ui/BorderlessKeyWindow.h"
#include "ui/HeaderGlassPillSurface.h"
#include "ui/KeyboardReach.h"
#include "ui/MacCursorRegionView.h"

namespace velra {

namespace {

// One 14 x 14 circle; its mark shows while the pill is hovered.
class TrafficLightControl : public Gtk::Widget {
public:
    TrafficLightControl(TrafficLightPill& pill, TrafficLightPill::Control control) : pill_(pill), control_(control) {
        // A button to the keyboard and to screen readers as well: Tab reaches it, Space or Return
        // does what a click does.
        g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_BUTTON, nullptr);
        // The closing -1 ends the variadic list of property and value pairs.
        gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       control == TrafficLightPill::Control::close ? "Close" : "Minimise", -1);
        set_focusable(true);
        add_css_class("velra-focus-ring");
        add_css_class("velra-focus-ring-round");
        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                // False passes other keys on, so Tab can still move the focus.
                if (!isActivationKey(keyval)) return false;
                act();
                return true;
            },
            false);
        add_controller(keys);
        set_size_request(14, 14);
        set_halign(Gtk::Align::CENTER);
        set_valign(Gtk::Align::CENTER);
        auto click = Gtk::GestureClick::create();
        click->set_button(GDK_BUTTON_PRIMARY);
        click->signal_pressed().connect([click](int, double, double) { click->set_state(Gtk::EventSequenceState::CLAIMED); });
        click->signal_released().connect([this](int nPress, double x, double y) {
            // A release outside the circle cancels the click, and the second release of a double
            // click has nPress 2, so the action runs once.
            if (nPress == 1 && contains(x, y)) act();
        });
        add_controller(click);
    }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const double w = get_width(), h = get_height();
        auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, get_width(), get_height()));
        cr->arc(w / 2, h / 2, std::min(w, h) / 2, 0, 2 * M_PI);
        cr->set_source_rgba(1, 1, 1, control_ == TrafficLightPill::Control::close ? 0.85 : 0.25);
        cr->fill();
        if (!pill_.isHovering()) return;
        // The marks: a small heavy cross or bar, black at 0.65.
        cr->set_source_rgba(0, 0, 0, 0.65);
        cr->set_line_width(1.6);
        cr->set_line_cap(Cairo::Context::LineCap::ROUND);
        // For a 14 x 14 circle c is 7, so the cross spans 4.4 to 9.6 and the bar 4 to 10, before
        // the round caps add 0.8 at each end.
        const double c = w / 2, r = 2.6;
        if (control_ == TrafficLightPill::Control::close) {
            cr->move_to(c - r, h / 2 - r);
            cr->line_to(c + r, h / 2 + r);
            cr->move_to(c + r, h / 2 - r);
            cr->line_to(c - r, h / 2 + r);
        } else {
            cr->move_to(c - r - 0.4, h / 2);
            cr->line_to(c + r + 0.4, h / 2);
        }
        cr->stroke();
    }

private:
    void act() {
        auto& action = control_ == TrafficLightPill::Control::close ? pill_.onClose : pill_.onMinimise;
        // Calling an empty std::function would throw, so a cleared callback makes the control do
        // nothing.
        if (action) action();
    }

    // Not owned: painting and acting both go through this reference, so the pill must outlive its
    // circles.
    TrafficLightPill& pill_;
    TrafficLightPill::Control control_;
};

}  // namespace

TrafficLightPill::TrafficLightPill() {
    onClose = &TrafficLightPill::terminateApplication;
    onMinimise = &TrafficLightPill::minimiseKeyWindow;
    keepStrandedFocusAway(*this);
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::START);

    background_ = Gtk::make_managed<HeaderGlassPillSurface>(VelraShape::roundedRectangle(15, true));
    // Parented before the row, because GTK draws children in order and the glass must lie beneath
    // the circles.
    background_->set_parent(*this);

    row_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
    // With these margins, two 14-wide circles and the gap of 7, the pill is 10+14+7+14+10 = 55
    // wide and 8+14+8 = 30 high, if the cursor wrappers add nothing; the corner radius of 15 is
    // half that height.
    row_->set_margin_start(10);
    row_->set_margin_end(10);
    row_->set_margin_top(8);
    row_->set_margin_bottom(8);
    for (Control control : {Control::close, Control::minimise}) {
        auto* circle = Gtk::make_managed<TrafficLightControl>(*this, control);
        row_->append(macCursorModifier(*circle, Cursor::arrow()));
    }
    row_->set_parent(*this);
    // A managed widget's destructor runs after GTK disposed of it: the children go back then.
    signal_destroy().connect([this] {
        while (auto* child = get_first_child()) child->unparent();
    });

    hover_ = Gtk::EventControllerMotion::create();
    hover_->signal_enter().connect([this](double, double) { setHovering(true); });
    hover_->signal_leave().connect([this] { setHovering(false); });
    add_controller(hover_);
}

TrafficLightPill::~TrafficLightPill() {
    // Covers children still attached at this point; each unparent moves the next child to the
    // front, so the loop ends when none is left.
    if (gobj())
        while (auto* child = get_first_child()) child->unparent();
}

void TrafficLightPill::setHovering(bool hovering) {
    if (hovering == isHovering_) return;
    isHovering_ = hovering;
    // GTK reuses a widget's last painting until a redraw is queued, so the marks would not change
    // without this. The circle is looked for one level down, inside the cell the cursor modifier
    // returned.
    for (auto* cell = row_->get_first_child(); cell; cell = cell->get_next_sibling())
        if (auto* content = cell->get_first_child()) content->queue_draw();
}

void TrafficLightPill::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                     int& minimumBaseline, int& naturalBaseline) const {
    row_->measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    // -1 tells GTK that the pill has no baseline to align by.
    minimumBaseline = naturalBaseline = -1;
}

void TrafficLightPill::size_allocate_vfunc(int width, int height, int baseline) {
    const Gtk::Allocation all(0, 0, width, height);
    background_->size_allocate(all, baseline);
    row_->size_allocate(all, baseline);
}

void TrafficLightPill::terminateApplication() { quitApplication(); }

void TrafficLightPill::minimiseKeyWindow() {
    // The search ends at the first active window, so one call minimises one window at most.
    for (auto* window : Gtk::Window::list_toplevels())
        if (window->is_active()) {
            window->minimize();
            return;
        }
}

}  // namespace velra
