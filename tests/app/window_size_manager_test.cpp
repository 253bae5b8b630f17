/*
 * Checks the sizer's arithmetic and its resizes against a fake window, with no display. The first
 * tests call its static functions for target height, target frame and eased progress with plain
 * numbers. The others ask the sizer for a height and advance a virtual clock, so an animation
 * plays out without real waiting. They then read the frames the fake window recorded, the sizer's
 * flags, and the motion and cursor coordinators it shares with the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/FakeShellWindow.h"
#include "ui/WindowSizeManager.h"

namespace velra {
namespace {

using testing::FakeShellWindow;

// Declaration order matters: the clock is in place before the sizer is built, and the coordinators
// the sizer is given outlive it. The window comes last, so it is destroyed first, while the sizer
// is still alive.
class WindowSizeManagerTest : public ::testing::Test {
protected:
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    VelraWindowMotionCoordinator motion;
    VelraCursorCoordinator cursors;
    WindowSizeManager sizer{motion, cursors};
    FakeShellWindow window{Rect{630, 200, 420, 232}};

    void SetUp() override { sizer.setWindow(&window); }
    void runFor(double seconds) { clock.advance(seconds); }
};

TEST(WindowSizeManagerMaths, TargetHeightClampsAndRoundsToDevicePixels) {
    struct Case {
        double requested, scale, boundsHeight, expected;
    } cases[] = {
        {100, 1, 1050, 232},     // below the minimum
        {2000, 1, 1050, 1050},   // taller than the screen
        {300.3, 2, 1050, 300.5},  // 2x pixels
        {300.3, 1, 1050, 300},
        {300.25, 2, 1050, 300.5},  // halves round away from zero
        {500, 1, 200, 200},       // a screen lower than the minimum gives its own height
        {300.3, 0.5, 1050, 300},  // scales below 1 count as 1
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(WindowSizeManager::targetHeight(c.requested, c.scale, c.boundsHeight), c.expected)
            << c.requested << " at " << c.scale << "x";
}

// The top edge stays unless the new height would pass the bottom: from y 1000, a height of 300
// would end at 1300 on a 1050 screen, so y becomes 1050 - 300 = 750.
TEST(WindowSizeManagerMaths, TargetFrameKeepsTheTopEdgeInsideTheBounds) {
    const Rect screen{0, 0, 1680, 1050};
    // Top edge 20 below the top, 100 taller: the top stays, the bottom moves down.
    EXPECT_EQ(WindowSizeManager::targetFrame({600, 20, 420, 300}, screen, 400), (Rect{600, 20, 420, 400}));
    // Top edge 50 above the bottom: the window ends on the bottom of the screen.
    EXPECT_EQ(WindowSizeManager::targetFrame({600, 1000, 420, 232}, screen, 300), (Rect{600, 750, 420, 300}));
    // Never above the top, however tall.
    EXPECT_EQ(WindowSizeManager::targetFrame({600, 500, 420, 232}, screen, 1050), (Rect{600, 0, 420, 1050}));
    // Pushed back inside horizontally from either side.
    EXPECT_EQ(WindowSizeManager::targetFrame({-150, 100, 420, 232}, screen, 300).x, 0);
    // 1500 + 420 reaches 1920, 240 past the right edge, so x drops to 1260.
    EXPECT_EQ(WindowSizeManager::targetFrame({1500, 100, 420, 232}, screen, 300).x, 1680 - 420);
}

// The second argument picks the curve (true) or the spring (false). The spring is still slightly
// off 1 at the end of its time, so a resize can't rely on it to land on the target; the curve ends
// at exactly 1.
TEST(WindowSizeManagerMaths, SpringOvershootsSlightlyAndEndsNearOne) {
    EXPECT_DOUBLE_EQ(WindowSizeManager::easedProgress(0, false), 0);
    EXPECT_NEAR(WindowSizeManager::easedProgress(0.63, false), 1.003, 0.001);
    EXPECT_NEAR(WindowSizeManager::easedProgress(1, false), 1.00015, 0.00005);
    EXPECT_NEAR(WindowSizeManager::easedProgress(0.5, true), 0.77, 0.005);
    EXPECT_DOUBLE_EQ(WindowSizeManager::easedProgress(1, true), 1);
}

TEST_F(WindowSizeManagerTest, ClampsRequestsToTheMinimumAndTheScreen) {
    window.frame_.height = 500;
    sizer.resizeToHeight(100, 0.5, true);
    runFor(1);
    EXPECT_EQ(window.frame().height, 232);

    // A height equal to the whole screen leaves only y 0, so here the top edge does move, from
    // 200.
    sizer.resizeToHeight(2000, 0.5, true);
    runFor(1);
    EXPECT_EQ(window.frame().height, 1050);
    EXPECT_EQ(window.frame().y, 0);
}

TEST_F(WindowSizeManagerTest, EveryFrameIsRoundedToDevicePixelsAndKeepsTheTopEdge) {
    window.scale = 2;
    // At 2x a half point is a whole pixel, so x 630.5 must come through unrounded.
    window.frame_ = {630.5, 20, 420, 232};
    sizer.resizeToHeight(300.3, std::nullopt, true);
    EXPECT_DOUBLE_EQ(*sizer.lastRequestedHeight(), 300.5);
    runFor(1);
    ASSERT_GT(window.frames.size(), 10u);
    for (const Rect& f : window.frames) {
        EXPECT_DOUBLE_EQ(f.y, 20);
        EXPECT_DOUBLE_EQ(f.x, 630.5);
        // A height sits on a device pixel when twice its value is whole.
        EXPECT_DOUBLE_EQ(std::fmod(f.height * 2, 1.0), 0.0) << f.height;
    }
    EXPECT_DOUBLE_EQ(window.frame().height, 300.5);
}

// The flags are set as soon as the request returns. The two short runs add up to 0.41 s, half of
// 0.82, where the expected height is 232 + 0.77 * 168, about 361. The last run goes to 0.86 s,
// past the end, leaving time for the completion. The shadow is invalidated once for the whole
// resize, not on each frame.
TEST_F(WindowSizeManagerTest, CurveRunsItsDurationAndCompletesOnALaterTurn) {
    int completions = 0;
    sizer.resizeToHeight(400, 0.82, true, [&] { ++completions; });
    EXPECT_TRUE(sizer.isResizing.get());
    EXPECT_TRUE(sizer.isExpanding.get());
    runFor(0.4);
    const double midway = window.frame().height;
    EXPECT_GT(midway, 232);
    EXPECT_LT(midway, 400);
    // At half the time the shared curve is at about 77 %.
    runFor(0.01);
    EXPECT_NEAR(window.frame().height, 232 + 0.77 * 168, 4);
    runFor(0.45);
    EXPECT_EQ(window.frame().height, 400);
    EXPECT_FALSE(sizer.isResizing.get());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(window.shadowInvalidations, 1);
    EXPECT_FALSE(sizer.hasRunningResize());
}

TEST_F(WindowSizeManagerTest, SpringOvershootsBeforeItsExactLastFrame) {
    // From the top of the screen, 1000 fits within 1050 with room for the overshoot: 0.3 % of the
    // 768 points travelled is a little over 2.
    window.frame_ = {630, 0, 420, 232};
    sizer.resizeToHeight(1000, std::nullopt, false);
    runFor(1);
    double highest = 0;
    for (const Rect& f : window.frames) highest = std::max(highest, f.height);
    EXPECT_GT(highest, 1000);
    EXPECT_LT(highest, 1006);
    EXPECT_EQ(window.frames.back().height, 1000);
}

// At 1x, 400.4 rounds to 400, the height the window already has, so no frame is set. The
// completion notes how many synthetic motions had been sent when it ran, which shows the order of
// the two.
TEST_F(WindowSizeManagerTest, RequestForTheCurrentHeightOnlyRefreshesThePointerThenCompletes) {
    window.frame_.height = 400;
    window.pointAt({200, 100});
    std::vector<int> order;
    sizer.resizeToHeight(400.4, 0.8, true, [&] { order.push_back(window.syntheticMotions); });
    EXPECT_DOUBLE_EQ(*sizer.lastRequestedHeight(), 400);
    EXPECT_FALSE(sizer.isResizing.get());
    EXPECT_TRUE(order.empty());  // not before a later turn
    clock.runDue();
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], 1);  // the pointer refresh ran first
    EXPECT_TRUE(window.frames.empty());
}

// The second request rounds to 300.5, only half a point from the recorded 300, and counts as a
// repeat: the window stays at 300 and the record is unchanged, yet the completion still runs.
TEST_F(WindowSizeManagerTest, SameRequestWithinHalfAPointLeavesTheLastRequestAlone) {
    window.scale = 2;
    window.frame_.height = 300;
    sizer.resizeToHeight(300, 0.8, true);  // already there, new request: records 300
    EXPECT_DOUBLE_EQ(*sizer.lastRequestedHeight(), 300);
    int completions = 0;
    sizer.resizeToHeight(300.3, 0.8, true, [&] { ++completions; });  // target 300.5, same request
    EXPECT_DOUBLE_EQ(*sizer.lastRequestedHeight(), 300);
    clock.runDue();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(window.frames.empty());
}

// A caller can't count on its completion running: a newer request discards it. The new resize
// starts from the frame shown at that moment, not from either end of the old one, so the window
// doesn't jump.
TEST_F(WindowSizeManagerTest, InterruptedResizeDropsTheFirstCompletionAndContinuesFromHere) {
    int first = 0, second = 0;
    sizer.resizeToHeight(600, 0.8, true, [&] { ++first; });
    runFor(0.3);
    const Rect interruptedAt = window.frame();
    sizer.resizeToHeight(300, 0.8, true, [&] { ++second; });
    EXPECT_EQ(sizer.resizeStartFrame(), interruptedAt);
    EXPECT_EQ(motion.leasedWindowCount(), 1u);  // the first lease went back, the second is held
    runFor(2);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(window.frame().height, 300);
    EXPECT_FALSE(sizer.isExpanding.get());
}

TEST_F(WindowSizeManagerTest, HoldsALeaseAndTheCursorLockWhileMoving) {
    // Turned on beforehand so that the checks at the end can tell that the earlier setting was
    // restored.
    window.setMovableByWindowBackground(true);
    sizer.resizeToHeight(500, 0.5, true);
    EXPECT_TRUE(motion.isMotionLocked(window));
    EXPECT_FALSE(window.isMovable());
    EXPECT_TRUE(cursors.isWindowResizing());
    EXPECT_FALSE(window.areCursorRectsEnabled());
    runFor(1);
    EXPECT_FALSE(motion.isMotionLocked(window));
    EXPECT_TRUE(window.isMovable());
    EXPECT_TRUE(window.isMovableByWindowBackground());
    EXPECT_FALSE(cursors.isWindowResizing());
    EXPECT_TRUE(window.areCursorRectsEnabled());
}

TEST_F(WindowSizeManagerTest, ShrinkingIsNotExpanding) {
    window.frame_.height = 600;
    sizer.resizeToHeight(300, 0.5, true);
    EXPECT_TRUE(sizer.isResizing.get());
    EXPECT_FALSE(sizer.isExpanding.get());
}

// With no window the request is dropped whole: no height is recorded and the completion never
// runs, unlike a request for the current height, which does complete.
TEST_F(WindowSizeManagerTest, WithoutAWindowNothingHappens) {
    WindowSizeManager lonely{motion, cursors};
    bool completed = false;
    lonely.resizeToHeight(500, 0.5, true, [&] { completed = true; });
    clock.runUntilIdle();
    EXPECT_FALSE(completed);
    EXPECT_FALSE(lonely.lastRequestedHeight());
}

// The window is destroyed 0.2 s into a 0.8 s resize. The lease and the cursor lock must still be
// given back, or they would outlast the window, while the completion is dropped.
TEST_F(WindowSizeManagerTest, AWindowThatGoesAwayMidResizeEndsItCleanly) {
    auto doomed = std::make_unique<FakeShellWindow>(Rect{0, 0, 420, 232});
    sizer.setWindow(doomed.get());
    bool completed = false;
    sizer.resizeToHeight(600, 0.8, true, [&] { completed = true; });
    runFor(0.2);
    doomed.reset();
    runFor(1);
    EXPECT_FALSE(sizer.isResizing.get());
    EXPECT_EQ(motion.leasedWindowCount(), 0u);
    EXPECT_FALSE(cursors.isWindowResizing());
    EXPECT_FALSE(completed);
}

// The bounds are then the window's own 300 points, so a request for 800 is cut to 300, which is
// the current height, and no resize starts.
TEST_F(WindowSizeManagerTest, WithoutAScreenTheWindowsOwnFrameBoundsTheHeight) {
    window.screen.reset();
    window.frame_.height = 300;
    sizer.resizeToHeight(800, 0.5, true);
    EXPECT_DOUBLE_EQ(*sizer.lastRequestedHeight(), 300);
    EXPECT_FALSE(sizer.isResizing.get());
}

}  // namespace
}  // namespace velra
