#pragma once
// Animated values: the one engine behind every animated modifier of the kit.
//
// An AnimatedValue holds a target and, while it moves, the curve or spring taking it there. Its
// value is a pure function of Scheduler::main().now(), so a widget reads it on every frame and a
// test reads it after VirtualScheduler::advance(). When a move ends, `signalSettled` fires from a
// scheduler step, so decisions that wait for the end (window motion leases) need no frames.
//
//   AnimatedValue scale{1.0};
//   scale.animateTo(0.985, Animation::easeOut(0.1));
//   widget reads scale.value() in snapshot; AnimationTicker keeps it redrawing while it moves.

#include <sigc++/sigc++.h>

#include "core/Curves.h"
#include "core/Scheduler.h"

// Xlib defines None as a macro; units that include it before this header still get Kind::None.
#pragma push_macro("None")
#undef None

namespace velra {

struct Animation {
    enum class Kind { None, Curve, Spring };
    Kind kind = Kind::None;
    double duration = 0;  // curves
    CubicBezierCurve curve{0, 0, 1, 1};
    double response = 0;  // springs: period of the undamped oscillation, seconds
    double dampingFraction = 1;
    double blendDuration = 0;  // kept for callers' records; a retarget always starts from the current motion
    double delay = 0;          // seconds the motion waits before it starts; the value holds still meanwhile

    static Animation none() { return {}; }
    static Animation timingCurve(const CubicBezierCurve& c, double seconds);
    static Animation easeOut(double seconds) { return timingCurve(kEaseOut, seconds); }
    static Animation easeInOut(double seconds) { return timingCurve(kEaseInOut, seconds); }
    static Animation linear(double seconds) { return timingCurve(CubicBezierCurve{0, 0, 1, 1}, seconds); }
    static Animation spring(double response, double dampingFraction, double blendDuration = 0);

    // The same motion, started `seconds` after the change.
    Animation delayed(double seconds) const;

    bool isAnimated() const { return kind != Kind::None && (kind == Kind::Spring || duration > 0); }

    // Progress of a move from 0 to 1, `elapsed` seconds after the change (the delay included); a
    // spring may pass 1 on its way. 1 for no animation.
    double progressAt(double elapsed) const;
    // Seconds from the change until such a move has arrived (a spring: until it stays within a
    // thousandth of the way).
    double settlingDuration() const;
};

// The shared animation that moves the popup sheets: the usual curve (0.42, 0, 0.2, 1) over 0.82 s.
const Animation& popupSheetMotion();

class AnimatedValue {
public:
    explicit AnimatedValue(double initial = 0);
    AnimatedValue(const AnimatedValue&) = delete;
    AnimatedValue& operator=(const AnimatedValue&) = delete;

    // The value now (Scheduler::main().now()).
    double value() const { return valueAt(Scheduler::main().now()); }
    double valueAt(double time) const;
    double velocityAt(double time) const;
    double target() const { return to_; }
    bool isAnimating() const;

    // Moves to `target` with `animation`, starting from where the value is now (with its current
    // velocity, for springs). Animation::none() jumps.
    void animateTo(double target, const Animation& animation);
    void set(double target) { animateTo(target, Animation::none()); }

    // Every start of a change (animated or not).
    sigc::signal<void()>& signalChanged() { return changed_; }
    // When an animated change has arrived (not after a jump, which settles at once).
    sigc::signal<void()>& signalSettled() { return settled_; }

private:
    double from_ = 0;
    double to_ = 0;
    double v0_ = 0;
    double start_ = 0;
    double end_ = 0;  // start_ + duration of the motion; <= start_ when resting
    Animation animation_;
    StepHandle settleStep_;
    sigc::signal<void()> changed_;
    sigc::signal<void()> settled_;
};

// Offset from the target at time t of a damped spring released with offset d0 and velocity v0.
double springOffset(double response, double dampingFraction, double d0, double v0, double t);
// Time after which a spring released as above stays within `epsilon` of its target.
double springSettlingTime(double response, double dampingFraction, double d0, double v0, double epsilon = 0.0005);

}  // namespace velra

#pragma pop_macro("None")
