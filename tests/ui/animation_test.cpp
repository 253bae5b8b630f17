/*
 * Steps animated values, effect models and the press style through time by hand, so that
 * expectations are about exact instants and no test waits for a real clock. The fixture makes a
 * virtual scheduler the main one; a test starts a motion, advances the clock and reads the value
 * the motion has reached. Settled signals come from the same clock, so they arrive during an
 * advance or a run until idle. Expected values are worked out from the easing curves, from
 * progressAt or from plain linear arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Scheduler.h"
#include "ui/Animation.h"
#include "ui/BlurOffsetModifier.h"
#include "ui/EffectModel.h"
#include "ui/PremiumPressButtonStyle.h"

namespace velra {

namespace {

// The clock has to be declared before the scope: members are built in order and destroyed in
// reverse, so the scope ends while the clock it was given still exists.
struct AnimationTest : ::testing::Test {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
};

}  // namespace

// Half of 0.82 s is 0.41 s, so the first reading is the curve at 0.5. The second is compared
// exactly: the value lands on its target, not merely near it.
TEST_F(AnimationTest, PopupSheetMotionIsTheSharedCurveOverPointEightTwoSeconds) {
    const Animation& m = popupSheetMotion();
    EXPECT_EQ(m.kind, Animation::Kind::Curve);
    EXPECT_DOUBLE_EQ(m.duration, 0.82);
    AnimatedValue v(0);
    v.animateTo(100, m);
    clock.advance(0.41);
    EXPECT_NEAR(v.value(), 100 * kSharedEasing.value(0.5), 1e-9);
    clock.advance(0.41);
    EXPECT_EQ(v.value(), 100);
    EXPECT_FALSE(v.isAnimating());
}

// The 0.1 s move is read on both sides of its end, at 0.099 s and at 0.101 s. A jump with set
// starts no motion, so running the clock dry must not raise the count.
TEST_F(AnimationTest, SettledIsAnnouncedOnceAtTheEndAndNotAfterAJump) {
    AnimatedValue v(0);
    int settled = 0;
    v.signalSettled().connect([&] { ++settled; });
    v.animateTo(1, Animation::easeOut(0.1));
    clock.advance(0.099);
    EXPECT_EQ(settled, 0);
    clock.advance(0.002);
    EXPECT_EQ(settled, 1);
    v.set(0);
    clock.runUntilIdle();
    EXPECT_EQ(settled, 1);
    // Retargeting mid-way replaces the pending end.
    v.animateTo(1, Animation::linear(1));
    clock.advance(0.5);
    v.animateTo(0, Animation::linear(1));
    EXPECT_NEAR(v.value(), 0.5, 1e-9);
    // The first move would have ended 1 s after it began and the second ends at 1.5 s. This reads
    // at 1.1 s, where a leftover end of the first would have been counted; the next advance
    // reaches 1.6 s.
    clock.advance(0.6);
    EXPECT_EQ(settled, 1);
    clock.advance(0.5);
    EXPECT_EQ(settled, 2);
}

TEST_F(AnimationTest, SpringsArriveAndKeepTheirVelocityWhenRetargeted) {
    AnimatedValue v(0);
    v.animateTo(1, Animation::spring(0.4, 0.55));
    clock.advance(0.1);
    const double mid = v.value();
    EXPECT_GT(mid, 0.2);
    // An under-damped spring overshoots before it settles.
    double peak = 0;
    for (int i = 0; i < 100; ++i) {
        clock.advance(0.01);
        peak = std::max(peak, v.value());
    }
    EXPECT_GT(peak, 1.0);
    clock.runUntilIdle();
    EXPECT_EQ(v.value(), 1);

    // Retargeting keeps the value continuous (no jump) and the motion's direction at first.
    AnimatedValue w(0);
    w.animateTo(1, Animation::spring(0.4, 0.9));
    clock.advance(0.05);
    const double before = w.value();
    w.animateTo(0, Animation::spring(0.4, 0.9));
    EXPECT_NEAR(w.value(), before, 1e-9);
    // A short step on purpose: the pull towards 0 soon turns the motion round, and only just after
    // the change does the kept upward velocity show.
    clock.advance(0.005);
    EXPECT_GT(w.value(), before);  // still moving up for a moment
}

TEST_F(AnimationTest, IdentityBlurOffsetLeavesContentUnchanged) {
    EXPECT_TRUE((BlurOffsetModifier{0, 0, 1, 1}.effect().isIdentity()));
    EffectModel model;
    EXPECT_TRUE(model.current().isIdentity());
    EXPECT_FALSE(model.compositingGroup());
    OptionalCompositingGroup{false};
}

TEST_F(AnimationTest, EffectChannelsMoveTogetherOnOneAnimation) {
    EffectModel model(BlurOffsetModifier{10, 20, 0, 0.9}.effect());
    model.animateTo(BlurOffsetModifier{0, 0, 1, 1}.effect(), Animation::linear(1));
    EXPECT_TRUE(model.isAnimating());
    EXPECT_TRUE(model.isMovingGeometry());
    clock.advance(0.25);
    const Effect e = model.current();
    // A quarter of the way on a linear move: blur 10 to 0 gives 7.5, offset 20 to 0 gives 15,
    // opacity 0 to 1 gives 0.25 and scale 0.9 to 1 gives 0.925.
    EXPECT_NEAR(e.blur, 7.5, 1e-9);
    EXPECT_NEAR(e.offsetY, 15, 1e-9);
    EXPECT_NEAR(e.opacity, 0.25, 1e-9);
    EXPECT_NEAR(e.scale, 0.925, 1e-9);
    EXPECT_EQ(e.clipRadius, -1);  // no clip stays no clip
    clock.advance(1);
    EXPECT_TRUE(model.current().isIdentity());
    EXPECT_FALSE(model.isAnimating());

    // A clip that appears does not animate in from "no clip".
    model.animateTo(Effect{1, 0, 0, 1, 0, 12}, Animation::linear(1));
    // Read before the clock moves: a radius blended from the -1 that stands for no clip would
    // still be -1 here.
    EXPECT_EQ(model.current().clipRadius, 12);
}

TEST_F(AnimationTest, PressStyleEasesInAndSpringsOut) {
    PremiumPressStyleModel press(16, false);
    EXPECT_FALSE(press.rasterizesLabel());
    EXPECT_EQ(press.scale(), 1);
    EXPECT_EQ(press.veilOpacity(), 0);

    press.setPressed(true);
    // Half of the 0.1 s press. The pressed scale is 0.985, so the scale has 0.015 to travel and
    // the offset 0.5, both following the ease-out curve.
    clock.advance(0.05);
    const double half = kEaseOut.value(0.5);
    EXPECT_NEAR(press.scale(), 1 - 0.015 * half, 1e-9);
    EXPECT_NEAR(press.offsetY(), 0.5 * half, 1e-9);
    clock.advance(0.05);
    EXPECT_NEAR(press.scale(), 0.985, 1e-12);
    EXPECT_NEAR(press.veilOpacity(), 0.02, 1e-12);
    EXPECT_NEAR(press.hairlineOpacity(), 0.07, 1e-12);
    EXPECT_NEAR(press.offsetY(), 0.5, 1e-12);
    EXPECT_FALSE(press.isAnimating());

    press.setPressed(false);
    clock.advance(0.05);
    EXPECT_GT(press.scale(), 0.985);
    EXPECT_LT(press.scale(), 1);
    // The release spring (damping 0.55) overshoots past rest: the label briefly grows.
    double largest = 0;
    for (int i = 0; i < 60; ++i) {
        clock.advance(0.01);
        largest = std::max(largest, press.scale());
        EXPECT_GE(press.veilOpacity(), 0);  // the veil never goes negative
    }
    EXPECT_GT(largest, 1.0);
    clock.runUntilIdle();
    EXPECT_EQ(press.scale(), 1);
    EXPECT_EQ(press.hairlineOpacity(), 0);
}

TEST_F(AnimationTest, ADelayedMoveHoldsStillThenRunsItsWholeCourse) {
    // Curve and spring alike: nothing moves before the delay, and the move takes its full time after it.
    for (const Animation& a : {Animation::linear(0.4).delayed(0.18), Animation::spring(0.72, 1.0).delayed(0.18)}) {
        // A clock of its own for each animation, in force until the end of the loop body; after
        // the loop the fixture's clock is the main one again.
        VirtualScheduler local;
        ScopedMainScheduler use(local);
        AnimatedValue v(0);
        int settled = 0;
        v.signalSettled().connect([&] { ++settled; });
        v.animateTo(1, a);
        EXPECT_TRUE(v.isAnimating());
        local.advance(0.179);
        EXPECT_EQ(v.value(), 0);
        EXPECT_EQ(a.progressAt(0.179), 0);
        local.advance(0.101);  // 0.1 s into the move
        // progressAt counts from the change, delay included: 0.18 s of waiting and 0.1 s of moving
        // make 0.28. For the linear move that is 0.1 / 0.4, a quarter of the way.
        EXPECT_NEAR(v.value(), a.progressAt(0.28), 1e-9);
        EXPECT_GT(v.value(), 0.1);
        local.runUntilIdle();
        EXPECT_EQ(v.value(), 1);
        EXPECT_EQ(settled, 1);
        // The settling time must include the delay as well: the linear move arrives at 0.58 s,
        // while at 0.4 s it would be only 0.55 of the way.
        EXPECT_NEAR(a.progressAt(a.settlingDuration()), 1, 1e-3) << "arrives without a jump";
    }
    // Retargeted while it waits: the new delay counts from the new change, from where the value is.
    AnimatedValue w(0);
    w.animateTo(1, Animation::linear(0.2).delayed(0.1));
    clock.advance(0.05);
    w.animateTo(0, Animation::linear(0.2).delayed(0.1));
    clock.advance(0.5);
    // Had the first move survived the second, it would have arrived at 1 after 0.3 s; this reads
    // at 0.55 s.
    EXPECT_EQ(w.value(), 0);
}

TEST_F(AnimationTest, ProgressOfCurvesAndSpringsAndTheirSettlingTimes) {
    const Animation reveal = Animation::timingCurve(kRevealEasing, 0.42);
    EXPECT_EQ(reveal.progressAt(0), 0);
    EXPECT_NEAR(reveal.progressAt(0.21), kRevealEasing.value(0.5), 1e-12);
    EXPECT_EQ(reveal.progressAt(0.5), 1);
    EXPECT_DOUBLE_EQ(reveal.settlingDuration(), 0.42);
    // The reveal curve is far along early: three quarters of the way at a quarter of the time.
    EXPECT_GT(reveal.progressAt(0.105), 0.75);

    const Animation bouncy = Animation::spring(0.42, 0.56);
    double peak = 0;
    for (double t = 0; t < 1; t += 0.005) peak = std::max(peak, bouncy.progressAt(t));
    EXPECT_GT(peak, 1.05);
    const double settle = bouncy.settlingDuration();
    EXPECT_GT(settle, 0.42);
    // An under-damped spring still swings a little after its settling time, so the value is
    // followed for another second and has to stay within 0.0015 of its end.
    for (double t = settle; t < settle + 1; t += 0.01) EXPECT_NEAR(bouncy.progressAt(t), 1, 0.0015);

    // No animation means being there at once: progress is already 1 at time zero.
    EXPECT_EQ(Animation::none().progressAt(0), 1);
    EXPECT_EQ(Animation::none().settlingDuration(), 0);
}

// The dampings run from under-damped through critical (1.0) to over-damped, cases whose equations
// of motion differ in form. The loop keeps the value read one 120 Hz frame before the motion ends;
// being within 0.1 of 100 there, the final step onto the target is too small to see.
TEST_F(AnimationTest, SpringsNearAndAtCriticalDampingArriveWithoutAJump) {
    for (double damping : {0.84, 0.95, 0.97, 1.0, 1.2}) {
        AnimatedValue v(0);
        v.animateTo(100, Animation::spring(0.42, damping));
        double last = 0;
        while (v.isAnimating()) {
            last = v.value();
            clock.advance(1.0 / 120);
        }
        EXPECT_NEAR(last, 100, 0.1) << "damping " << damping;
    }
}

}  // namespace velra
