/*
 * Runs jobs away from the main thread in three ways, through a shared pool, a thread of their own
 * and a serial queue, and checks where and in what order they run and answer. Each call takes a
 * job and a second callback that receives its result. The callbacks arrive while pumpUntil turns
 * the main loop, so a test has to pump before it looks at an answer. Callbacks write to locals by
 * reference, so a test must not return while its jobs are still going.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/BackgroundWork.h"
#include "support/MainLoop.h"

namespace velra {

TEST(BackgroundWork, RunsOffTheMainThreadAndAnswersOnIt) {
    const auto mainThread = std::this_thread::get_id();
    std::thread::id workerThread, doneThread;
    int answer = 0;
    runInBackground(
        [&] {
            workerThread = std::this_thread::get_id();
            return 42;
        },
        [&](int value) {
            doneThread = std::this_thread::get_id();
            answer = value;
        });
    // The answer doubles as the done flag, which is why the job returns something other than 0.
    ASSERT_TRUE(velra::testing::pumpUntil([&] { return answer != 0; }));
    EXPECT_EQ(answer, 42);
    EXPECT_NE(workerThread, mainThread);
    EXPECT_EQ(doneThread, mainThread);
}

// A read of a chosen file runs on a thread of its own: with every worker of the shared pool held,
// it still runs and answers on the main thread, and it holds no worker while it runs.
TEST(BackgroundWork, WorkOnItsOwnThreadNeedsNoWorkerOfTheSharedPool) {
    const auto mainThread = std::this_thread::get_id();
    // One blocking job is started per processor. The wait below needs them running at the same
    // time, so it also requires a pool with at least that many workers.
    const int workers = static_cast<int>(g_get_num_processors());
    std::atomic<bool> release{false};
    std::atomic<int> holding{0};
    int released = 0;
    for (int i = 0; i < workers; ++i)
        runInBackground(
            [&] {
                holding.fetch_add(1);
                while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return 0;
            },
            [&](int) { ++released; });
    ASSERT_TRUE(velra::testing::pumpUntil([&] { return holding.load() == workers; }));

    std::thread::id doneThread;
    int answer = 0;
    runOnOwnThread([] { return 7; },
                   [&](int value) {
                       doneThread = std::this_thread::get_id();
                       answer = value;
                   });
    // The outcome is kept rather than asserted here: leaving the test now would strand the pool
    // jobs, which still spin on the local release flag.
    const bool answered = velra::testing::pumpUntil([&] { return answer != 0; }, nullptr, 10);
    release = true;
    ASSERT_TRUE(velra::testing::pumpUntil([&] { return released == workers; }));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(doneThread, mainThread);
}

TEST(BackgroundWork, SerialQueueKeepsOrderAndWaitsForItsJobs) {
    SerialWorkQueue queue;
    std::vector<int> ran, delivered;
    std::atomic<int> running{0}, overlap{0};
    for (int i = 0; i < 20; ++i) {
        queue.run(
            [&, i] {
                // fetch_add gives the value before the addition, so anything above 0 means another
                // job was still inside.
                if (running.fetch_add(1) > 0) overlap++;
                // The pause widens the window in which two jobs would meet if the queue ran them
                // side by side.
                g_usleep(500);
                ran.push_back(i);  // serial: no other job touches it meanwhile
                running.fetch_sub(1);
                return i;
            },
            [&](int i) { delivered.push_back(i); });
    }
    // Once this returns the jobs have ended, so ran can be read here without a lock. The
    // deliveries are waited for separately below.
    queue.waitUntilIdle();
    EXPECT_EQ(ran.size(), 20u);  // finished before any main-loop turn
    EXPECT_EQ(overlap.load(), 0);
    ASSERT_TRUE(velra::testing::pumpUntil([&] { return delivered.size() == 20; }));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ran[i], i);
        EXPECT_EQ(delivered[i], i);
    }
}

}  // namespace velra
