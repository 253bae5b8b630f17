#pragma once
// Drives the GLib main context and a virtual clock together, for tests whose work mixes
// real I/O (child processes, sockets) with virtual time.

#include <glib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/BackgroundWork.h"
#include "core/Scheduler.h"

namespace velra::testing {

// Iterates the default main context (and runs due virtual steps) until `done` holds or
// `realSeconds` of wall time pass. Returns whether `done` held.
inline bool pumpUntil(const std::function<bool()>& done, VirtualScheduler* clock = nullptr, double realSeconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (clock) clock->runDue();
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

// Iterates the default main context for a while of wall time.
inline void pumpFor(double realSeconds) {
    pumpUntil([] { return false; }, nullptr, realSeconds);
}

// Waits until every job handed to runInBackground so far has finished and answered on the main
// thread (running due virtual steps meanwhile): as many jobs as there are workers, all running at
// once, can only start once every worker is free, and they answer after everything before them.
// False when that took longer than `realSeconds`.
inline bool drainBackgroundWork(VirtualScheduler* clock = nullptr, double realSeconds = 20) {
    const int workers = static_cast<int>(g_get_num_processors());
    auto started = std::make_shared<std::atomic<int>>(0);
    auto answered = std::make_shared<int>(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    for (int i = 0; i < workers; ++i)
        runInBackground(
            [started, workers, deadline] {
                started->fetch_add(1);
                while (started->load() < workers && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                return 0;
            },
            [answered](int) { ++*answered; });
    return pumpUntil([&] { return *answered == workers; }, clock, realSeconds);
}

}  // namespace velra::testing
