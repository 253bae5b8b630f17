#include "ui/AnimatedLength.h"

#include "ui/ViewAnimation.h"

namespace velra {

AnimatedLength::AnimatedLength(std::function<double(Size)> compute) : compute_(std::move(compute)) {}

double AnimatedLength::at(Size bounds) {
    lastBounds_ = bounds;
    lastTarget_ = compute_(bounds);
    laidOut_ = true;
    return lastTarget_ + correction_.value();
}

void AnimatedLength::stateChanged() {
    // Nothing drawn yet: nothing to move from.
    if (!laidOut_) return;
    const double target = compute_(lastBounds_);
    if (target == lastTarget_) return;
    const double shown = lastTarget_ + correction_.value();
    lastTarget_ = target;
    const auto animation = currentViewAnimation();
    if (!animation) {
        correction_.set(0);
        return;
    }
    // The length starts where it was drawn and moves to the new target by the correction's motion.
    correction_.set(shown - target);
    correction_.animateTo(0, *animation);
}

}  // namespace velra
