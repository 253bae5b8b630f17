#pragma once
// Time for everything that waits: timers, delayed steps and tasks with sleeps.
// The real scheduler runs on the GLib main loop; tests install a VirtualScheduler
// and advance time exactly.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace velra {

// Owns one scheduled step. Dropping or replacing the handle cancels the step.
class StepHandle {
public:
    struct Token {
        bool cancelled = false;
        bool fired = false;
        std::function<void()> onCancel;  // removes the step from its scheduler
    };

    StepHandle() = default;
    explicit StepHandle(std::shared_ptr<Token> token) : token_(std::move(token)) {}
    StepHandle(const StepHandle&) = delete;
    StepHandle& operator=(const StepHandle&) = delete;
    StepHandle(StepHandle&& other) noexcept : token_(std::move(other.token_)) {}
    StepHandle& operator=(StepHandle&& other) noexcept;
    ~StepHandle() { cancel(); }

    void cancel();
    // Lets the step run without a handle to cancel it.
    void detach() { token_.reset(); }
    bool pending() const { return token_ && !token_->cancelled && !token_->fired; }
    explicit operator bool() const { return pending(); }

private:
    std::shared_ptr<Token> token_;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Monotonic seconds.
    virtual double now() const = 0;

    // Runs fn once, `delay` seconds from now (0: on a later turn of the loop, in order).
    [[nodiscard]] virtual StepHandle schedule(double delay, std::function<void()> fn) = 0;

    // Fire-and-forget form of schedule().
    void post(double delay, std::function<void()> fn) { schedule(delay, std::move(fn)).detach(); }

    // The process's scheduler: the GLib one unless a test installed another.
    static Scheduler& main();
    static void setMain(Scheduler* scheduler);
};

class GLibScheduler final : public Scheduler {
public:
    double now() const override;
    StepHandle schedule(double delay, std::function<void()> fn) override;
    static GLibScheduler& instance();
};

// Deterministic time for tests. Steps due at the same time run in the order they were scheduled.
class VirtualScheduler final : public Scheduler {
public:
    VirtualScheduler();
    ~VirtualScheduler() override;

    double now() const override { return now_; }
    StepHandle schedule(double delay, std::function<void()> fn) override;

    // Runs every step due up to now + seconds, moving the clock to each step's time.
    void advance(double seconds);
    void advanceTo(double time) { advance(time - now_); }
    // Runs the steps due now (delay 0 posts included) without moving the clock.
    void runDue() { advance(0); }
    // Runs everything, however far in the future, up to `limit` steps.
    void runUntilIdle(int limit = 100000);
    std::size_t pendingCount() const { return steps_.size(); }
    // Time of the next step, or a negative number when none is pending.
    double nextDueTime() const;

private:
    struct Key {
        double due;
        std::uint64_t seq;
        bool operator<(const Key& o) const { return due < o.due || (due == o.due && seq < o.seq); }
    };
    struct Entry {
        std::function<void()> fn;
        std::shared_ptr<StepHandle::Token> token;
    };
    bool runNext(double until);

    double now_ = 0;
    std::uint64_t nextSeq_ = 0;
    std::map<Key, Entry> steps_;
    std::shared_ptr<bool> alive_;
};

// Installs a scheduler as Scheduler::main() for a scope (tests).
class ScopedMainScheduler {
public:
    explicit ScopedMainScheduler(Scheduler& s);
    ~ScopedMainScheduler();
    ScopedMainScheduler(const ScopedMainScheduler&) = delete;
    ScopedMainScheduler& operator=(const ScopedMainScheduler&) = delete;

private:
    Scheduler* previous_;
};

}  // namespace velra
