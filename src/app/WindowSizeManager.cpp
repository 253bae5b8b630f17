#include "app/WindowSizeManager.h"

#include <algorithm>
#include <cmath>

#include "core/Curves.h"

namespace velra {

WindowSizeManager& WindowSizeManager::shared() {
    static WindowSizeManager manager;
    return manager;
}

WindowSizeManager::WindowSizeManager(VelraWindowMotionCoordinator& motion, VelraCursorCoordinator& cursors,
                                     std::function<double()> clock)
    : motion_(motion), cursors_(cursors), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return Scheduler::main().now(); };
}

WindowSizeManager::~WindowSizeManager() {
    if (resizeDisplayLink_) resizeDisplayLink_->stop();
}

Rect WindowSizeManager::resizeBounds(const ShellWindow& window) {
    if (auto visible = window.screenVisibleFrame()) return *visible;
    return window.frame();
}

double WindowSizeManager::targetHeight(double requestedHeight, double scale, double boundsHeight) {
    scale = std::max(scale, 1.0);
    return std::round(scale * std::min(boundsHeight, std::max(requestedHeight, minimumHeight))) / scale;
}

Rect WindowSizeManager::targetFrame(const Rect& current, const Rect& bounds, double target) {
    const double top = std::max(bounds.minY(), std::min(current.minY(), bounds.maxY() - target));
    const double x = std::min(bounds.maxX() - current.width, std::max(current.minX(), bounds.minX()));
    return {x, top, current.width, target};
}

double WindowSizeManager::easedProgress(double p, bool curve) {
    return curve ? timingCurveValue(p) : windowSpringValue(p);
}

Rect WindowSizeManager::frameAt(const Rect& start, const Rect& target, double e, double scale) {
    auto edge = [&](double from, double to) { return roundToPixels(from + e * (to - from), scale); };
    return {edge(start.x, target.x), edge(start.y, target.y), edge(start.width, target.width),
            edge(start.height, target.height)};
}

void WindowSizeManager::completeWithoutResize(ShellWindow& window, std::function<void()> completion) {
    Scheduler::main().post(0, [this, alive = lifetime_.token(), weak = window.weak(), completion = std::move(completion)] {
        if (alive)
            if (ShellWindow* w = weak.get()) cursors_.refreshPointerTracking(*w);
        if (completion) completion();
    });
}

void WindowSizeManager::resizeToHeight(double height, std::optional<double> duration, bool curve,
                                       std::function<void()> completion) {
    ShellWindow* window = window_.get();
    if (!window) return;

    const double scale = std::max(window->backingScaleFactor(), 1.0);
    const Rect bounds = resizeBounds(*window);
    const double target = targetHeight(height, scale, bounds.height);
    const Rect current = window->frame();

    if (lastRequestedHeight_ && std::abs(*lastRequestedHeight_ - target) <= 0.5 &&
        std::abs(current.height - target) <= 0.5) {
        completeWithoutResize(*window, std::move(completion));
        return;
    }
    lastRequestedHeight_ = target;
    if (std::abs(current.height - target) <= 0.5) {
        completeWithoutResize(*window, std::move(completion));
        return;
    }

    const Rect targetRect = targetFrame(current, bounds, target);
    finishResize();
    motionDragToken_ = motion_.acquireLease(*window);
    isResizing = true;
    isExpanding = current.height + 0.5 < target;
    cursorResizeToken_ = cursors_.beginWindowResize(*window);
    resizeStartFrame_ = current;
    resizeTargetFrame_ = targetRect;
    resizeStartTime_ = clock_();

    const double seconds = duration.value_or(defaultDuration);
    resizeDisplayLink_ = window->makeDisplayLink();
    resizeDisplayLink_->onTick = [this, alive = lifetime_.token(), seconds, curve, completion = std::move(completion)] {
        if (!alive) return;
        stepResize(seconds, curve, completion);
    };
    resizeDisplayLink_->start();
}

void WindowSizeManager::stepResize(double duration, bool curve, const std::function<void()>& completion) {
    ShellWindow* window = window_.get();
    if (!window) {
        finishResize();
        return;
    }
    const double p = duration > 0 ? std::clamp((clock_() - resizeStartTime_) / duration, 0.0, 1.0) : 1.0;
    const double scale = std::max(window->backingScaleFactor(), 1.0);
    const Rect frame = frameAt(resizeStartFrame_, resizeTargetFrame_, easedProgress(p, curve), scale);
    if (frame != window->frame()) window->setFrame(frame);
    if (p < 1) return;

    if (window->frame() != resizeTargetFrame_) window->setFrame(resizeTargetFrame_);
    auto done = completion;  // finishResize drops the tick that holds the completion
    finishResize();
    window->invalidateShadow();
    if (done) Scheduler::main().post(0, std::move(done));
}

void WindowSizeManager::finishResize() {
    if (resizeDisplayLink_) {
        resizeDisplayLink_->stop();
        // This may run inside the driver's own tick: release it on a later turn.
        retiredLinks_.push_back(std::move(resizeDisplayLink_));
        retireStep_ = Scheduler::main().schedule(0, [this] { retiredLinks_.clear(); });
    }
    if (motionDragToken_) {
        motion_.releaseLease(*motionDragToken_);
        motionDragToken_.reset();
    }
    isResizing = false;
    isExpanding = false;
    if (cursorResizeToken_) {
        cursors_.endWindowResize(*cursorResizeToken_);
        cursorResizeToken_.reset();
    }
}

}  // namespace velra
