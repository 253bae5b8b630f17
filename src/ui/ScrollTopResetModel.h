#pragma once
// The decisions of AppKitScrollTopResetView, without a toolkit: each new positive request token
// resets the enclosing scroll view to its top once. An attempt runs on a later turn of the main
// loop; while there is no scroll view around the view yet it tries again on the next turn, five
// turns in all, and then reports anyway. `onReset` is called once per handled token: on the turn
// after the reset, or at once when the attempts ran out. A newer token takes over a waiting one,
// which then ends without a report; so does the view's going away.

#include <functional>

#include "core/Task.h"

namespace velra {

class ScrollTopResetModel {
public:
    static constexpr int retries = 4;

    // `resetToTop` scrolls the enclosing scroll view to its top; false while there is none.
    explicit ScrollTopResetModel(std::function<bool()> resetToTop);

    // Tokens of 0 or less ask for nothing, nor does the token handled last.
    void update(int requestToken, std::function<void()> onReset);
    int handledRequestToken() const { return handledRequestToken_; }

private:
    void scheduleAttempt(int token, int retriesLeft, std::function<void()> onReset);
    void attempt(int token, int retriesLeft, std::function<void()> onReset);

    std::function<bool()> resetToTop_;
    int handledRequestToken_ = 0;
    Lifetime lifetime_;
};

}  // namespace velra
