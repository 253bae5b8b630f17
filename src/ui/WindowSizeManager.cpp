/*
 * Turns a height request into a pixel-aligned target frame and drives the window there, holding a
 * motion lease and a cursor lock meanwhile. resizeToHeight() clears any earlier resize, acquires
 * both tokens and starts the animator, whose end callback gives them back through finishResize().
 * A resize that reached its target then schedules a few height checks before its completion is
 * posted. Requests already within half a point skip the animation and still complete on a later
 * turn.
 */
#include "ui/WindowSizeManager.h"

#include <algorithm>
#include <cmath>

#include "core/Curves.h"
#include "core/Log.h"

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

double WindowSizeManager::targetHeight(double requestedHeight, double scale, double boundsHeight) {
    scale = std::max(scale, 1.0);
    // The bounds are applied after the 232 minimum, so a screen shorter than that wins. At scale
    // 2, a request of 300.3 within 900 gives round(600.6) / 2 = 300.5.
    return std::round(scale * std::min(boundsHeight, std::max(requestedHeight, minimumHeight))) / scale;
}

Rect WindowSizeManager::targetFrame(const Rect& current, const Rect& bounds, double target) {
    // With bounds from 0 to 900, a window at 500 growing to 600 moves up to 300 so that its bottom
    // meets 900.
    const double top = std::max(bounds.minY(), std::min(current.minY(), bounds.maxY() - target));
    // A window wider than the bounds keeps its right edge inside and overhangs on the left.
    const double x = std::min(bounds.maxX() - current.width, std::max(current.minX(), bounds.minX()));
    return {x, top, current.width, target};
}

double WindowSizeManager::easedProgress(double p, bool curve) {
    return curve ? timingCurveValue(p) : windowSpringValue(p);
}

void WindowSizeManager::completeWithoutResize(ShellWindow& window, std::function<void()> completion) {
    // By the next turn the manager or the window may be gone, so both are checked before use; the
    // completion runs either way.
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
    // Must come before the acquisitions below, or the tokens of an interrupted resize would be
    // overwritten without being released.
    finishResize();
    motionDragToken_ = motion_.acquireLease(*window);
    isResizing = true;
    isExpanding = current.height + 0.5 < target;
    cursorResizeToken_ = cursors_.beginWindowResize(*window);
    const double seconds = duration.value_or(defaultDuration);
    animator_.animate(*window, targetRect, seconds, [curve](double p) { return easedProgress(p, curve); },
                      [this, target, completion = std::move(completion)](bool reached) {
                          finishResize();
                          // finishResize() empties the list of holds, so the new ones can only be
                          // added after it.
                          if (reached) holdHeight(target);
                          if (reached && completion) Scheduler::main().post(0, completion);
                      });
}

void WindowSizeManager::holdHeight(double height) {
    for (double delay : kHeightHoldSeconds)
        heightHolds_.push_back(Scheduler::main().schedule(delay, [this, height] {
            ShellWindow* window = window_.get();
            // A newer resize owns the height while it runs, so an older hold stands back.
            if (!window || animator_.isRunning()) return;
            const Rect f = window->frame();
            if (std::abs(f.height - height) <= 0.5) return;
            Logger::general().notice("Main window height " + std::to_string(int(f.height)) + " after a resize to " +
                                     std::to_string(int(height)) + ": set again");
            window->setFrame({f.x, f.y, f.width, height});
        }));
}

void WindowSizeManager::finishResize() {
    animator_.stop();
    heightHolds_.clear();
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
