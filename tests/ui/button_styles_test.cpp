// The kit's scale-only button styles, driven headless through the effect model their labels use.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/Curves.h"
#include "core/Scheduler.h"
#include "ui/EffectModel.h"
#include "ui/PermissionPressButtonStyle.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

// A style together with the motion it should produce. The progress functions are written
// independently of the style, so a wrong curve, duration or spring in the style shows up as a
// difference in scale.
struct PressCase {
    std::string name;
    ScalePressStyle style;
    double pressedScale;
    UnitPoint anchor;
    double pressSeconds;
    std::function<double(double)> pressProgress;    // 0...1 over the press
    // May go above 1 for an under-damped spring, which takes the label past its resting size.
    std::function<double(double)> releaseProgress;  // 0...1 after letting go, seconds
    double releaseSeconds;                          // when the release has arrived
};

// The expected figures repeat the styles' arguments by hand. The lambdas capture the springs by
// value, since they are called after this function has returned and its locals are gone.
std::vector<PressCase> pressCases() {
    // Settling to 1e-4 of the way suits the tolerance used at rest: the largest shrink here is
    // 0.1, which leaves at most 1e-5 of scale, under the 2e-5 allowed.
    const Spring figmaPicker(0.36, 0.82), backButton(0.42, 0.56);
    return {
        {"figma mode picker", ScaleOnlyBounceButtonStyle{0.985, UnitPoint::center(), 0.36, 0.82}.scalePress(), 0.985,
         UnitPoint::center(), 0.09, [](double t) { return kEaseOut.value(t / 0.09); },
         [=](double t) { return figmaPicker.value(t); }, figmaPicker.settlingTime(1e-4)},
        {"back button", ScaleOnlyBounceButtonStyle{0.94, UnitPoint::center(), 0.42, 0.56}.scalePress(), 0.94,
         UnitPoint::center(), 0.09, [](double t) { return kEaseOut.value(t / 0.09); },
         [=](double t) { return backButton.value(t); }, backButton.settlingTime(1e-4)},
        {"top-anchored bounce", ScaleOnlyBounceButtonStyle{0.9, UnitPoint::top(), 0.36, 0.82}.scalePress(), 0.9,
         UnitPoint::top(), 0.09, [](double t) { return kEaseOut.value(t / 0.09); },
         [=](double t) { return figmaPicker.value(t); }, figmaPicker.settlingTime(1e-4)},
        {"permission press", PermissionPressButtonStyle::scalePress(), 0.985, UnitPoint::center(), 0.1,
         [](double t) { return kEaseInOut.value(t / 0.1); }, [](double t) { return kEaseInOut.value(t / 0.16); }, 0.16},
    };
}

}  // namespace

TEST(ButtonStyles, PressShrinksToThePressedScaleAndReleaseReturnsWithItsOwnMotion) {
    for (const auto& c : pressCases()) {
        SCOPED_TRACE(c.name);
        // A new clock for each case starts at zero, so the times given to advanceTo during the
        // press are also the seconds since the press.
        VirtualScheduler clock;
        ScopedMainScheduler use(clock);
        EffectModel label(c.style.effect(false));
        EXPECT_EQ(label.current().scale, 1);
        EXPECT_EQ(label.current().scaleAnchor, c.anchor);

        c.style.setPressed(label, true);
        const double shrink = 1 - c.pressedScale;
        for (double f : {0.25, 0.5, 0.75}) {
            clock.advanceTo(c.pressSeconds * f);
            // The scale goes from 1 down by the shrink times the progress: for a pressed scale of
            // 0.94, half of the progress gives 0.97.
            EXPECT_NEAR(label.current().scale, 1 - shrink * c.pressProgress(c.pressSeconds * f), 1e-9) << f;
        }
        clock.advanceTo(c.pressSeconds);
        EXPECT_NEAR(label.current().scale, c.pressedScale, 1e-12);
        EXPECT_FALSE(label.isAnimating());
        // Only the scale moves: no fade, blur or shift while pressed.
        Effect pressed = label.current();
        EXPECT_EQ(pressed.opacity, 1);
        EXPECT_EQ(pressed.blur, 0);
        EXPECT_EQ(pressed.offsetY, 0);
        EXPECT_EQ(pressed.scaleAnchor, c.anchor);

        // The release has a clock origin of its own, because its progress counts from letting go
        // and not from the press.
        const double releasedAt = clock.now();
        c.style.setPressed(label, false);
        // The last reading, at 0.12 s, still falls within the shortest release, the permission
        // style's 0.16 s.
        for (double t : {0.02, 0.06, 0.12}) {
            clock.advanceTo(releasedAt + t);
            EXPECT_NEAR(label.current().scale, c.pressedScale + shrink * c.releaseProgress(t), 2e-5) << t;
        }
        clock.advanceTo(releasedAt + c.releaseSeconds + 0.01);
        EXPECT_NEAR(label.current().scale, 1, 2e-5);
    }
}

TEST(ButtonStyles, AQuickClickShrinksPartlyAndSpringsBackFromThere) {
    VirtualScheduler clock;
    ScopedMainScheduler use(clock);
    const auto style = ScaleOnlyBounceButtonStyle{0.94, UnitPoint::center(), 0.42, 0.56}.scalePress();
    EffectModel label(style.effect(false));
    style.setPressed(label, true);
    // A third of the 0.09 s press, so the label is caught between rest and its pressed scale.
    clock.advance(0.03);
    const double reached = label.current().scale;
    EXPECT_LT(reached, 1);
    EXPECT_GT(reached, 0.94);
    style.setPressed(label, false);
    // Read without advancing the clock: the release has to start from the scale reached, not from
    // the full 0.94.
    EXPECT_NEAR(label.current().scale, reached, 1e-9) << "no jump when let go";
    // The under-damped release passes rest once before settling.
    double largest = 0;
    for (int i = 0; i < 100; ++i) {
        clock.advance(0.01);
        largest = std::max(largest, label.current().scale);
    }
    EXPECT_GT(largest, 1.0);
    clock.runUntilIdle();
    EXPECT_EQ(label.current().scale, 1);
}

// The ends are half circles of radius 20 around (20, 20) and (180, 20). The point (4, 4) is inside
// the rectangle but about 22.6 from the left centre, so it is outside the shape; (20, 3) is 17
// away and inside.
TEST(ButtonStyles, TheCapsuleIsTheClickableShape) {
    // A 200 × 40 capsule button: its round ends leave the rectangle's corners out.
    const Rect button{0, 0, 200, 40};
    const VelraShape capsule = VelraShape::capsule();
    struct Probe {
        Point p;
        bool inside;
    };
    const Probe probes[] = {
        {{100, 20}, true}, {{1, 20}, true},    {{199, 20}, true},  {{100, 1}, true},  {{100, 39}, true},
        {{20, 3}, true},   {{2, 2}, false},    {{198, 2}, false},  {{2, 38}, false},  {{198, 38}, false},
        {{4, 4}, false},   {{195, 36}, false}, {{-1, 20}, false}, {{201, 20}, false}, {{100, 41}, false},
    };
    for (const auto& probe : probes)
        EXPECT_EQ(capsule.contains(button, probe.p), probe.inside) << probe.p.x << "," << probe.p.y;
    // A square capsule is a circle: the close buttons' 30 × 30 labels.
    EXPECT_TRUE(capsule.contains({0, 0, 30, 30}, {15, 1}));
    // From the centre (15, 15) this point is about 17 away, more than the radius of 15.
    EXPECT_FALSE(capsule.contains({0, 0, 30, 30}, {3, 3}));
}

}  // namespace velra
