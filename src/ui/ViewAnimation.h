#pragma once
// The animated transaction: state changes made inside withViewAnimation carry its Animation (a
// timing curve or a spring) to the views that observe them. A view reads currentViewAnimation()
// while it handles a change signal and moves there with it; outside any transaction, or inside
// withoutViewAnimation, there is none and the view lands at once.
//
//   withViewAnimation(Animation::spring(0.42, 0.84), [&] { model.isExpanded.set(true); });
//   withViewAnimation(Animation::timingCurve(kRevealEasing, 0.42), [&] { rows.set(n); });
//
// Main thread only, like all published state. Transactions nest; the innermost one wins.

#include <optional>
#include <utility>

#include "ui/Animation.h"

namespace velra {

std::optional<Animation> currentViewAnimation();

namespace detail {
std::optional<Animation> exchangeViewAnimation(std::optional<Animation> animation);
}

// Animation::none() (or a curve of no duration) makes the changes inside land at once.
template <class Fn>
void withViewAnimation(const Animation& animation, Fn&& fn) {
    struct Restore {
        std::optional<Animation> previous;
        ~Restore() { detail::exchangeViewAnimation(std::move(previous)); }
    } restore{detail::exchangeViewAnimation(animation.isAnimated() ? std::optional<Animation>(animation)
                                                                    : std::nullopt)};
    std::forward<Fn>(fn)();
}

template <class Fn>
void withoutViewAnimation(Fn&& fn) {
    withViewAnimation(Animation::none(), std::forward<Fn>(fn));
}

}  // namespace velra
