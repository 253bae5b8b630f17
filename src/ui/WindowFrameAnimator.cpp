/*
 * Steps a window between two frames on display link ticks, with progress taken from elapsed clock
 * time rather than a tick count, so late ticks skip ahead instead of slowing the motion. Starting,
 * finishing and losing the window all pass through stop(), which leaves the animator ready for
 * another run.
 */
#include "ui/WindowFrameAnimator.h"

#include <algorithm>

namespace velra {

WindowFrameAnimator::WindowFrameAnimator(std::function<double()> clock) : clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return Scheduler::main().now(); };
}

WindowFrameAnimator::~WindowFrameAnimator() {
    if (link_) link_->stop();
}

Rect WindowFrameAnimator::frameAt(const Rect& start, const Rect& target, double e, double scale) {
    auto edge = [&](double from, double to) { return roundToPixels(from + e * (to - from), scale); };
    return {edge(start.x, target.x), edge(start.y, target.y), edge(start.width, target.width),
            edge(start.height, target.height)};
}

void WindowFrameAnimator::animate(ShellWindow& window, const Rect& target, double duration, Easing easing,
                                  Finished finished) {
    // Must precede the assignments below: it releases a held frame through the old `window_`.
    stop();
    window_ = window.weak();
    start_ = window.frame();
    lastSet_ = start_;
    target_ = target;
    // Between two frames with one top-left corner the window may hold the larger one throughout.
    holding_ = start_.origin() == target.origin() &&
               window.holdFrameWithin({start_.x, start_.y, std::max(start_.width, target.width),
                                       std::max(start_.height, target.height)});
    startTime_ = clock_();
    duration_ = duration;
    easing_ = std::move(easing);
    finished_ = std::move(finished);
    link_ = window.makeDisplayLink();
    link_->onTick = [this, alive = lifetime_.token()] {
        if (alive) step();
    };
    link_->start();
}

void WindowFrameAnimator::step() {
    ShellWindow* window = window_.get();
    if (!window) {
        // Moved out first because stop() clears `finished_`. The callback runs last, so it may
        // start a new animation.
        auto finished = std::move(finished_);
        stop();
        if (finished) finished(false);
        return;
    }
    // A duration of zero or less lands on the target at the first tick.
    const double p = duration_ > 0 ? std::clamp((clock_() - startTime_) / duration_, 0.0, 1.0) : 1.0;
    const double scale = std::max(window->backingScaleFactor(), 1.0);
    // The frame it gave last, not the window's: asking the window would wait on the X server.
    const Rect frame = p < 1 ? frameAt(start_, target_, easing_ ? easing_(p) : p, scale) : target_;
    // Slow stretches can round to the same pixels on several ticks; those send nothing to the
    // window.
    if (frame != lastSet_) {
        window->setFrame(frame);
        lastSet_ = frame;
    }
    if (p < 1) return;

    auto finished = std::move(finished_);
    stop();
    window->invalidateShadow();
    if (finished) finished(true);
}

void WindowFrameAnimator::stop() {
    finished_ = nullptr;
    easing_ = nullptr;
    // The hold spans both sizes: going from 400x300 to 300x500 it is 400x500, so it has to end
    // with the animation.
    if (holding_) {
        holding_ = false;
        if (ShellWindow* window = window_.get()) window->releaseHeldFrame();
    }
    if (!link_) return;
    link_->stop();
    // This may run inside the driver's own tick: release it on a later turn.
    retiredLinks_.push_back(std::move(link_));
    retireStep_ = Scheduler::main().schedule(0, [this] { retiredLinks_.clear(); });
}

}  // namespace velra
