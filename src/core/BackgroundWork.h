#pragma once
// Work that must not run on the main thread (decodes, encodes, writes with fsync): it runs on a
// worker thread and its result comes back through the main loop, on the thread that asked.
//
// `runInBackground` uses GLib's shared worker pool, so independent jobs run side by side.
// `SerialWorkQueue` runs its jobs one at a time in the order given, for work whose order matters
// (screenshots filed in capture order, image levels made one after another).

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velra {

namespace detail {
// Runs `work` on GLib's shared pool and then `done` in the main context current at the call.
void runOnWorker(std::function<void()> work, std::function<void()> done);
// The same on a thread of its own, which ends with the work.
void runOnOwnThread(std::function<void()> work, std::function<void()> done);

// `work()`'s result handed to `done` through one of the two above.
template <class Work, class Done>
void runWithResult(void (*run)(std::function<void()>, std::function<void()>), Work work, Done done) {
    using Result = decltype(work());
    auto result = std::make_shared<std::optional<Result>>();
    run([work = std::move(work), result]() mutable { result->emplace(work()); },
        [done = std::move(done), result]() mutable { done(std::move(**result)); });
}
}  // namespace detail

// Runs `work()` off the main thread, then `done(result)` on the calling thread's main context.
template <class Work, class Done>
void runInBackground(Work work, Done done) {
    detail::runWithResult(&detail::runOnWorker, std::move(work), std::move(done));
}

// runInBackground on a thread of its own rather than the shared pool: for reading what a user
// chose, where a file on a stalled network mount could hold the read for good. Such a read then
// holds only its own thread, and every other job still gets a worker.
template <class Work, class Done>
void runOnOwnThread(Work work, Done done) {
    detail::runWithResult(&detail::runOnOwnThread, std::move(work), std::move(done));
}

// One worker thread's worth of ordered jobs. Jobs still queued when the queue is destroyed run
// to the end (their results are then dropped unless `done` holds its own state).
class SerialWorkQueue {
public:
    SerialWorkQueue();
    ~SerialWorkQueue();
    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    template <class Work, class Done>
    void run(Work work, Done done) {
        using Result = decltype(work());
        auto result = std::make_shared<std::optional<Result>>();
        push([work = std::move(work), result]() mutable { result->emplace(work()); },
             [done = std::move(done), result]() mutable { done(std::move(**result)); });
    }

    // Blocks until every job given so far has finished on the worker (for quitting and tests);
    // their `done` steps still arrive through the main loop.
    void waitUntilIdle();

private:
    struct State;
    void push(std::function<void()> work, std::function<void()> done);
    std::unique_ptr<State> state_;
};

}  // namespace velra
