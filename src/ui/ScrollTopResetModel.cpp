#include "ui/ScrollTopResetModel.h"

#include "core/Scheduler.h"

namespace velra {

ScrollTopResetModel::ScrollTopResetModel(std::function<bool()> resetToTop) : resetToTop_(std::move(resetToTop)) {}

void ScrollTopResetModel::update(int requestToken, std::function<void()> onReset) {
    if (requestToken <= 0 || requestToken == handledRequestToken_) return;
    handledRequestToken_ = requestToken;
    scheduleAttempt(requestToken, retries, std::move(onReset));
}

void ScrollTopResetModel::scheduleAttempt(int token, int retriesLeft, std::function<void()> onReset) {
    Scheduler::main().post(0, [this, alive = lifetime_.token(), token, retriesLeft, onReset = std::move(onReset)] {
        if (!alive) return;
        attempt(token, retriesLeft, onReset);
    });
}

void ScrollTopResetModel::attempt(int token, int retriesLeft, std::function<void()> onReset) {
    if (handledRequestToken_ != token) return;
    if (resetToTop_ && resetToTop_()) {
        // Reported on the next turn, once the scroll view has shown its new position. A view gone by
        // then reports nothing, like an attempt that finds it gone.
        Scheduler::main().post(0, [alive = lifetime_.token(), onReset = std::move(onReset)] {
            if (alive && onReset) onReset();
        });
        return;
    }
    if (retriesLeft <= 0) {
        if (onReset) onReset();
        return;
    }
    scheduleAttempt(token, retriesLeft - 1, std::move(onReset));
}

}  // namespace velra
