/*
 * Checks how VelraCursorCoordinator picks a pointer cursor and when it applies it, then the pure
 * functions for resize edges and drawn cursors. Regions register with the coordinator, which asks
 * for the window's edge cursor first, then its control cursor, then the best region under the
 * point. Resolving can be immediate, delayed by a settle time, held back by scrolling or blocked
 * by a resize lock. The fake window records what was set and how often it was asked, and a virtual
 * clock makes the delays exact.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/FakeShellWindow.h"
#include "ui/ResizeEdges.h"
#include "ui/VelraCursorCoordinator.h"

namespace velra {
namespace {

using testing::FakeShellWindow;

// Answers the questions a region is asked during a hit test from plain fields, so a test can
// change visibility, opacity, place or window between two hit tests. The rectangle stands for the
// part left after clipping.
class FakeRegion : public CursorRegion {
public:
    FakeRegion(VelraCursorCoordinator& c, ShellWindow* w, Rect rect, Cursor cursor, std::optional<int> priority = {})
        : CursorRegion(std::move(cursor), priority, c), window(w), rect(rect) {}
    ShellWindow* regionWindow() const override { return window; }
    bool isHiddenOrHasHiddenAncestor() const override { return hidden; }
    double minimumOpacity() const override { return opacity; }
    Rect visibleRectInWindow() const override { return rect; }

    ShellWindow* window;
    Rect rect;
    bool hidden = false;
    double opacity = 1;
};

class CursorCoordinatorTest : public ::testing::Test {
protected:
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    VelraCursorCoordinator coordinator;
    FakeShellWindow window{Rect{100, 100, 420, 600}};

    // Registration needs the separate movedToWindow() call, because a base constructor cannot
    // reach the overrides of FakeRegion. The caller owns the region and must keep the pointer for
    // as long as it should count, since destroying it takes it out of the registry.
    std::unique_ptr<FakeRegion> region(Rect rect, Cursor cursor, std::optional<int> priority = {}) {
        auto r = std::make_unique<FakeRegion>(coordinator, &window, rect, std::move(cursor), priority);
        r->movedToWindow();
        return r;
    }
    std::optional<Cursor> at(Point p) { return coordinator.hitTestCursor(window, p); }
};

TEST_F(CursorCoordinatorTest, HighestPriorityWinsThenTheSmallestVisibleArea) {
    auto large = region({0, 0, 400, 300}, Cursor::pointingHand(), 300);
    auto small = region({10, 10, 100, 40}, Cursor::openHand(), 300);
    // Both regions contain the point with priority 300, so area decides: 100 x 40 = 4,000 beats
    // 400 x 300 = 120,000. The later iBeam covers even more, 252,000, and still wins because
    // priority is compared before area.
    EXPECT_EQ(at({20, 20}), Cursor::openHand());
    auto stronger = region({0, 0, 420, 600}, Cursor::iBeam());  // 400 by its cursor
    EXPECT_EQ(at({20, 20}), Cursor::iBeam());
    stronger.reset();  // a destroyed region leaves the registry
    EXPECT_EQ(at({20, 20}), Cursor::openHand());
    EXPECT_EQ(at({300, 200}), Cursor::pointingHand());
    EXPECT_EQ(at({410, 500}), std::nullopt);
}

TEST_F(CursorCoordinatorTest, EqualPriorityAndAreaGoesToTheFirstRegistered) {
    auto first = region({0, 0, 100, 100}, Cursor::openHand(), 50);
    auto second = region({0, 0, 100, 100}, Cursor::crosshair(), 50);
    // Priority 50 and an area of 10,000 are the same for both, so registration order is the last
    // tie-break. A newly added region does not take over from an equal one.
    EXPECT_EQ(at({50, 50}), Cursor::openHand());
}

TEST_F(CursorCoordinatorTest, FadedHiddenDisabledAndForeignRegionsDoNotCount) {
    auto r = region({0, 0, 200, 200}, Cursor::pointingHand());
    // The opacity limit is inclusive: 0.01 counts and 0.009 does not. The region is otherwise
    // eligible in every row, so opacity alone decides.
    struct Case {
        double opacity;
        bool counts;
    } cases[] = {{0.005, false}, {0.009, false}, {0.01, true}, {1, true}};
    for (const auto& c : cases) {
        r->opacity = c.opacity;
        EXPECT_EQ(at({50, 50}).has_value(), c.counts) << c.opacity;
    }
    r->hidden = true;
    EXPECT_FALSE(at({50, 50}));
    r->hidden = false;
    r->update(false, std::nullopt, Cursor::pointingHand());  // the environment disabled it
    EXPECT_FALSE(at({50, 50}));
    r->update(true, std::nullopt, Cursor::pointingHand());
    FakeShellWindow other;
    // The region is enabled and visible again and its rectangle still holds the point. Belonging
    // to another window is enough to leave it out.
    r->window = &other;
    EXPECT_FALSE(at({50, 50}));
}

TEST_F(CursorCoordinatorTest, OnlyTheVisiblePartOfARegionCountsAndItsAreaRanks) {
    // A 400 x 300 region clipped to 60 x 40 beats a fully visible 100 x 40 one of equal priority.
    auto clipped = region({0, 0, 60, 40}, Cursor::openHand(), 300);
    auto whole = region({0, 0, 100, 40}, Cursor::pointingHand(), 300);
    // At (30, 20) both regions match, and the clipped area of 2,400 beats 4,000. Ranked by its
    // unclipped 120,000 it would lose. At x = 80 the clipped region no longer contains the point,
    // so the other one answers.
    EXPECT_EQ(at({30, 20}), Cursor::openHand());
    EXPECT_EQ(at({80, 20}), Cursor::pointingHand());
}

TEST_F(CursorCoordinatorTest, EdgesThenControlsThenRegions) {
    auto hand = region({0, 0, 420, 600}, Cursor::pointingHand());
    window.controlCursor = [](Point p) -> std::optional<Cursor> {
        if (p.y < 100) return Cursor::iBeam();   // an editable text field
        if (p.y < 200) return Cursor::arrow();   // an enabled button
        return std::nullopt;
    };
    EXPECT_EQ(at({50, 50}), Cursor::iBeam());
    // An arrow from a control is an answer and stops the search, so the hand beneath does not show
    // through an enabled button. Only an empty answer lets the regions be asked.
    EXPECT_EQ(at({50, 150}), Cursor::arrow());
    EXPECT_EQ(at({50, 250}), Cursor::pointingHand());
    window.edgeCursor = [](Point p) -> std::optional<Cursor> {
        return p.x < 6 ? std::optional<Cursor>(Cursor::resizeLeftRight()) : std::nullopt;
    };
    EXPECT_EQ(at({3, 50}), Cursor::resizeLeftRight());
}

TEST_F(CursorCoordinatorTest, RegionPriorityFollowsItsCursorUnlessGiven) {
    // These regions never enter the registry, since effectivePriority() needs only the cursor and
    // the optional value. The given 50 replaces the hand's 300 even though it is lower.
    FakeRegion arrow(coordinator, &window, {}, Cursor::arrow());
    FakeRegion hand(coordinator, &window, {}, Cursor::pointingHand());
    FakeRegion given(coordinator, &window, {}, Cursor::pointingHand(), 50);
    FakeRegion beam(coordinator, &window, {}, Cursor::iBeam());
    FakeRegion sideways(coordinator, &window, {}, Cursor::resizeUpDown());
    EXPECT_EQ(arrow.effectivePriority(), 10);
    EXPECT_EQ(hand.effectivePriority(), 300);
    EXPECT_EQ(given.effectivePriority(), 50);
    EXPECT_EQ(beam.effectivePriority(), 400);
    EXPECT_EQ(sideways.effectivePriority(), 200);
}

TEST_F(CursorCoordinatorTest, ResolvesOnlyWellInsideTheFrontmostVisibleActiveWindow) {
    auto hand = region({0, 0, 420, 600}, Cursor::pointingHand());
    window.pointAt({3, 300});  // inside the 4-point inset
    coordinator.resolveCursor(window);
    EXPECT_TRUE(window.cursorsSet.empty());

    window.pointAt({200, 300});
    // Each flag is flipped on its own and put back before the next, which shows that any one of
    // them blocks resolving by itself. If the flags stayed flipped, a later one could pass because
    // of an earlier one.
    for (auto block : {&FakeShellWindow::attachedSheet, &FakeShellWindow::applicationActive, &FakeShellWindow::frontmost}) {
        const bool saved = window.*block;
        window.*block = !saved;
        coordinator.resolveCursor(window);
        EXPECT_TRUE(window.cursorsSet.empty());
        window.*block = saved;
    }
    coordinator.resolveCursor(window);
    ASSERT_EQ(window.cursorsSet.size(), 1u);
    EXPECT_EQ(window.current, Cursor::pointingHand());
    coordinator.resolveCursor(window);
    EXPECT_EQ(window.cursorsSet.size(), 1u);  // set only when it changes
}

TEST_F(CursorCoordinatorTest, NothingUnderThePointerGivesTheArrow) {
    window.pointAt({200, 300});
    // The window starts with a different cursor, so the arrow must really be set. It is also
    // remembered as the chosen cursor, which displayedCursor() returns.
    window.current = Cursor::iBeam();
    coordinator.resolveCursor(window);
    EXPECT_EQ(window.current, Cursor::arrow());
    EXPECT_EQ(coordinator.displayedCursor(window), Cursor::arrow());
}

TEST_F(CursorCoordinatorTest, ABurstOfChangesResolvesOnce45MillisecondsAfterTheLast) {
    window.pointAt({200, 300});
    // The calls come at 0, 3, ... 27 ms and the clock stops at 30 ms. Each call restarts the wait,
    // so the only resolution is due at 27 + 45 = 72 ms; from the first call it would have come at
    // 45 ms. The number of control hit tests stands for the number of resolutions.
    for (int i = 0; i < 10; ++i) {
        coordinator.scheduleCursorResolution(&window);
        clock.advance(0.003);
    }
    const double last = clock.now() - 0.003;
    clock.advanceTo(last + 0.0449);
    EXPECT_EQ(window.controlHitTests, 0);
    clock.advanceTo(last + 0.0451);
    EXPECT_EQ(window.controlHitTests, 1);
    clock.advance(1);
    EXPECT_EQ(window.controlHitTests, 1);
    EXPECT_FALSE(coordinator.hasPendingResolution(window));
}

TEST_F(CursorCoordinatorTest, ScrollingHoldsTheCursorFor180Milliseconds) {
    auto hand = region({0, 0, 420, 600}, Cursor::pointingHand());
    window.pointAt({200, 300});
    coordinator.setScrollHoldUntil(window.windowNumber(), clock.now() + VelraCursorCoordinator::scrollSettleDelay);
    clock.advance(0.1);
    // The request is kept, not dropped. At 0.1 s the hold has 0.08 s left, longer than the 45 ms
    // settle, so the cursor is set when the hold ends at 0.18 s with no further pointer movement.
    coordinator.resolveCursor(window);  // the pointer moved during the hold
    EXPECT_TRUE(window.cursorsSet.empty());
    clock.advance(0.079);
    EXPECT_TRUE(window.cursorsSet.empty());
    clock.advance(0.002);  // 0.18 s after the scroll
    EXPECT_EQ(window.cursorsSet.size(), 1u);
    EXPECT_FALSE(coordinator.scrollHoldUntil(window.windowNumber()));

    // A hold that has almost run out waits one full settle.
    window.current.reset();
    // The hand is already the current cursor and would not be set again. Emptying both the current
    // cursor and the record makes the next setting visible. With 20 ms of hold left, the wait is
    // the longer 45 ms, so nothing has happened at 44 ms and the cursor is there at 46 ms.
    window.cursorsSet.clear();
    coordinator.setScrollHoldUntil(window.windowNumber(), clock.now() + 0.02);
    coordinator.resolveCursor(window);
    clock.advance(0.044);
    EXPECT_TRUE(window.cursorsSet.empty());
    clock.advance(0.002);
    EXPECT_EQ(window.cursorsSet.size(), 1u);
}

TEST_F(CursorCoordinatorTest, RefreshReappliesTheChosenCursorOrResolvesAtOnce) {
    auto hand = region({0, 0, 420, 600}, Cursor::pointingHand());
    window.pointAt({200, 300});
    coordinator.refreshDisplayedCursor(window);  // nothing chosen yet: resolves now
    EXPECT_EQ(window.current, Cursor::pointingHand());
    window.current = Cursor::iBeam();  // someone else changed it
    // The chosen hand is put back without waiting, and a normal resolution is scheduled as well,
    // in case what lies under the pointer has changed since.
    coordinator.refreshDisplayedCursor(window);
    EXPECT_EQ(window.current, Cursor::pointingHand());
    EXPECT_TRUE(coordinator.hasPendingResolution(window));

    window.pointAt({-10, 300});  // outside: nothing at all
    window.current = Cursor::iBeam();
    coordinator.refreshDisplayedCursor(window);
    EXPECT_EQ(window.current, Cursor::iBeam());
}

TEST_F(CursorCoordinatorTest, ResizeLockEndsOnlyWithTheNewestToken) {
    auto hand = region({0, 0, 420, 600}, Cursor::pointingHand());
    window.pointAt({200, 300});
    const Uuid first = coordinator.beginWindowResize(window);
    EXPECT_FALSE(window.areCursorRectsEnabled());
    // The second lock begins while the cursor rects are already off. The state from before the
    // first lock must be the one that is restored, otherwise the rects would remain disabled after
    // the last end.
    const Uuid second = coordinator.beginWindowResize(window);
    coordinator.resolveCursor(window);
    EXPECT_TRUE(window.cursorsSet.empty());  // nothing resolves while locked

    // The first token was replaced by the second and no longer unlocks. An earlier resize that
    // finishes late therefore cannot release the cursor in the middle of a newer one.
    coordinator.endWindowResize(first);
    EXPECT_TRUE(coordinator.isWindowResizing());
    coordinator.endWindowResize(second);
    EXPECT_FALSE(coordinator.isWindowResizing());
    EXPECT_TRUE(window.areCursorRectsEnabled());
    EXPECT_EQ(window.syntheticMotions, 1);  // pointer refreshed at once...
    EXPECT_EQ(window.current, Cursor::pointingHand());
    clock.advance(0.05);
    EXPECT_EQ(window.syntheticMotions, 2);  // ...and once more 0.05 s later
    coordinator.endWindowResize(second);    // a spent token changes nothing
    EXPECT_EQ(window.syntheticMotions, 2);
}

TEST_F(CursorCoordinatorTest, LockLeavesDisabledCursorRectsDisabled) {
    window.setCursorRectsEnabled(false);
    const Uuid token = coordinator.beginWindowResize(window);
    // Ending restores what the lock found and does not simply switch the rects on, so a window
    // that had them off keeps them off.
    coordinator.endWindowResize(token);
    EXPECT_FALSE(window.areCursorRectsEnabled());
}

TEST_F(CursorCoordinatorTest, CursorChangesDuringTheLockAreOnlyStored) {
    FakeRegion r(coordinator, &window, {0, 0, 100, 100}, Cursor::arrow());
    const Uuid token = coordinator.beginWindowResize(window);
    // This region never went through movedToWindow(), so the registry starts empty. While locked,
    // a cursor change neither registers it nor schedules anything. After the lock, a further
    // change leaves it registered, with a resolution pending and the window accepting mouse moves.
    r.setCursor(Cursor::pointingHand());
    EXPECT_EQ(coordinator.regionCount(), 0u);
    EXPECT_FALSE(coordinator.hasPendingResolution(window));
    coordinator.endWindowResize(token);
    r.setCursor(Cursor::iBeam());
    EXPECT_EQ(coordinator.regionCount(), 1u);
    EXPECT_TRUE(coordinator.hasPendingResolution(window));
    EXPECT_TRUE(window.acceptsMouseMovedEvents());
}

TEST(ResizeEdges, EdgeCursorsFollowTheRoomToMove) {
    const Size size{600, 400};
    const ResizeLimits free{true, {200, 150}, {2000, 2000}};
    const ResizeLimits atMinimum{true, {600, 400}, {2000, 2000}};
    const ResizeLimits fixed{true, {600, 400}, {600, 400}};
    const ResizeLimits atMaximum{true, {200, 150}, {600, 400}};
    // The cursor shows the directions an edge can still move. At 600 wide with a minimum of 600,
    // the left edge can only go outwards, hence resizeLeft; with a maximum of 600 it can only go
    // inwards, hence resizeRight. A fixed size gives the arrow, while a window that is not
    // resizable gives no cursor and leaves the choice to others. For drawn corners the flags are
    // (false, true) for growing and (true, false) for shrinking, and the signs name the corner
    // with y pointing up, although points count y downwards.
    struct Case {
        ResizeLimits limits;
        Point p;
        std::optional<Cursor> expected;
    } cases[] = {
        {{false, {}, {}}, {2, 200}, std::nullopt},  // not resizable
        {free, {300, 200}, std::nullopt},           // inside
        {free, {-3, 200}, Cursor::resizeLeftRight()},
        {free, {-5, 200}, std::nullopt},
        {free, {597, 200}, Cursor::resizeLeftRight()},
        {free, {300, 2}, Cursor::resizeUpDown()},
        {atMinimum, {2, 200}, Cursor::resizeLeft()},     // grow only: away from the window
        {atMinimum, {598, 200}, Cursor::resizeRight()},
        {atMinimum, {300, 2}, Cursor::resizeUp()},
        {atMinimum, {300, 398}, Cursor::resizeDown()},
        {atMaximum, {2, 200}, Cursor::resizeRight()},    // shrink only: into the window
        {atMaximum, {300, 2}, Cursor::resizeDown()},
        {fixed, {2, 200}, Cursor::arrow()},
        {fixed, {2, 2}, Cursor::arrow()},
        {free, {2, 2}, upLeftDownRightResizeCursor()},
        {free, {598, 398}, upLeftDownRightResizeCursor()},
        {free, {598, 2}, downLeftUpRightResizeCursor()},
        {free, {2, 398}, downLeftUpRightResizeCursor()},
        {atMinimum, {2, 2}, drawnResizeCursor(false, true, -1, 1)},
        {atMinimum, {598, 398}, drawnResizeCursor(false, true, 1, -1)},
        {atMaximum, {598, 2}, drawnResizeCursor(true, false, 1, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resizeCursorFor(size, c.limits, c.p), c.expected)
            << c.p.x << "," << c.p.y << " -> " << (c.expected ? c.expected->describe() : "none");
}

TEST(ResizeEdges, TopHandleZoneIs96By28AtTheTopCentre) {
    const Size size{800, 600};
    EXPECT_TRUE(isInTopHandleZone(size, {440, 10}));   // 40 right of the centre, 10 below the top
    EXPECT_FALSE(isInTopHandleZone(size, {450, 10}));  // 50 right
    // The centre is at 400, so the zone runs from 400 - 48 = 352 to 448. Both the left edge at 352
    // and the lower edge at 28 belong to it, and 29 is already outside.
    EXPECT_TRUE(isInTopHandleZone(size, {352, 28}));
    EXPECT_FALSE(isInTopHandleZone(size, {400, 29}));
}

TEST(CursorSymbols, UnknownSymbolsGiveTheCrosshair) {
    EXPECT_EQ(symbolCursor("no.such.symbol"), Cursor::crosshair());
    EXPECT_EQ(upLeftDownRightResizeCursor().kind(), Cursor::Kind::symbol);
    // Separate calls with the same arguments compare equal. The table of edge cursors depends on
    // this, because it compares freshly made cursors.
    EXPECT_EQ(drawnResizeCursor(true, false, 1, 1), drawnResizeCursor(true, false, 1, 1));
}

}  // namespace
}  // namespace velra
