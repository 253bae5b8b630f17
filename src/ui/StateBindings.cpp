/*
 * Retargets a model or value only when its destination differs; with no current view animation,
 * the change is made with Animation::none().
 */
#include "ui/StateBindings.h"

#include "ui/ViewAnimation.h"

namespace velra {

void followEffect(EffectModel& model, const Effect& target) {
    if (model.target() == target) return;
    model.animateTo(target, currentViewAnimation().value_or(Animation::none()));
}

void followValue(AnimatedValue& value, double target) {
    if (value.target() == target) return;
    value.animateTo(target, currentViewAnimation().value_or(Animation::none()));
}

}  // namespace velra
