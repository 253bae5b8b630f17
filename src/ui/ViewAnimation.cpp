/*
 * Keeps the current transaction's animation in one global slot; each swap hands back the previous
 * value, which the caller restores when its scope ends.
 */
#include "ui/ViewAnimation.h"

namespace velra {

namespace {
std::optional<Animation> gCurrentAnimation;
}  // namespace

std::optional<Animation> currentViewAnimation() { return gCurrentAnimation; }

namespace detail {
std::optional<Animation> exchangeViewAnimation(std::optional<Animation> animation) {
    auto previous = std::move(gCurrentAnimation);
    gCurrentAnimation = std::move(animation);
    return previous;
}
}  // namespace detail

}  // namespace velra
