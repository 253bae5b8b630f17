#include "core/Task.h"

namespace velra {

namespace {
thread_local Task::State* gCurrent = nullptr;
}

Task Task::promise_type::get_return_object() {
    state->frame = Handle::from_promise(*this);
    return Task(state);
}

Task::Task(std::shared_ptr<State> state) : state_(std::move(state)) {
    std::weak_ptr<State> weak = state_;
    state_->wake = Scheduler::main().schedule(0, [weak] {
        if (auto s = weak.lock()) Task::resume(s);
    });
}

void Task::resume(const std::shared_ptr<State>& state) {
    if (!state || state->finished || !state->frame || state->running) return;
    auto keep = state;  // the frame may drop the last handle while it runs
    State* previous = gCurrent;
    gCurrent = keep.get();
    keep->running = true;
    keep->onCancel = nullptr;
    keep->frame.resume();
    keep->running = false;
    gCurrent = previous;
}

bool Task::currentIsCancelled() { return gCurrent && gCurrent->cancelled; }

bool Task::holdsCurrent() const { return state_ && state_.get() == gCurrent; }

void Task::cancel() {
    if (!state_ || state_->finished || state_->cancelled) return;
    state_->cancelled = true;
    if (auto onCancel = std::move(state_->onCancel)) onCancel();
}

void Task::detach() {
    if (state_) state_->detached = true;
    state_.reset();
}

void Task::release() {
    if (!state_) return;
    auto state = std::move(state_);
    if (state->finished || state->detached) return;
    if (state->running) {
        // Dropped from inside itself: it runs on and frees itself when done.
        state->detached = true;
        return;
    }
    state->wake.cancel();
    state->onCancel = nullptr;
    state->cancelled = true;
    auto frame = state->frame;
    state->frame = nullptr;
    if (frame) frame.destroy();
}

Task& Task::operator=(Task&& other) noexcept {
    if (this != &other) {
        // A task that replaces or clears its own handle runs on uncancelled, like `task = nil`.
        if (state_ && !state_->running) cancel();
        detach();
        state_ = std::move(other.state_);
    }
    return *this;
}

Task::~Task() { release(); }

void SleepAwaiter::await_suspend(Task::Handle h) {
    auto state = h.promise().state;
    std::weak_ptr<Task::State> weak = state;
    auto wakeNow = [weak] {
        if (auto s = weak.lock()) Task::resume(s);
    };
    if (state->cancelled) {
        // Sleeping in a cancelled task returns at once, on the next turn.
        completed = false;
        state->wake = Scheduler::main().schedule(0, wakeNow);
        return;
    }
    state->wake = Scheduler::main().schedule(seconds, wakeNow);
    state->onCancel = [this, weak, wakeNow] {
        auto s = weak.lock();
        if (!s) return;
        completed = false;
        s->wake = Scheduler::main().schedule(0, wakeNow);
    };
}

}  // namespace velra
