/*
 * Drives coroutine tasks on a virtual clock installed as the main scheduler, so a sleep ends
 * exactly when a test advances to its time. The chains log a name with the current time, and the
 * expected logs show which steps ran and when. Two ways to stop a suspended task are told apart:
 * cancel wakes its sleep and lets the body run on, while destroying the handle ends the body where
 * it waits. A callback wait is different again, because cancel does not wake it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/Task.h"

namespace velra {

namespace {

struct Fixture : ::testing::Test {
    VirtualScheduler clock;
    // Must stay declared after clock: members are destroyed in reverse order, so the former main
    // scheduler is back before clock goes away.
    ScopedMainScheduler scope{clock};
    std::vector<std::string> log;

    // Logs the time in whole hundredths of a second, so "b" at 0.1 becomes "b@10"; rounding hides
    // floating-point error in the summed times.
    void note(const std::string& s) { log.push_back(s + "@" + std::to_string(std::lround(clock.now() * 100))); }
};

// "a cancelled sleep returns and the chain goes on"
Task revealChain(Fixture& f) {
    f.note("a");
    co_await sleepFor(0.1);
    f.note("b");
    co_await sleepFor(0.21);
    f.note("c");
}

// "stop when cancelled"
Task stoppingChain(Fixture& f) {
    f.note("a");
    // The result is false when the sleep was cut short by cancel, which is how the body learns
    // that it should stop.
    const bool slept = co_await sleepFor(0.5);
    if (!slept) co_return;
    f.note("b");
}

}  // namespace

using TaskTest = Fixture;

TEST_F(TaskTest, StartsOnALaterTurnAndSleepsExactly) {
    Task t = revealChain(*this);
    EXPECT_TRUE(log.empty());
    // Runs the queued start of the task without moving the clock, hence "a@0".
    clock.runDue();
    EXPECT_EQ(log, (std::vector<std::string>{"a@0"}));
    clock.advance(0.09);
    EXPECT_EQ(log.size(), 1u);
    clock.advance(0.01);
    EXPECT_EQ(log.back(), "b@10");
    // Overshoots on purpose: the step still sees its own due time, 0.1 + 0.21 = 0.31, and logs
    // "c@31".
    clock.advance(1);
    EXPECT_EQ(log.back(), "c@31");
    EXPECT_TRUE(t.isFinished());
}

TEST_F(TaskTest, CancelledSleepReturnsAndTheChainGoesOn) {
    Task t = revealChain(*this);
    clock.advance(0.05);
    t.cancel();
    clock.runDue();
    // Both remaining steps run at once: every later sleep of a cancelled task returns immediately.
    EXPECT_EQ(log, (std::vector<std::string>{"a@0", "b@5", "c@5"}));
    EXPECT_TRUE(t.isFinished());
}

TEST_F(TaskTest, StopWhenCancelled) {
    Task t = stoppingChain(*this);
    clock.advance(0.2);
    t.cancel();
    clock.advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a@0"}));
    EXPECT_TRUE(t.isFinished());
}

TEST_F(TaskTest, ReplacingCancelsTheOldTaskWhichFinishesOnItsOwn) {
    Task slot = stoppingChain(*this);
    clock.advance(0.1);
    // The old task is asleep until 0.5 and gets cancelled at 0.1, so its "b@50" must not appear.
    // The new chain starts at 0.1 and logs at 10, 20 and 41.
    slot = revealChain(*this);
    clock.advance(0.1);
    clock.advance(0.1);
    clock.advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a@0", "a@10", "b@20", "c@41"}));
}

TEST_F(TaskTest, DroppingTheHandleEndsTheTaskWhereItIs) {
    {
        Task t = revealChain(*this);
        clock.advance(0.05);
    }
    clock.advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a@0"}));
    // The sleep's queued step must go together with the task, or it would later resume a coroutine
    // that no longer exists.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(TaskTest, DroppingBeforeStartRunsNothing) {
    { Task t = revealChain(*this); }
    clock.advance(1);
    EXPECT_TRUE(log.empty());
}

namespace {
// Hands the resume function out to the caller, who decides when the wait ends. Both parameters are
// references used after the first suspension, so the caller's variables must outlive the task.
Task waitForCallback(std::function<void(int)>& resumeOut, int& result) {
    result = co_await awaitCallback<int>([&](std::function<void(int)> resume) { resumeOut = resume; });
}
}  // namespace

TEST_F(TaskTest, AwaitCallbackResumesOnceOnALaterTurn) {
    std::function<void(int)> resume;
    int result = 0;
    Task t = waitForCallback(resume, result);
    clock.runDue();
    ASSERT_TRUE(resume);
    t.cancel();  // cancellation does not cut a callback wait short
    clock.advance(5);
    EXPECT_FALSE(t.isFinished());
    resume(7);
    resume(8);  // later calls are ignored
    // Calling resume only queues the continuation; the body stores 7 when runDue takes the next
    // turn.
    EXPECT_EQ(result, 0);
    clock.runDue();
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(t.isFinished());
}

TEST_F(TaskTest, CallbackAfterTheTaskWasDroppedIsIgnored) {
    std::function<void(int)> resume;
    int result = 0;
    {
        Task t = waitForCallback(resume, result);
        clock.runDue();
    }
    resume(3);
    clock.runDue();
    EXPECT_EQ(result, 0);
}

namespace {
Task dropsItself(Task& self, Fixture& f) {
    f.note("start");
    self = Task();  // like `task = nil` inside the task
    co_await sleepFor(0.1);
    f.note("end");
}
}  // namespace

TEST_F(TaskTest, ATaskThatDropsItsOwnHandleRunsToTheEnd) {
    Task slot;
    // The body starts on a later turn, so slot already holds this task when the body clears it
    // through self.
    slot = dropsItself(slot, *this);
    clock.advance(1);
    // "end@10" shows that the sleep kept its full 0.1: clearing the handle from inside neither
    // ended nor cancelled the running task.
    EXPECT_EQ(log, (std::vector<std::string>{"start@0", "end@10"}));
}

TEST_F(TaskTest, CurrentIsCancelledInsideTheTask) {
    bool seen = false;
    // The captures live in the lambda object and not in the coroutine frame, so body has to stay
    // alive until the task is done.
    auto body = [&]() -> Task {
        co_await sleepFor(1);
        seen = Task::currentIsCancelled();
    };
    Task t = body();
    clock.runDue();
    t.cancel();
    clock.runDue();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(Task::currentIsCancelled());
}

TEST_F(TaskTest, HoldsCurrentOnlyWhileTheHandleStillHoldsTheRunningTask) {
    // What a chain asks before it settles: whether someone replaced or cleared it meanwhile.
    Task slot;
    std::vector<bool> seen;
    auto body = [&]() -> Task {
        seen.push_back(slot.holdsCurrent());
        co_await sleepFor(1);
        seen.push_back(slot.holdsCurrent());
    };
    slot = body();
    clock.runDue();
    Task other = std::move(slot);  // the handle moves on: the slot no longer holds it
    clock.advance(1);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_TRUE(other.isFinished());
    EXPECT_FALSE(other.holdsCurrent());  // outside any task
}

TEST(Lifetime, TokensFollowTheOwner) {
    auto* owner = new Lifetime();
    auto token = owner->token();
    EXPECT_TRUE(static_cast<bool>(token));
    delete owner;
    EXPECT_FALSE(static_cast<bool>(token));
}

}  // namespace velra
