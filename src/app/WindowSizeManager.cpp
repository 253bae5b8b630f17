/*
 * Animates a window to a requested height while holding a motion lease and a cursor resize token.
 * A request is clamped and rounded to device pixels, turned into a frame that stays within the
 * bounds, and then handed to the animator. Heights within half a point of the current one skip the
 * animation but still run the completion. Starting a resize first ends the previous one, so at
 * most one pair of tokens is held.
 */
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
    : motion_(motion), cursors_(cursors), animator_(std::move(clock)) {}

WindowSizeManager::~WindowSizeManager() = default;

Rect WindowSizeManager::resizeBounds(const ShellWindow& window) {
    if (auto visible = window.screenVisibleFrame()) return *visible;
    return window.frame();
}

// The bounds win over the minimum height when the two conflict. Rounding happens in device pixels:
// at scale 2, 300.3 becomes 601 pixels, so 300.5.
double WindowSizeManager::targetHeight(double requestedHeight, double scale, double boundsHeight) {
    scale = std::max(scale, 1.0);
    return std::round(scale * std::min(boundsHeight, std::max(requestedHeight, minimumHeight))) / scale;
}

// Keeps the top edge unless the bottom would overrun: with bounds from 0 to 1000, a top of 700 and
// target 400 give 600.
Rect WindowSizeManager::targetFrame(const Rect& current, const Rect& bounds, double target) {
    const double top = std::max(bounds.minY(), std::min(current.minY(), bounds.maxY() - target));
    const double x = std::min(bounds.maxX() - current.width, std::max(current.minX(), bounds.minX()));
    return {x, top, current.width, target};
}

double WindowSizeManager::easedProgress(double p, bool curve) {
    return curve ? timingCurveValue(p) : windowSpringValue(p);
}

void WindowSizeManager::completeWithoutResize(ShellWindow& window, std::function<void()> completion) {
    // The completion runs even if the manager or window has gone by then; only the pointer refresh
    // needs both.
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
    // Must precede the new lease and flags, since it releases and clears whatever is stored.
    finishResize();
    motionDragToken_ = motion_.acquireLease(*window);
    isResizing = true;
    isExpanding = current.height + 0.5 < target;
    cursorResizeToken_ = cursors_.beginWindowResize(*window);
    const double seconds = duration.value_or(defaultDuration);
    animator_.animate(*window, targetRect, seconds, [curve](double p) { return easedProgress(p, curve); },
                      [this, completion = std::move(completion)](bool reached) {
                          finishResize();
                          // Posted after the cleanup, so the completion sees the resize ended and
                          // may start another. An animation that stops short drops it.
                          if (reached && completion) Scheduler::main().post(0, completion);
                      });
}

void WindowSizeManager::finishResize() {
    // Repeated calls are harmless to the tokens, as each is reset once released.
    animator_.stop();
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
