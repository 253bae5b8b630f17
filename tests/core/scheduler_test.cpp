/*
 * Checks steps run on a virtual clock that the tests move with advance, so order and timing can be
 * compared exactly without real waiting. A step given to post has no handle, while schedule
 * returns a StepHandle that owns the step, and dropping or replacing that handle keeps the step
 * from running. The last test puts a virtual scheduler in place of Scheduler::main() for one
 * scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Scheduler.h"

namespace velra {

TEST(VirtualScheduler, RunsStepsInTimeThenSchedulingOrder) {
    VirtualScheduler s;
    std::vector<std::string> log;
    s.post(0.5, [&] { log.push_back("b@0.5"); });
    s.post(0.2, [&] { log.push_back("a@0.2"); });
    s.post(0.5, [&] { log.push_back("c@0.5"); });
    s.post(0, [&] { log.push_back("now"); });

    s.advance(0.2);
    EXPECT_EQ(log, (std::vector<std::string>{"now", "a@0.2"}));
    EXPECT_DOUBLE_EQ(s.now(), 0.2);
    // The clock reaches 0.49 here, just short of the two steps due at 0.5.
    s.advance(0.29);
    EXPECT_EQ(log.size(), 2u);
    s.advance(0.01);
    EXPECT_EQ(log, (std::vector<std::string>{"now", "a@0.2", "b@0.5", "c@0.5"}));
}

TEST(VirtualScheduler, StepScheduledByAStepRunsWhenItsTimeComesWithinTheSameAdvance) {
    VirtualScheduler s;
    std::vector<double> times;
    s.post(1.0, [&] {
        times.push_back(s.now());
        // The delay counts from the running step's own time, 1.0, not from the 2.5 that advance is
        // heading for, so this falls due at 2.0.
        s.post(1.0, [&] { times.push_back(s.now()); });
    });
    s.advance(2.5);
    EXPECT_EQ(times, (std::vector<double>{1.0, 2.0}));
    EXPECT_DOUBLE_EQ(s.now(), 2.5);
}

TEST(StepHandle, DroppingOrReplacingCancels) {
    VirtualScheduler s;
    int ran = 0;
    {
        auto h = s.schedule(1, [&] { ++ran; });
        EXPECT_TRUE(h.pending());
    }
    StepHandle slot = s.schedule(1, [&] { ran += 10; });
    slot = s.schedule(1, [&] { ran += 100; });  // replaces: the first is cancelled
    s.advance(2);
    EXPECT_EQ(ran, 100);
    EXPECT_FALSE(slot.pending());
    EXPECT_EQ(s.pendingCount(), 0u);
}

TEST(StepHandle, DetachedStepRunsAndCancelAfterFiringIsHarmless) {
    VirtualScheduler s;
    int ran = 0;
    // Without detach the temporary handle would die at the end of this statement and cancel the
    // step.
    s.schedule(1, [&] { ++ran; }).detach();
    StepHandle h = s.schedule(1, [&] { ++ran; });
    s.advance(1);
    EXPECT_EQ(ran, 2);
    h.cancel();
    h.cancel();
    EXPECT_EQ(ran, 2);
}

TEST(StepHandle, OutlivingItsSchedulerIsSafe) {
    StepHandle h;
    {
        VirtualScheduler s;
        h = s.schedule(1, [] {});
    }
    h.cancel();
    SUCCEED();
}

TEST(ScopedMainScheduler, InstallsAndRestores) {
    Scheduler* before = &Scheduler::main();
    {
        VirtualScheduler v;
        ScopedMainScheduler scope(v);
        EXPECT_EQ(&Scheduler::main(), &v);
    }
    EXPECT_EQ(&Scheduler::main(), before);
}

}  // namespace velra
