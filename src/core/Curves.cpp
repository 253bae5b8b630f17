/*
 * Computes animation progress from pure formulas: a cubic Bezier easing curve, a fixed spring and
 * a configurable one. The Bezier must first find the parameter t whose x matches the input before
 * it can read y; the springs are evaluated directly in time.
 */
#include "core/Curves.h"

#include <algorithm>
#include <cmath>

namespace velra {

double CubicBezierCurve::xAt(double t) const {
    const double u = 1 - t;
    return 3 * u * u * t * x1_ + 3 * u * t * t * x2_ + t * t * t;
}

double CubicBezierCurve::yAt(double t) const {
    const double u = 1 - t;
    return 3 * u * u * t * y1_ + 3 * u * t * t * y2_ + t * t * t;
}

double CubicBezierCurve::dxAt(double t) const {
    const double u = 1 - t;
    return 3 * u * u * x1_ + 6 * u * t * (x2_ - x1_) + 3 * t * t * (1 - x2_);
}

// Starts with up to five Newton steps from t = x, and falls back to bisection if they do not land
// within the tolerance.
double CubicBezierCurve::value(double x) const {
    constexpr double kEpsilon = 1e-6;
    x = std::clamp(x, 0.0, 1.0);
    double t = x;
    for (int i = 0; i < 5; ++i) {
        const double d = dxAt(t);
        // A nearly flat curve would make the division below jump far away.
        if (std::fabs(d) <= kEpsilon) break;
        t = std::clamp(t - (xAt(t) - x) / d, 0.0, 1.0);
    }
    if (std::fabs(xAt(t) - x) < kEpsilon) return yAt(t);

    double lo = 0, hi = 1;
    // x grows with t, so the last guess serves as one end of the bracket.
    if (xAt(t) < x) lo = t;
    else hi = t;
    // Seven halvings shrink the bracket to at most 1/128 of t.
    for (int i = 0; i < 7; ++i) {
        const double m = (lo + hi) / 2;
        const double xm = xAt(m);
        if (std::fabs(xm - x) < kEpsilon) return yAt(m);
        if (xm < x) lo = m;
        else hi = m;
    }
    return yAt((lo + hi) / 2);
}

// The under-damped form of Spring::value with its constants worked out: 1.8527 is 9.24 / 4.9872.
// It gives 0 at p = 0.
double windowSpringValue(double p) {
    return 1 - std::exp(-9.24 * p) * (std::cos(4.987223676555925 * p) + 1.8527342263463418 * std::sin(4.987223676555925 * p));
}

Spring::Spring(double response, double dampingFraction)
    : omega_(2 * M_PI / std::max(response, 1e-6)), zeta_(std::max(dampingFraction, 0.0)) {}

double Spring::value(double t) const {
    if (t <= 0) return 0;
    if (zeta_ < 1) {
        const double wd = omega_ * std::sqrt(1 - zeta_ * zeta_);
        return 1 - std::exp(-zeta_ * omega_ * t) * (std::cos(wd * t) + (zeta_ * omega_ / wd) * std::sin(wd * t));
    }
    // Critical damping needs its own form: below, both roots would coincide and the division would
    // be by zero.
    if (zeta_ == 1) return 1 - std::exp(-omega_ * t) * (1 + omega_ * t);
    const double s = omega_ * std::sqrt(zeta_ * zeta_ - 1);
    const double r1 = -zeta_ * omega_ + s, r2 = -zeta_ * omega_ - s;
    return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

double Spring::settlingTime(double epsilon) const {
    // The envelope exp(-zeta*omega*t) bounds the deviation for under-damped springs.
    const double rate = zeta_ < 1 ? zeta_ * omega_ : omega_ * (zeta_ - std::sqrt(zeta_ * zeta_ - 1));
    // Without damping the swing does not fade, so a huge time stands for no end.
    if (rate <= 0) return 1e9;
    // With response 0.5, damping 1 and epsilon 0.001 the rate is about 12.57, giving 6.91 / 12.57,
    // about 0.55.
    return std::log(1 / epsilon) / rate;
}

}  // namespace velra
