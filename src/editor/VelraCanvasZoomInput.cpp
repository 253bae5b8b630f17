/*
 * Turns a touchpad pinch and Ctrl+wheel over a widget into the same magnify calls on the editor
 * model. Both send a cumulative factor with an anchor in unit points of the stage, then an end,
 * which GTK signals for the pinch and a timer for the wheel. A third controller follows the
 * pointer in pointer_, so that the wheel has a place to zoom about.
 */
#include "editor/VelraCanvasZoomInput.h"

#include <gtk/gtk.h>
#include <gtkmm/native.h>

#include <algorithm>
#include <cmath>

#include "editor/VelraEditorModel.h"

namespace velra {

VelraCanvasZoomInput::VelraCanvasZoomInput(Gtk::Widget& widget, VelraEditorModel& editor,
                                           std::function<Size()> stageInset, std::function<bool()> isActive)
    : widget_(widget), editor_(editor), stageInset_(std::move(stageInset)), isActive_(std::move(isActive)) {
    pinch_ = Gtk::GestureZoom::create();
    // The pinch zooms about where the fingers' box was centred when it began.
    pinch_->signal_begin().connect([this](Gdk::EventSequence*) {
        if (!active()) {
            pinch_->set_state(Gtk::EventSequenceState::DENIED);
            return;
        }
        double cx = 0, cy = 0;
        pinchAnchor_ = pinch_->get_bounding_box_center(cx, cy) ? stageUnitPoint({cx, cy}) : UnitPoint::center();
    });
    // GTK gives the scale relative to the start of the pinch, not to the last event, the same
    // cumulative form that wheelMagnification_ has.
    pinch_->signal_scale_changed().connect([this](double scale) {
        if (active()) editor_.handleCanvasMagnifyChanged(scale, pinchAnchor_);
    });
    pinch_->signal_end().connect([this](Gdk::EventSequence*) {
        // Asks the model and not active(), so a magnification under way is closed even if isActive
        // has turned false meanwhile.
        if (editor_.isMagnifying.get()) editor_.handleCanvasMagnifyEnded();
    });
    widget_.add_controller(pinch_);

    wheel_ = Gtk::EventControllerScroll::create();
    wheel_->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
    wheel_->signal_scroll().connect([this](double, double dy) { return handleScroll(dy); }, false);
    widget_.add_controller(wheel_);

    motion_ = Gtk::EventControllerMotion::create();
    motion_->signal_motion().connect([this](double x, double y) { pointer_ = Point{x, y}; });
    motion_->signal_enter().connect([this](double x, double y) { pointer_ = Point{x, y}; });
    motion_->signal_leave().connect([this] { pointer_.reset(); });
    widget_.add_controller(motion_);
}

VelraCanvasZoomInput::~VelraCanvasZoomInput() {
    // The timer and the controllers' handlers capture this, so they must go before the members do.
    // The widget is held by reference and must still exist here.
    wheelEnd_.cancel();
    for (const Glib::RefPtr<Gtk::EventController>& c :
         {Glib::RefPtr<Gtk::EventController>(pinch_), Glib::RefPtr<Gtk::EventController>(wheel_),
          Glib::RefPtr<Gtk::EventController>(motion_)})
        if (c->get_widget() == &widget_) widget_.remove_controller(c);
}

Point VelraCanvasZoomInput::stagePoint(Point p) const {
    const Size inset = stageInset_ ? stageInset_() : Size{};
    // Half the inset lies on each side of the centred stage: with an inset of 40 × 20, the
    // widget's point (20, 10) is the stage's origin.
    return {p.x - inset.width / 2, p.y - inset.height / 2};
}

UnitPoint VelraCanvasZoomInput::stageUnitPoint(Point p) const {
    const Size inset = stageInset_ ? stageInset_() : Size{};
    const double w = widget_.get_width() - inset.width, h = widget_.get_height() - inset.height;
    const Point q = stagePoint(p);
    // Points in the margin are not clamped: in a widget 400 wide with an inset of 40, x = 2 gives
    // (2 - 20) / 360 = -0.05. A size of zero is caught by the next line.
    const UnitPoint u{q.x / w, q.y / h};
    if (!(w > 0) || !(h > 0) || !std::isfinite(u.x) || !std::isfinite(u.y)) return UnitPoint::center();
    return u;
}

std::optional<Point> VelraCanvasZoomInput::pointerNow() {
    // Before any enter or motion event has come, the device's position is queried instead. It is
    // in surface coordinates, so the surface transform is taken off before mapping from the native
    // widget to this one.
    if (pointer_) return pointer_;
    auto device = wheel_->get_current_event_device();
    auto* native = widget_.get_native();
    auto surface = native ? native->get_surface() : nullptr;
    if (!device || !surface) return std::nullopt;
    double sx = 0, sy = 0, tx = 0, ty = 0;
    Gdk::ModifierType mask;
    if (!surface->get_device_position(device, sx, sy, mask)) return std::nullopt;
    native->get_surface_transform(tx, ty);
    const graphene_point_t inNative = GRAPHENE_POINT_INIT(float(sx - tx), float(sy - ty));
    graphene_point_t here;
    if (!gtk_widget_compute_point(GTK_WIDGET(dynamic_cast<Gtk::Widget*>(native)->gobj()), widget_.gobj(), &inNative,
                                  &here))
        return std::nullopt;
    return Point{here.x, here.y};
}

bool VelraCanvasZoomInput::handleScroll(double dy) {
    if (!active()) return false;
    const auto state = wheel_->get_current_event_state();
    if ((state & Gdk::ModifierType::CONTROL_MASK) != Gdk::ModifierType::CONTROL_MASK) return false;
    auto device = wheel_->get_current_event_device();
    // Only a device known to be a touchpad is turned away; when none is reported, the scroll
    // counts as a wheel's.
    if (device && device->get_source() == Gdk::InputSource::TOUCHPAD) return false;
    // Consumed without effect: a NaN let through would stick in the product until the timer resets
    // it.
    if (!std::isfinite(dy) || dy == 0) return true;
    // Scrolling up has a negative dy and magnifies: two notches up give 1.1² = 1.21. The clamp
    // keeps the product finite and above zero.
    wheelMagnification_ = std::clamp(wheelMagnification_ * std::pow(1.1, -dy), 1e-3, 1e3);
    // About the pointer. A wheel event carries no position of its own on X11 (GDK reports NaN for
    // it): the pointer's last place over the widget stands in, else the centre.
    const auto pointer = pointerNow();
    const UnitPoint anchor = pointer ? stageUnitPoint(*pointer) : UnitPoint::center();
    editor_.handleCanvasMagnifyChanged(wheelMagnification_, anchor);
    wheelEnd_ = Scheduler::main().schedule(0.2, [this] {
        // Back to 1, so the next notch begins a new gesture instead of multiplying the old factor.
        wheelMagnification_ = 1;
        editor_.handleCanvasMagnifyEnded();
    });
    return true;
}

}  // namespace velra
