#pragma once
// The application's configurable press: the label shrinks to `pressedScale` about `anchor`, easing
// out over 0.09 s, and springs back on release with its own response and damping. The continuous
// capsule is the clickable shape; the arrow shows over it.
//
//   auto styled = ScaleOnlyBounceButtonStyle{0.985, UnitPoint::center(), 0.36, 0.82}.makeButton(*segment, pick);

#include "ui/ScalePressStyle.h"

namespace velra {

struct ScaleOnlyBounceButtonStyle {
    double pressedScale = 0.985;
    UnitPoint anchor = UnitPoint::center();
    double releaseResponse = 0.36;
    double releaseDamping = 0.82;

    ScalePressStyle scalePress() const {
        return {pressedScale, anchor, Animation::easeOut(0.09), Animation::spring(releaseResponse, releaseDamping, 0)};
    }
    // The livelier press of the recents' and the viewer's controls.
    static ScaleOnlyBounceButtonStyle lively() { return {0.94, UnitPoint::center(), 0.42, 0.56}; }

    StyledButton makeButton(Gtk::Widget& label, std::function<void()> action) const {
        return scalePress().makeButton(label, std::move(action));
    }
};

}  // namespace velra
