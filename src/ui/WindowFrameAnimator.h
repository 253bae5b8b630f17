#pragma once
// Moves a window from its frame to a target frame on the window's display link: each frame's
// edges lie on device pixels, the last frame is the target itself. The main window's sizer and
// the viewer window's mode and expansion animations share it.

#include <functional>
#include <memory>
#include <vector>

#include "core/Geometry.h"
#include "core/Task.h"
#include "ui/ShellWindow.h"

namespace velra {

class WindowFrameAnimator {
public:
    // Eased progress for linear progress 0...1.
    using Easing = std::function<double(double)>;
    // Runs once per animation: reached is false when the window went away before the target.
    using Finished = std::function<void(bool reached)>;

    // clock: media time in seconds (the main scheduler's clock when none is given).
    explicit WindowFrameAnimator(std::function<double()> clock = {});
    ~WindowFrameAnimator();
    WindowFrameAnimator(const WindowFrameAnimator&) = delete;
    WindowFrameAnimator& operator=(const WindowFrameAnimator&) = delete;

    // Starts from the window's current frame. A running animation stops where it is, and its
    // `finished` is dropped.
    void animate(ShellWindow& window, const Rect& target, double duration, Easing easing, Finished finished = {});
    // Stops where the window is; `finished` is dropped. Safe from inside `finished`.
    void stop();

    bool isRunning() const { return link_ != nullptr; }
    const Rect& startFrame() const { return start_; }
    const Rect& targetFrame() const { return target_; }

    // The frame at eased progress e, each edge rounded to device pixels.
    static Rect frameAt(const Rect& start, const Rect& target, double eased, double scale);

private:
    void step();

    std::function<double()> clock_;
    WeakShellWindow window_;
    std::unique_ptr<DisplayLinkDriver> link_;
    // Drivers stopped from inside their own tick, released on a later turn.
    std::vector<std::unique_ptr<DisplayLinkDriver>> retiredLinks_;
    StepHandle retireStep_;
    Rect start_;
    Rect target_;
    Rect lastSet_;  // the frame this animation last gave the window
    bool holding_ = false;  // the window holds the larger of the start and target frames
    double startTime_ = 0;
    double duration_ = 0;
    Easing easing_;
    Finished finished_;
    Lifetime lifetime_;
};

}  // namespace velra
