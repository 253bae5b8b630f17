#include "ui/AnimationTicker.h"

namespace velra {

AnimationTicker::AnimationTicker(Gtk::Widget& widget, std::function<bool()> isAnimating, std::function<Work()> work)
    : widget_(widget), isAnimating_(std::move(isAnimating)), work_(std::move(work)) {
    // A managed widget is disposed (and its tick callbacks with it) before its C++ side goes away.
    destroy_ = widget_.signal_destroy().connect([this] {
        if (tickId_) widget_.remove_tick_callback(tickId_);
        tickId_ = 0;
        disposed_ = true;
    });
}

AnimationTicker::~AnimationTicker() {
    destroy_.disconnect();
    if (tickId_ && !disposed_) widget_.remove_tick_callback(tickId_);
}

void AnimationTicker::apply(Work w) {
    if (w == Work::Resize) widget_.queue_resize();
    else if (w == Work::Allocate) widget_.queue_allocate();
    widget_.queue_draw();
}

AnimationTicker::Work AnimationTicker::atLeastAllocate() const {
    if (!work_) return Work::Draw;
    return work_() == Work::Resize ? Work::Resize : Work::Allocate;
}

void AnimationTicker::kick() {
    if (disposed_) return;
    // The allocation may depend on the new target even when nothing animates (an offset that jumps).
    apply(atLeastAllocate());
    if (tickId_ || !isAnimating_()) return;
    tickId_ = widget_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        const bool more = isAnimating_();
        apply(work_ ? work_() : Work::Draw);
        if (!more) {
            apply(atLeastAllocate());
            tickId_ = 0;
        }
        return more;
    });
}

}  // namespace velra
