#pragma once
// The level decode worker stepped by hand: a job's `work` runs when the test says the worker gets
// to it, its `done` when the test says the main loop does.

#include <deque>
#include <functional>

#include "ui/VelraCanvasImageLevelCache.h"

namespace velra::testing {

class SteppedLevelQueue : public LevelDecodeQueue {
public:
    struct Job {
        std::function<void()> work, done;
        bool worked = false;
    };
    void submit(std::function<void()> work, std::function<void()> done) override {
        jobs.push_back({std::move(work), std::move(done)});
    }
    void work(std::size_t i = 0) {
        jobs.at(i).work();
        jobs.at(i).worked = true;
    }
    // The worker and then the main loop, for every job in order.
    void runAll() {
        while (!jobs.empty()) {
            if (!jobs.front().worked) jobs.front().work();
            auto done = std::move(jobs.front().done);
            jobs.pop_front();
            done();
        }
    }
    std::deque<Job> jobs;
};

}  // namespace velra::testing
