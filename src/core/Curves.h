#pragma once
// Easing: the cubic Bézier timing curves and the damped spring used by every animation.

namespace velra {

// A cubic Bézier timing curve from (0,0) to (1,1) with control points (x1,y1), (x2,y2).
// Solved for x by at most 5 Newton steps, then by at most 7 bisection steps.
class CubicBezierCurve {
public:
    constexpr CubicBezierCurve(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}

    // Eased progress for linear progress x (clamped to 0...1).
    double value(double x) const;

    double xAt(double t) const;
    double yAt(double t) const;
    double dxAt(double t) const;

private:
    double x1_, y1_, x2_, y2_;
};

// The application's usual easing curve.
inline constexpr CubicBezierCurve kSharedEasing{0.42, 0.0, 0.2, 1.0};

// The curve of reveals: toasts entering, widening and narrowing, rows being revealed. It leaves
// fast and settles long, so what appears is readable almost at once.
inline constexpr CubicBezierCurve kRevealEasing{0.22, 1.0, 0.36, 1.0};

// timingCurveValue of the window sizer: the shared curve.
inline double timingCurveValue(double x) { return kSharedEasing.value(x); }

// Step response of a damped spring, progress 0...1 in units of its duration.
// The window sizer's spring: natural frequency 10.5, damping ratio 0.88.
double windowSpringValue(double p);

// A response/damping spring as animation APIs describe it (response = period of the undamped
// oscillation in seconds, dampingFraction = damping ratio). Value of a unit step after t seconds.
class Spring {
public:
    Spring(double response, double dampingFraction);
    double value(double t) const;
    // Time after which the motion stays within `epsilon` of the target.
    double settlingTime(double epsilon = 0.001) const;

private:
    double omega_;
    double zeta_;
};

// Ease-in-out and ease-out of the toolkit's standard timing functions.
inline constexpr CubicBezierCurve kEaseInOut{0.42, 0.0, 0.58, 1.0};
inline constexpr CubicBezierCurve kEaseOut{0.0, 0.0, 0.58, 1.0};
inline constexpr CubicBezierCurve kEaseIn{0.42, 0.0, 1.0, 1.0};

}  // namespace velra
