/*
 * Flips the switch's state at once and lets a spring carry the visible progress after it.
 */
#include "ui/ChromeShadowToggleModel.h"

#include <algorithm>

namespace velra {

ChromeShadowToggleModel::ChromeShadowToggleModel(bool isOn) : isOn_(isOn), progress_(isOn ? 1 : 0) {}

void ChromeShadowToggleModel::setOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    progress_.animateTo(on ? 1 : 0, animation());
}

// An overshoot to 1.02 still gives 1.
double ChromeShadowToggleModel::fillOpacity() const { return std::clamp(progress(), 0.0, 1.0); }

}  // namespace velra
