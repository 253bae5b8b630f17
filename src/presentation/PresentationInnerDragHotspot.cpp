/*
 * Turns pointer gestures over a small strip into window moves and zoom requests on the controller,
 * and paints the bar that marks the strip. A drag either steps through dragChanged() and
 * dragEnded() or, where the window has no X11 display, is handed over once to the window port.
 * Hover, drag and tutorial state combine into one target opacity for a first tween, while a second
 * one moves the bar up and down; their ticks queue the redraws.
 */
#include "presentation/PresentationInnerDragHotspot.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>

#include <cmath>

#include "platform/X11Window.h"
#include "presentation/PresentationSessionController.h"
#include "ui/GtkWindowPort.h"

namespace velra {

// Hover, drag or tutorial is each enough to show the bar. The hidden width of 0.82 matches the
// scale draw() works out at opacity 0, so the two have to change together.
PresentationInnerDragHotspot::GrabBar PresentationInnerDragHotspot::grabBarAppearance(bool pointerNear, bool dragging,
                                                                                       bool moveTutorialShowing,
                                                                                       bool slitMotionActive) {
    const bool shown = pointerNear || dragging || moveTutorialShowing;
    return {shown ? 1.0 : 0.0, shown ? 1.0 : 0.82, slitMotionActive && moveTutorialShowing ? kBobDistance : 0.0};
}

PresentationInnerDragHotspot::PresentationInnerDragHotspot(PresentationSessionController& controller)
    : controller_(controller),
      shown_(*this, 0, [this](double) { queue_draw(); }),
      bob_(*this, 0, [this](double) { queue_draw(); }) {
    set_content_width(kWidth);
    set_content_height(kHeight);
    set_size_request(kWidth, kHeight);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);
    set_cursor("grab");
    set_draw_func(sigc::mem_fun(*this, &PresentationInnerDragHotspot::draw));

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { pointerEntered(true); });
    motion->signal_leave().connect([this] { pointerEntered(false); });
    add_controller(motion);

    auto drag = Gtk::GestureDrag::create();
    drag->set_button(GDK_BUTTON_PRIMARY);
    // A drag with no minimum distance changes already at the press: the origin is taken there.
    // Where the compositor places windows (Wayland), it moves this one too, once the pointer moves.
    drag->signal_drag_begin().connect([this, d = drag.get()](double, double) {
        // Decided once at the press and kept for the whole drag, so the update and end handlers
        // take the same path.
        auto* window = dynamic_cast<Gtk::Window*>(get_root());
        compositorMoves_ = window && !x11::displayOf(*window);
        if (compositorMoves_) {
            if (auto* port = windowPortFor(*this)) port->performWindowDrag(d->get_current_event());
            return;
        }
        dragChanged();
    });
    drag->signal_drag_update().connect([this](double, double) {
        if (!compositorMoves_) dragChanged();
    });
    drag->signal_drag_end().connect([this](double, double) {
        // A compositor drag made no dragChanged() call, so there is nothing for dragEnded() to
        // close.
        if (!compositorMoves_) dragEnded();
        compositorMoves_ = false;
    });
    add_controller(drag);

    // Recognised together with the drag: both watch the same presses.
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_released().connect([this](int presses, double, double) {
        // Testing for exactly 2 keeps the third click of a quick run from zooming again.
        if (presses == 2) doubleClicked();
    });
    add_controller(click);

    auto restart = [this](auto&&) { restartBarMotion(); };
    stepConnection_ = controller_.presentationTutorialStep.observe(restart);
    visibleConnection_ = controller_.isPresentationTutorialVisible.observe(restart);
    signal_map().connect([this] { restartBarMotion(); });
    updateBar(std::nullopt);
}

// Both observers capture this, so they are cut before the members they use are gone.
PresentationInnerDragHotspot::~PresentationInnerDragHotspot() {
    stepConnection_.disconnect();
    visibleConnection_.disconnect();
}

void PresentationInnerDragHotspot::pointerEntered(bool near) {
    isPointerNear_ = near;
    updateBar(Animation::easeInOut(0.24));
}

// Runs at the press and again for each pointer step. The cursor and bar change on the first call
// alone, while the controller is told of the beginning on every call, ahead of the move.
void PresentationInnerDragHotspot::dragChanged() {
    if (!isDragging_) {
        isDragging_ = true;
        set_cursor("grabbing");
        updateBar(std::nullopt);
    }
    controller_.beginPresentationWindowDrag();
    controller_.movePresentationWindowWithPointer();
}

// The flag is cleared before updateBar() reads it. The bar then stays if the pointer is near or
// the move tutorial shows, and otherwise vanishes without a fade.
void PresentationInnerDragHotspot::dragEnded() {
    isDragging_ = false;
    set_cursor("grab");
    updateBar(std::nullopt);
    controller_.endPresentationWindowDrag();
}

void PresentationInnerDragHotspot::doubleClicked() { controller_.togglePresentationZoom(); }

// The bob is put back to 0 right away, so leaving the move tutorial stops it even though nothing
// new is started. While the tutorial shows, a posted task starts it again.
void PresentationInnerDragHotspot::restartBarMotion() {
    slitMotionActive_ = false;
    bob_.set(0, std::nullopt);
    updateBar(currentViewAnimation());
    if (!controller_.isMoveTutorialShowing()) return;
    auto token = lifetime_.token();
    Scheduler::main().post(0, [this, token] {
        // By the time the task runs the widget may be gone or the step may have moved on. The
        // token is tested first, because the controller is reached through this.
        if (!token || !controller_.isMoveTutorialShowing()) return;
        slitMotionActive_ = true;
        bob_.repeatForever(0, kBobDistance, Animation::easeInOut(0.82));
    });
}

void PresentationInnerDragHotspot::updateBar(std::optional<Animation> animation) {
    // Just the opacity is used here, so the bob flag can be false; draw() takes the offset from
    // the tween.
    const auto bar = grabBarAppearance(isPointerNear_, isDragging_, controller_.isMoveTutorialShowing(), false);
    shown_.set(bar.opacity, animation);
}

void PresentationInnerDragHotspot::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int) {
    const double shown = shown_.value();
    if (shown <= kHiddenBarOpacity) return;
    // The width follows the fade: at 0.5 the scale is 0.91, which makes the bar 46 * 0.91 = 41.86
    // wide, at an alpha of 0.45.
    const double scaleX = 0.82 + 0.18 * shown;
    const double offset = slitMotionActive_ && controller_.isMoveTutorialShowing() ? bob_.value() : 0.0;
    const double w = kBarWidth * scaleX, r = kBarHeight / 2;
    const double x = (width - w) / 2, y = kBarTop + offset;
    cr->begin_new_sub_path();
    // Two half circles make the pill, as cairo joins consecutive arcs with a straight line.
    cr->arc(x + w - r, y + r, r, -M_PI / 2, M_PI / 2);
    cr->arc(x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
    cr->close_path();
    cr->set_source_rgba(1, 1, 1, 0.9 * shown);
    cr->fill();
}

}  // namespace velra
