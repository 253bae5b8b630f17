#pragma once
// Animates the main window to a requested height, frame by frame on the display's refresh: the top
// edge stays where it is, the window stays on its screen, every frame is rounded to device pixels,
// and while it moves the window holds a motion lease and the cursor coordinator's resize lock.
// Callers with a duration get the shared Bézier curve; the root view's automatic content sizing
// gets a damped spring over 0.82 s.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "core/Observable.h"
#include "core/Task.h"
#include "core/Uuid.h"
#include "ui/MainWindowSizer.h"
#include "ui/ShellWindow.h"
#include "ui/VelraCursorCoordinator.h"
#include "ui/VelraWindowMotionCoordinator.h"
#include "ui/WindowFrameAnimator.h"

namespace velra {

class WindowSizeManager final : public MainWindowSizer {
public:
    static constexpr double minimumHeight = 232;
    static constexpr double defaultDuration = 0.82;

    static WindowSizeManager& shared();
    // clock: media time in seconds (the main scheduler's clock when none is given).
    explicit WindowSizeManager(VelraWindowMotionCoordinator& motion = VelraWindowMotionCoordinator::shared(),
                               VelraCursorCoordinator& cursors = VelraCursorCoordinator::shared(),
                               std::function<double()> clock = {});
    ~WindowSizeManager();
    WindowSizeManager(const WindowSizeManager&) = delete;
    WindowSizeManager& operator=(const WindowSizeManager&) = delete;

    // The main window, held weakly.
    // A resize running on the window being let go stops where it is, without its completion.
    void setWindow(ShellWindow* window) {
        if (window != window_.get()) finishResize();
        window_ = window ? window->weak() : WeakShellWindow();
    }
    ShellWindow* window() const { return window_.get(); }

    // Set once the home screen starts: the root view then stops sizing the window to its content.
    bool automaticSizingPaused = false;

    // Animates to the content height (at least 232, at most the screen's visible height). Without a
    // duration it runs 0.82 s. curve: the shared Bézier; false: the spring. The completion runs on a
    // later turn of the main loop once the window has the height; a resize interrupted by another
    // request drops its completion, and without a window nothing happens at all.
    void resizeToHeight(double height, std::optional<double> duration = std::nullopt, bool curve = true,
                        std::function<void()> completion = {}) override;

    std::optional<double> lastRequestedHeight() const { return lastRequestedHeight_; }
    const Rect& resizeStartFrame() const { return animator_.startFrame(); }
    const Rect& resizeTargetFrame() const { return animator_.targetFrame(); }
    bool hasRunningResize() const { return animator_.isRunning(); }
    const std::optional<Uuid>& motionDragToken() const { return motionDragToken_; }
    const std::optional<Uuid>& cursorResizeToken() const { return cursorResizeToken_; }

    // ---- The maths, without a window ----

    // The visible frame of the window's screen, else the window's own frame.
    static Rect resizeBounds(const ShellWindow& window);
    // round(scale x min(boundsHeight, max(height, 232))) / scale, halves away from zero.
    static double targetHeight(double requestedHeight, double scale, double boundsHeight);
    // Keeps the top edge unless the window would reach below the bounds, never above their top,
    // and pushes the window back inside them horizontally.
    static Rect targetFrame(const Rect& current, const Rect& bounds, double targetHeight);
    // Eased progress for linear progress p in 0...1: the shared curve or the spring.
    static double easedProgress(double p, bool curve);
    // The frame at eased progress e, each edge rounded to device pixels.
    static Rect frameAt(const Rect& start, const Rect& target, double eased, double scale) {
        return WindowFrameAnimator::frameAt(start, target, eased, scale);
    }

    // After a resize the window is held to its height this long: the window system may answer the
    // last step with a size from an earlier one (a late configure the toolkit applies again).
    static constexpr double kHeightHoldSeconds[] = {0.1, 0.3, 0.8, 1.6};

private:
    void finishResize();
    void completeWithoutResize(ShellWindow& window, std::function<void()> completion);
    void holdHeight(double height);

    VelraWindowMotionCoordinator& motion_;
    VelraCursorCoordinator& cursors_;
    WeakShellWindow window_;
    WindowFrameAnimator animator_;
    std::optional<Uuid> motionDragToken_;
    std::optional<Uuid> cursorResizeToken_;
    std::optional<double> lastRequestedHeight_;
    std::vector<StepHandle> heightHolds_;
    Lifetime lifetime_;
};

}  // namespace velra
