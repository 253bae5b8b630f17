#include "home/HomeDeferredInput.h"

namespace velra {

void HomeDeferredInput::watch(std::vector<Observable<bool>*> movingFlags, std::vector<sigc::connection>& connections) {
    flags_ = std::move(movingFlags);
    for (Observable<bool>* flag : flags_)
        connections.push_back(flag->observe([this](const bool& moving) {
            if (!moving) runWhenSettled();
        }));
}

bool HomeDeferredInput::isMoving() const {
    for (const Observable<bool>* flag : flags_)
        if (flag->get()) return true;
    return false;
}

void HomeDeferredInput::hold(std::function<void()> action) {
    action_ = std::move(action);
    runWhenSettled();
}

void HomeDeferredInput::drop() {
    action_ = nullptr;
    step_.cancel();
}

void HomeDeferredInput::runWhenSettled() {
    if (!action_ || isMoving() || step_) return;
    // On a later turn: the transition that just ended finishes its own step first (the detail's
    // close clears the selection after it lowers its flag).
    step_ = Scheduler::main().schedule(0, [this] {
        if (!action_ || isMoving()) return;
        auto action = std::move(action_);
        action_ = nullptr;
        action();
    });
}

}  // namespace velra
