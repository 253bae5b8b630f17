/*
 * Steps a number from frame to frame and hands each value to the owner's callback. set() and
 * repeatForever() either land at once or register a tick callback, which onTick() then serves
 * until the target is reached, or without end when repeating.
 */
#include "presentation/PresentationTween.h"

#include <gtkmm/settings.h>

#include <algorithm>
#include <cmath>

namespace velra {

bool presentationReducesMotion() {
    auto settings = Gtk::Settings::get_default();
    return settings && !settings->property_gtk_enable_animations().get_value();
}

PresentationTween::PresentationTween(Gtk::Widget& owner, double initial, std::function<void(double)> apply)
    : owner_(owner), apply_(std::move(apply)), value_(initial), from_(initial), to_(initial) {}

// The tick callback points at this object, so it must not outlive it.
PresentationTween::~PresentationTween() { stopTicking(); }

void PresentationTween::stopTicking() {
    // A widget already finalised has dropped its tick callbacks (and its C object) itself.
    if (tickId_ && owner_.gobj()) owner_.remove_tick_callback(tickId_);
    tickId_ = 0;
}

void PresentationTween::land() {
    stopTicking();
    repeats_ = false;
    value_ = to_;
    if (apply_) apply_(value_);
    if (onFinished) onFinished();
}

void PresentationTween::set(double target, std::optional<Animation> animation) {
    // Already there or on the way: the run keeps its timing and onFinished is not called for this
    // request. A repeating run is always replaced.
    if (!repeats_ && target == to_ && (tickId_ || value_ == target)) return;
    to_ = target;
    repeats_ = false;
    if (!animation || !animation->isAnimated() || !owner_.get_mapped() || presentationReducesMotion()) {
        land();
        return;
    }
    // Starting from the current value lets a change in mid-run turn without a jump.
    from_ = value_;
    animation_ = *animation;
    // A negative start makes the next tick take its own frame time as the beginning.
    startedAt_ = -1;
    if (!tickId_) tickId_ = owner_.add_tick_callback(sigc::mem_fun(*this, &PresentationTween::onTick));
}

void PresentationTween::repeatForever(double from, double to, Animation animation) {
    if (!owner_.get_mapped() || presentationReducesMotion() || !animation.isAnimated()) {
        // Without motion the value rests at the starting end, not at `to`.
        to_ = from;
        land();
        return;
    }
    from_ = from;
    to_ = to;
    animation_ = animation;
    repeats_ = true;
    startedAt_ = -1;
    if (!tickId_) tickId_ = owner_.add_tick_callback(sigc::mem_fun(*this, &PresentationTween::onTick));
}

bool PresentationTween::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    if (startedAt_ < 0) startedAt_ = now;
    // Frame times are in microseconds.
    const double elapsed = static_cast<double>(now - startedAt_) / 1e6;
    const double leg = animation_.settlingDuration();
    if (repeats_) {
        // Auto-reversing: forth on even legs, back on odd ones.
        const double legs = elapsed / leg;
        // With a leg of 0.5 s, 0.8 s elapsed gives 1.6 legs: index 1, 0.3 s into the way back.
        const auto index = static_cast<long>(std::floor(legs));
        const double p = animation_.progressAt((legs - static_cast<double>(index)) * leg);
        value_ = lerp(from_, to_, index % 2 == 1 ? 1 - p : p);
        if (apply_) apply_(value_);
        return true;
    }
    if (elapsed >= leg) {
        // Cleared before the callbacks, so that a set() from onFinished registers a new tick
        // callback.
        tickId_ = 0;  // returning false removes the callback
        value_ = to_;
        if (apply_) apply_(value_);
        if (onFinished) onFinished();
        return false;
    }
    value_ = lerp(from_, to_, animation_.progressAt(elapsed));
    if (apply_) apply_(value_);
    return true;
}

}  // namespace velra
