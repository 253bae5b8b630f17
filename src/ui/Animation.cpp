/*
 * Works out where an animated number is at a given time. An Animation describes a timing curve or
 * a spring, and an AnimatedValue applies it between two numbers. Nothing is stepped frame by
 * frame: the value is computed from the scheduler's clock whenever it is asked for, so skipped
 * frames cause no drift. A new move starts from the current value, and a scheduled step announces
 * the end.
 */
#include "ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace velra {

Animation Animation::timingCurve(const CubicBezierCurve& c, double seconds) {
    Animation a;
    a.kind = Kind::Curve;
    a.curve = c;
    a.duration = std::max(seconds, 0.0);
    return a;
}

Animation Animation::spring(double response, double dampingFraction, double blendDuration) {
    Animation a;
    a.kind = Kind::Spring;
    // Keeps the division by the response in the spring formulas away from zero.
    a.response = std::max(response, 1e-3);
    a.dampingFraction = std::max(dampingFraction, 0.0);
    a.blendDuration = blendDuration;
    return a;
}

Animation Animation::delayed(double seconds) const {
    Animation a = *this;
    a.delay = std::max(seconds, 0.0);
    return a;
}

double Animation::progressAt(double elapsed) const {
    if (!isAnimated()) return 1;
    const double t = elapsed - delay;
    if (t <= 0) return 0;
    // A unit move seen as an offset from the target: it starts at -1 and decays to 0, so progress
    // runs from 0 to 1 and may pass 1 if the spring swings over.
    if (kind == Kind::Spring) return 1 + springOffset(response, dampingFraction, -1, 0, t);
    return t >= duration ? 1 : curve.value(t / duration);
}

double Animation::settlingDuration() const {
    if (!isAnimated()) return 0;
    if (kind == Kind::Spring) return delay + springSettlingTime(response, dampingFraction, -1, 0, 0.001);
    return delay + duration;
}

const Animation& popupSheetMotion() {
    static const Animation motion = Animation::timingCurve(kSharedEasing, 0.82);
    return motion;
}

// The distance from the target after t seconds, for a start at d0 with velocity v0. The three
// damping cases need their own formulas because wd and r1 - r2, which are divided by, become zero
// at zeta 1.
double springOffset(double response, double zeta, double d0, double v0, double t) {
    const double w = 2 * M_PI / response;
    if (zeta < 1) {
        const double wd = w * std::sqrt(1 - zeta * zeta);
        return std::exp(-zeta * w * t) * (d0 * std::cos(wd * t) + ((v0 + zeta * w * d0) / wd) * std::sin(wd * t));
    }
    if (zeta == 1) return std::exp(-w * t) * (d0 + (v0 + w * d0) * t);
    const double s = w * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * w + s, r2 = -zeta * w - s;
    const double a = (v0 - r2 * d0) / (r1 - r2);
    return a * std::exp(r1 * t) + (d0 - a) * std::exp(r2 * t);
}

double springSettlingTime(double response, double zeta, double d0, double v0, double epsilon) {
    const double w = 2 * M_PI / response;
    // A bound on |offset(t)| that only decreases: the exact envelope of the motion. (A plain
    // exp(-zeta w t) envelope is short for springs near or at critical damping: they would end
    // early and jump the last part of the way.)
    std::function<double(double)> envelope;
    if (zeta < 1) {
        const double wd = w * std::sqrt(1 - zeta * zeta);
        const double amplitude = std::hypot(d0, (v0 + zeta * w * d0) / wd);
        envelope = [=](double t) { return amplitude * std::exp(-zeta * w * t); };
    } else if (zeta == 1) {
        const double a = std::abs(d0), b = std::abs(v0 + w * d0);
        envelope = [=](double t) { return (a + b * t) * std::exp(-w * t); };
    } else {
        const double s = w * std::sqrt(zeta * zeta - 1);
        const double r1 = -zeta * w + s, r2 = -zeta * w - s;
        const double a = (v0 - r2 * d0) / (r1 - r2);
        const double amplitude = std::abs(a) + std::abs(d0 - a);
        envelope = [=](double t) { return amplitude * std::exp(r1 * t); };
    }
    // A response of 0.6 is searched in steps of 0.01 seconds. The 60-second limit ends the search
    // for an undamped spring, whose envelope does not shrink.
    const double step = response / 60;
    double t = 0;
    while (t < 60 && envelope(t) > epsilon) t += step;
    // The envelope is loose between the swings; scan back to where the motion really stays inside.
    while (t > step) {
        const double probe = t - step;
        if (std::abs(springOffset(response, zeta, d0, v0, probe)) > epsilon) break;
        t = probe;
    }
    return std::min(t, 60.0);
}

AnimatedValue::AnimatedValue(double initial) : from_(initial), to_(initial) {}

// Also true during a delay, since end_ includes it.
bool AnimatedValue::isAnimating() const { return end_ > start_ && Scheduler::main().now() < end_; }

double AnimatedValue::valueAt(double time) const {
    if (end_ <= start_ || time >= end_) return to_;
    // During a delay the time is held at 0, which yields the starting value.
    const double t = std::max(time - start_, 0.0);
    switch (animation_.kind) {
    case Animation::Kind::Curve: {
        const double p = animation_.curve.value(t / animation_.duration);
        return from_ + (to_ - from_) * p;
    }
    case Animation::Kind::Spring:
        return to_ + springOffset(animation_.response, animation_.dampingFraction, from_ - to_, v0_, t);
    case Animation::Kind::None:
        break;
    }
    return to_;
}

double AnimatedValue::velocityAt(double time) const {
    if (end_ <= start_ || time >= end_ || time < start_) return 0;
    // The slope is taken over 0.1 ms to either side; just after the start the left point stops at
    // start_.
    constexpr double h = 1e-4;
    return (valueAt(time + h) - valueAt(std::max(time - h, start_))) / (time + h - std::max(time - h, start_));
}

void AnimatedValue::animateTo(double target, const Animation& animation) {
    Scheduler& scheduler = Scheduler::main();
    const double now = scheduler.now();
    // Value and velocity must be read before the fields below are overwritten, as both come from
    // the move being replaced.
    const double current = valueAt(now);
    const double velocity = velocityAt(now);
    // A replaced move does not report that it has settled.
    settleStep_.cancel();
    animation_ = animation;
    from_ = current;
    to_ = target;
    v0_ = 0;
    start_ = now;
    end_ = now;
    // A spring already at its target still moves if it carries velocity.
    const bool moving = current != target || (animation.kind == Animation::Kind::Spring && velocity != 0);
    if (animation.isAnimated() && moving) {
        // A delayed move holds the value where it is until it starts, so it starts from rest.
        start_ = now + animation.delay;
        if (animation.kind == Animation::Kind::Spring) {
            v0_ = animation.delay > 0 ? 0 : velocity;
            // The tolerance grows with the distance: 0.1 for a move of 200, but 0.0005 for a move
            // of 1 or less.
            end_ = start_ + springSettlingTime(animation.response, animation.dampingFraction, from_ - to_, v0_,
                                               std::max(std::abs(from_ - to_), 1.0) * 0.0005);
        } else {
            end_ = start_ + animation.duration;
        }
        settleStep_ = scheduler.schedule(end_ - now, [this] { settled_.emit(); });
    }
    // Emitted even when nothing has to move; settled_ is not.
    changed_.emit();
}

}  // namespace velra
