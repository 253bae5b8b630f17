/*
 * Turns scroll events over the canvas into pan deltas and delivers them in batches. Touchpad and
 * wheel input take the same path: handleScroll signs and scales an event, the coalescer adds it to
 * a pending sum, and a 1/120 s timer hands that sum to onTrackpadPan. A second timer, set again at
 * each delta, reports the end of the pan.
 */
#include "editor/VelraCanvasInputRegion.h"

#include <gdk/gdk.h>

#include <cmath>

namespace velra {

// Grows more slowly than the view: an extent of 1000 gives 100 per wheel unit, and anything below
// 1 counts as 1.
double wheelPanStep(double extent) { return std::pow(std::max(extent, 1.0), 2.0 / 3.0); }

void TrackpadPanCoalescer::accumulatePanDelta(Size delta) {
    pendingPanDelta_.width += delta.width;
    pendingPanDelta_.height += delta.height;
    // A flush already pending is left alone, so steady input cannot keep postponing it.
    if (!panFlush_.pending()) panFlush_ = scheduler_.schedule(1.0 / 120, [this] { flushPendingPan(); });
    schedulePanEnd();
}

void TrackpadPanCoalescer::schedulePanEnd() {
    panEnd_ = scheduler_.schedule(0.14, [this] { endTrackpadPan(); });
}

void TrackpadPanCoalescer::endTrackpadPan() {
    panEnd_.cancel();
    // The remaining delta goes out first, so no movement follows the end callback.
    flushPendingPan();
    if (auto ended = onTrackpadPanEnded) ended();
}

void TrackpadPanCoalescer::flushPendingPan() {
    panFlush_.cancel();
    const Size delta = pendingPanDelta_;
    // Cleared before the callback runs, so a delta added from inside it starts a new sum.
    pendingPanDelta_ = {};
    if (delta.width != 0 || delta.height != 0)
        if (auto pan = onTrackpadPan) pan(delta);
}

// Drops the undelivered sum and calls neither callback.
void TrackpadPanCoalescer::stopTrackpadPan() {
    panFlush_.cancel();
    panEnd_.cancel();
    pendingPanDelta_ = {};
}

VelraCanvasInputRegion::VelraCanvasInputRegion(Gtk::Widget& canvas, Scheduler& scheduler)
    : canvas_(canvas), pan_(scheduler) {
    scroll_ = Gtk::EventControllerScroll::create();
    scroll_->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    scroll_->signal_scroll().connect(
        [this](double dx, double dy) {
            auto device = scroll_->get_current_event_device();
            const bool touchpad = device && device->get_source() == Gdk::InputSource::TOUCHPAD;
            const auto state = scroll_->get_current_event_state();
            const auto has = [state](Gdk::ModifierType m) { return (state & m) == m; };
            return handleScroll(dx, dy, touchpad ? Source::touchpad : Source::wheel,
                                has(Gdk::ModifierType::SHIFT_MASK), has(Gdk::ModifierType::CONTROL_MASK));
        },
        false);
    // Sent at the fingers' lift by drivers that report it; otherwise the timer ends the pan.
    scroll_->signal_scroll_end().connect([this] {
        if (enabled_ && pan_.isPanning()) pan_.endTrackpadPan();
    });
    canvas_.add_controller(scroll_);
}

VelraCanvasInputRegion::~VelraCanvasInputRegion() {
    pan_.stopTrackpadPan();
    // The controller's handlers capture this object, so they must not stay on a canvas that
    // outlives it.
    if (scroll_->get_widget() == &canvas_) canvas_.remove_controller(scroll_);
}

void VelraCanvasInputRegion::setTrackpadPanEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled) pan_.stopTrackpadPan();
}

bool VelraCanvasInputRegion::handleScroll(double dx, double dy, Source source, bool shift, bool control) {
    if (!enabled_ || control) return false;
    // Consumed without panning, since a NaN would spoil the whole sum.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return true;
    // Scrolling down moves the content up, as a scrolled view's content moves.
    if (source == Source::touchpad) {
        pan_.accumulatePanDelta({-dx * kTouchpadPointsPerScrollUnit, -dy * kTouchpadPointsPerScrollUnit});
        return true;
    }
    // With Shift, a vertical turn pans sideways, scaled by the width.
    if (shift) std::swap(dx, dy);
    pan_.accumulatePanDelta({-dx * wheelPanStep(canvas_.get_width()), -dy * wheelPanStep(canvas_.get_height())});
    return true;
}

}  // namespace velra
