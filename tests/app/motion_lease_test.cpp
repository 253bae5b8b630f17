/*
 * Exercises window motion locking with a fake window, at two levels. The coordinator hands out a
 * token per lease and keeps a window immovable until its last token is released, then puts back
 * the movability it recorded. The lock state sits on top: it turns an active flag and a current
 * window into at most one lease, brought up to date by refreshLease. A last test checks which
 * progress values ask for a lease.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/FakeShellWindow.h"
#include "ui/VelraWindowMotionCoordinator.h"

namespace velra {
namespace {

using testing::FakeShellWindow;

TEST(MotionLeases, TheLastReleaseRestoresTheRecordedMovability) {
    VelraWindowMotionCoordinator coordinator;
    FakeShellWindow window;
    // Set before the first lease so that false is the value recorded; the true set while leased
    // must not survive the last release.
    window.setMovableByWindowBackground(false);
    const Uuid first = coordinator.acquireLease(window);
    const Uuid second = coordinator.acquireLease(window);
    EXPECT_FALSE(window.isMovable());
    window.setMovableByWindowBackground(true);  // someone changes it while leased

    coordinator.releaseLease(first);
    EXPECT_TRUE(coordinator.isMotionLocked(window));
    EXPECT_FALSE(window.isMovable());
    coordinator.releaseLease(second);
    EXPECT_FALSE(coordinator.isMotionLocked(window));
    EXPECT_TRUE(window.isMovable());
    EXPECT_FALSE(window.isMovableByWindowBackground());  // the recorded value wins

    coordinator.releaseLease(second);  // twice: nothing
    // A token that was never handed out must be ignored just like a spent one.
    coordinator.releaseLease(Uuid::generate());
    EXPECT_EQ(coordinator.leasedWindowCount(), 0u);
}

TEST(MotionLeases, LeasesOnDifferentWindowsAreIndependent) {
    VelraWindowMotionCoordinator coordinator;
    FakeShellWindow a, b;
    const Uuid ta = coordinator.acquireLease(a);
    // The token is dropped on purpose: b stays leased, so releasing a's token must leave it
    // locked.
    coordinator.acquireLease(b);
    coordinator.releaseLease(ta);
    EXPECT_TRUE(a.isMovable());
    EXPECT_FALSE(b.isMovable());
}

TEST(MotionLeases, ReleasingTheLastLeaseOfAGoneWindowOnlyForgetsIt) {
    VelraWindowMotionCoordinator coordinator;
    auto window = std::make_unique<FakeShellWindow>();
    const Uuid token = coordinator.acquireLease(*window);
    // The window dies while leased, so the release below has nothing to restore and must not touch
    // the freed object.
    window.reset();
    coordinator.releaseLease(token);
    EXPECT_EQ(coordinator.leasedWindowCount(), 0u);
}

TEST(MotionLockState, HoldsOneLeaseWhileActiveInAWindow) {
    VelraWindowMotionCoordinator coordinator;
    FakeShellWindow first, second;
    VelraWindowMotionLockState lock(coordinator);

    lock.refreshLease(&first);  // inactive: nothing
    EXPECT_FALSE(lock.token());
    lock.isActive = true;
    lock.refreshLease(nullptr);  // active but in no window
    EXPECT_FALSE(lock.token());
    lock.refreshLease(&first);
    EXPECT_TRUE(coordinator.isMotionLocked(first));
    const Uuid held = *lock.token();
    lock.refreshLease(&first);  // unchanged
    // An equal token shows that the lease was kept, not released and taken again.
    EXPECT_EQ(*lock.token(), held);

    lock.refreshLease(&second);  // moved to another window
    EXPECT_FALSE(coordinator.isMotionLocked(first));
    EXPECT_TRUE(coordinator.isMotionLocked(second));
    EXPECT_EQ(lock.lockedWindow(), &second);

    lock.refreshLease(nullptr);  // left its window
    EXPECT_FALSE(coordinator.isMotionLocked(second));
    lock.refreshLease(&second);
    lock.isActive = false;
    // The window is the same as before, so only the cleared flag can cause this release.
    lock.refreshLease(&second);  // turned inactive: released at once
    EXPECT_FALSE(coordinator.isMotionLocked(second));
    EXPECT_FALSE(lock.lockedWindow());
}

TEST(MotionLockState, DestructionReleasesTheLease) {
    VelraWindowMotionCoordinator coordinator;
    FakeShellWindow window;
    {
        // The inner scope ends the lock while the coordinator and window still live, so the effect
        // of its destructor can be observed.
        VelraWindowMotionLockState lock(coordinator);
        lock.isActive = true;
        lock.refreshLease(&window);
        EXPECT_TRUE(coordinator.isMotionLocked(window));
    }
    EXPECT_FALSE(coordinator.isMotionLocked(window));
}

TEST(MotionLockState, ProgressHoldsALeaseOnlyBetweenItsEnds) {
    // The cases bracket a small tolerance at both ends: 0.00005 away from 0 or 1 counts as
    // arrived, 0.0002 away still holds.
    struct Case {
        double progress;
        bool holds;
    } cases[] = {{0, false}, {1, false}, {0.99995, false}, {0.00005, false}, {0.5, true}, {0.9998, true}, {0.0002, true}};
    for (const auto& c : cases) EXPECT_EQ(motionProgressHoldsLease(c.progress), c.holds) << c.progress;
}

}  // namespace
}  // namespace velra
