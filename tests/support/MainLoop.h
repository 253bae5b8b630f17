#pragma once
// Drives the GLib main context and a virtual clock together, for tests whose work mixes
// real I/O (child processes, sockets) with virtual time.

#include <glib.h>

#include <chrono>
#include <functional>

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

}  // namespace velra::testing
