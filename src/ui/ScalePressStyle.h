#pragma once
// The scale-only press of the kit's button styles: the label, composited as one group, shrinks to
// `pressedScale` about `anchor` while the button is held, with one animation into the press and
// another out of it. Nothing else changes: no veil, no colour. ScaleOnlyBounceButtonStyle and
// PermissionPressButtonStyle are its two sets of values.

#include <functional>

#include "core/Geometry.h"
#include "ui/Animation.h"
#include "ui/EffectModel.h"
#include "ui/StyledButton.h"

namespace velra {

struct ScalePressStyle {
    double pressedScale = 1;
    UnitPoint anchor = UnitPoint::center();
    Animation pressAnimation;
    Animation releaseAnimation;

    Effect effect(bool pressed) const;
    const Animation& animation(bool pressed) const { return pressed ? pressAnimation : releaseAnimation; }
    // Moves a label's effect to the pressed or released state.
    void setPressed(EffectModel& label, bool pressed) const { label.animateTo(effect(pressed), animation(pressed)); }

    // A button in this style around `label`: the whole continuous capsule reacts to clicks, the arrow
    // shows over it.
    StyledButton makeButton(Gtk::Widget& label, std::function<void()> action) const;
};

}  // namespace velra
