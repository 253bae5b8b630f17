#pragma once
// Tasks bound to the main loop, written as C++20 coroutines:
//
//   Task Foo::reveal() {
//       show();
//       co_await sleepFor(0.3);               // a cancelled sleep returns false and the chain goes on
//       const bool slept = co_await sleepFor(1.0);
//       if (!slept) co_return;                // ...or stops when cancelled
//       bool ok = co_await awaitCallback<bool>([](auto resume) { startSomething(resume); });
//   }
//
// GCC 12 miscompiles a co_await inside a condition (`if (co_await x)`, `while (...)`, `&&`, `?:`):
// the coroutine silently never runs. Always bind the result to a variable first.
//   task_ = reveal();   // the previous task is cancelled
//
// A task starts on a later turn of the main loop, like any task queued on the main thread.
// cancel() and replacing the handle only cancel: the old task still runs its remaining steps under
// cancellation, as its code decides. Destroying the handle while the task is suspended ends it there
// (its frame is destroyed, no further step runs), so an owner that goes away never gets called back.
// A task that was replaced or detached has no handle left to end it: when such a task is a member
// coroutine, take a Lifetime token at its start and check it after every co_await.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/Scheduler.h"

namespace velra {

class Task {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct State {
        Handle frame;
        bool cancelled = false;
        bool finished = false;
        bool running = false;
        bool detached = false;
        StepHandle wake;                 // the pending resumption, if any
        std::function<void()> onCancel;  // set by the awaiter the task is suspended in
    };

    struct promise_type {
        std::shared_ptr<State> state = std::make_shared<State>();
        Task get_return_object();
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
        ~promise_type() {
            state->finished = true;
            state->frame = nullptr;
            state->onCancel = nullptr;
        }
    };

    Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    Task(Task&& other) noexcept : state_(std::move(other.state_)) {}
    // Replacing a task cancels the old one, which finishes on its own.
    Task& operator=(Task&& other) noexcept;
    ~Task();

    void cancel();
    // Lets the task run on with no handle.
    void detach();
    bool isFinished() const { return !state_ || state_->finished; }
    bool isCancelled() const { return state_ && state_->cancelled; }
    explicit operator bool() const { return state_ != nullptr; }

    // Inside a running task: whether it has been cancelled.
    static bool currentIsCancelled();
    // Inside a running task: whether this handle holds that task (it was not replaced or cleared).
    bool holdsCurrent() const;

    // Resumes the frame now (used by awaiters).
    static void resume(const std::shared_ptr<State>& state);

private:
    explicit Task(std::shared_ptr<State> state);
    void release();
    std::shared_ptr<State> state_;
};

// Suspends the current task; true when the full time passed, false when cut short by cancellation.
struct SleepAwaiter {
    double seconds;
    bool completed = true;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h);
    bool await_resume() const noexcept { return completed; }
};
inline SleepAwaiter sleepFor(double seconds) { return SleepAwaiter{seconds}; }

// Suspends until a callback-based operation calls `resume` (on the main thread, exactly once; later
// calls are ignored). Cancellation does not cut the wait short, as with a checked continuation.
template <class T>
struct CallbackAwaiter {
    std::function<void(std::function<void(T)>)> start;
    std::optional<T> value;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    CallbackAwaiter(std::function<void(std::function<void(T)>)> s) : start(std::move(s)) {}
    CallbackAwaiter(CallbackAwaiter&&) = default;
    ~CallbackAwaiter() {
        if (alive) *alive = false;
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) {
        std::weak_ptr<Task::State> weak = h.promise().state;
        std::weak_ptr<bool> aliveWeak = alive;
        auto done = std::make_shared<bool>(false);
        start([this, weak, aliveWeak, done](T v) {
            if (*done) return;
            *done = true;
            auto a = aliveWeak.lock();
            auto st = weak.lock();
            if (!a || !*a || !st || st->finished) return;
            value = std::move(v);
            st->wake = Scheduler::main().schedule(0, [weak] {
                if (auto s = weak.lock()) Task::resume(s);
            });
        });
    }
    T await_resume() { return std::move(*value); }
};

template <class T>
CallbackAwaiter<T> awaitCallback(std::function<void(std::function<void(T)>)> start) {
    return CallbackAwaiter<T>(std::move(start));
}

// Owners hand out tokens that tasks and callbacks check before touching them ("weak self").
class Lifetime {
public:
    Lifetime() : alive_(std::make_shared<bool>(true)) {}
    Lifetime(const Lifetime&) : Lifetime() {}
    Lifetime& operator=(const Lifetime&) { return *this; }
    ~Lifetime() { *alive_ = false; }

    class Token {
    public:
        explicit Token(std::weak_ptr<bool> w) : w_(std::move(w)) {}
        explicit operator bool() const {
            auto p = w_.lock();
            return p && *p;
        }

    private:
        std::weak_ptr<bool> w_;
    };
    Token token() const { return Token(alive_); }

private:
    std::shared_ptr<bool> alive_;
};

}  // namespace velra
