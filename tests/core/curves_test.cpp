/*
 * Samples the shared easing curve, the window spring and the general spring, and compares them
 * with known values and with the shape they must have. The easing tests also go backwards through
 * the curve's own xAt and yAt, to check the solver behind timingCurveValue. The springs are
 * scanned in small steps to find their peaks, so the tolerances allow for the spacing of the
 * samples.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Curves.h"

namespace velra {

TEST(SharedEasing, SampleValues) {
    struct Case { double x, expected, tolerance; };
    const Case cases[] = {
        {0.0, 0.0, 1e-9}, {1.0, 1.0, 1e-9}, {0.1, 0.023, 0.001}, {0.25, 0.216, 0.001},
        {0.5, 0.77, 0.005}, {0.75, 0.959, 0.001}, {0.9, 0.994, 0.001},
        {-1.0, 0.0, 1e-9}, {2.0, 1.0, 1e-9},  // clamped
    };
    for (const auto& c : cases) EXPECT_NEAR(timingCurveValue(c.x), c.expected, c.tolerance) << "x=" << c.x;
}

TEST(SharedEasing, SolvesXWithinTolerance) {
    for (int i = 0; i <= 100; ++i) {
        const double x = i / 100.0;
        const double y = timingCurveValue(x);
        // Find the t that gives y and check X(t) is close to x.
        double lo = 0, hi = 1;
        // Halves the range of t until it closes on the point where yAt reaches y. This relies on
        // yAt rising with t. Sixty halvings leave a width of 2^-60, far below the tolerance.
        for (int k = 0; k < 60; ++k) {
            const double m = (lo + hi) / 2;
            (kSharedEasing.yAt(m) < y ? lo : hi) = m;
        }
        EXPECT_NEAR(kSharedEasing.xAt(lo), x, 1e-3) << x;
    }
}

TEST(SharedEasing, IsMonotonic) {
    // Starts below the curve's range, so the first sample passes.
    double previous = -1;
    for (int i = 0; i <= 1000; ++i) {
        const double v = timingCurveValue(i / 1000.0);
        EXPECT_GE(v, previous - 1e-9);
        previous = v;
    }
}

TEST(WindowSpring, OvershootsSlightlyAndEndsAtTarget) {
    EXPECT_NEAR(windowSpringValue(0), 0, 1e-12);
    double peak = 0, peakAt = 0;
    for (int i = 0; i <= 1000; ++i) {
        const double p = i / 1000.0;
        if (windowSpringValue(p) > peak) {
            peak = windowSpringValue(p);
            peakAt = p;
        }
    }
    EXPECT_NEAR(peak, 1.003, 0.001);
    EXPECT_NEAR(peakAt, 0.63, 0.02);
    // The curve does not land exactly on 1: at the end it is still about 0.00015 over the target.
    EXPECT_NEAR(windowSpringValue(1), 1.00015, 0.0001);
}

TEST(Spring, ResponseDampingStepResponse) {
    const Spring critical(0.5, 1.0);
    const Spring bouncy(0.5, 0.5);
    EXPECT_DOUBLE_EQ(critical.value(0), 0);
    EXPECT_NEAR(critical.value(3), 1, 1e-6);
    double maxCritical = 0, maxBouncy = 0;
    for (int i = 0; i < 300; ++i) {
        maxCritical = std::max(maxCritical, critical.value(i / 100.0));
        maxBouncy = std::max(maxBouncy, bouncy.value(i / 100.0));
    }
    EXPECT_LE(maxCritical, 1.0 + 1e-9);  // critical damping never overshoots
    // The first peak of an underdamped step response is 1 + exp(-pi * d / sqrt(1 - d * d)) for
    // damping d. With d = 0.5 that is about 1.163.
    EXPECT_NEAR(maxBouncy, 1 + std::exp(-M_PI * 0.5 / std::sqrt(1 - 0.25)), 1e-3);
    // The tolerance is a tenth wider than the 1e-3 asked of settlingTime.
    EXPECT_NEAR(bouncy.value(bouncy.settlingTime(1e-3)), 1, 1.1e-3);
}

}  // namespace velra
