// Views that follow published state: effects and layout lengths move with the animation of the
// change that published, only when their target changes, and lengths that read the view's size
// follow a new size at once.
#include <gtest/gtest.h>

#include "core/Observable.h"
#include "core/Scheduler.h"
#include "ui/AnimatedLength.h"
#include "ui/StateBindings.h"
#include "ui/ViewAnimation.h"

namespace velra {

namespace {

class StateBindingsTest : public ::testing::Test {
protected:
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
    const Animation linear = Animation::linear(1.0);
};

TEST_F(StateBindingsTest, AnEffectMovesWithItsTransactionAndAPublishedSameValueLeavesTheMotionAlone) {
    Observable<bool> shown{false};
    EffectModel model;
    StateBindings bindings;
    bindings.effect(
        model, [&] { return Effect{.opacity = shown.get() ? 1.0 : 0.0}; }, shown);
    EXPECT_EQ(model.current().opacity, 0) << "the first value lands at once";

    withViewAnimation(linear, [&] { shown = true; });
    clock.advance(0.5);
    EXPECT_NEAR(model.current().opacity, 0.5, 1e-9);
    // Published again unchanged (as published properties are, on every assignment), with another
    // animation and with none: the running motion keeps its curve and time.
    withViewAnimation(Animation::linear(5), [&] { shown = true; });
    shown = true;
    clock.advance(0.25);
    EXPECT_NEAR(model.current().opacity, 0.75, 1e-9);

    shown = false;  // outside any transaction: at once
    EXPECT_EQ(model.current().opacity, 0);
    EXPECT_FALSE(model.isAnimating());

    bindings.disconnect();
    shown = true;
    EXPECT_EQ(model.current().opacity, 0) << "a binding that was let go follows no more";

    // A view made inside a transaction (a page built by the change that shows it) starts where
    // its state puts it, not on a motion from its defaults.
    EffectModel madeLater;
    StateBindings later;
    withViewAnimation(linear, [&] {
        later.effect(
            madeLater, [&] { return Effect{.opacity = shown.get() ? 0.0 : 1.0}; }, shown);
    });
    EXPECT_EQ(madeLater.current().opacity, 0);
    EXPECT_FALSE(madeLater.isAnimating());
}

TEST_F(StateBindingsTest, ALengthFollowsTheSizeAtOnceAndTheStateWithItsAnimation) {
    Observable<int> stage{0};
    // The top block of a pane: the pane's whole height early on, 370 later.
    AnimatedLength top{[&](Size s) { return stage.get() == 0 ? s.height : 370.0; }};
    StateBindings bindings;
    bindings.onChange([&] { top.stateChanged(); }, stage);

    // Before it is drawn a change has nothing to move from.
    withViewAnimation(linear, [&] { stage = 0; });
    EXPECT_EQ(top.at({420, 212}), 212);
    // The window grows: every size lands at once, no motion starts.
    EXPECT_EQ(top.at({420, 300}), 300);
    EXPECT_EQ(top.at({420, 422}), 422);
    EXPECT_FALSE(top.motion().isAnimating());

    // The state changes inside a transaction: from where it was drawn (422) to 370.
    withViewAnimation(linear, [&] { stage = 1; });
    EXPECT_NEAR(top.at({420, 422}), 422, 1e-9);
    clock.advance(0.5);
    EXPECT_NEAR(top.at({420, 422}), 396, 1e-9);
    // The window shrinks meanwhile: the target no longer reads the size, the motion goes on.
    EXPECT_NEAR(top.at({420, 380}), 396, 1e-9);
    // A change that leaves the target where it is does not restart the motion.
    withViewAnimation(Animation::linear(9), [&] { stage = 2; });
    clock.advance(0.5);
    EXPECT_NEAR(top.at({420, 380}), 370, 1e-9);

    // Back without animation: at once, at the size it is given.
    stage = 0;
    EXPECT_EQ(top.at({420, 380}), 380);
    EXPECT_FALSE(top.motion().isAnimating());
}

}  // namespace

}  // namespace velra
