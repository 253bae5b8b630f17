#pragma once
// The animatable modifiers of a view (opacity, offset, scale, blur, rounded clip) as one model.
// EffectBin draws a child through it; tests read its values without a display.
//
// Order of application, innermost first: blur, scale about its anchor (the centre unless set),
// offset, opacity; the rounded clip cuts the result to the bin's own bounds.

#include <sigc++/sigc++.h>

#include "core/Geometry.h"
#include "ui/Animation.h"

namespace velra {

struct Effect {
    double opacity = 1;
    double offsetX = 0;
    double offsetY = 0;
    double scale = 1;
    double blur = 0;          // radius in points
    double clipRadius = -1;   // < 0: no clip; 0: square clip to the bounds
    // The point of the bounds that stays in place while scaling. Not animated: a change of anchor
    // takes effect at once.
    UnitPoint scaleAnchor = UnitPoint::center();
    bool operator==(const Effect&) const = default;

    bool isIdentity() const { return opacity == 1 && offsetX == 0 && offsetY == 0 && scale == 1 && blur == 0 && clipRadius < 0; }
};

class EffectModel {
public:
    explicit EffectModel(const Effect& initial = {});

    // The effect now, with every channel at its animated value.
    Effect current() const;
    Effect target() const;

    // Moves every channel to `target` with one animation (Animation::none() applies at once).
    void animateTo(const Effect& target, const Animation& animation);
    void set(const Effect& target) { animateTo(target, Animation::none()); }
    bool isAnimating() const;
    // Whether the geometry (offset, scale) is moving, which needs a new allocation per frame.
    bool isMovingGeometry() const;

    // Composite the content as one flattened group before opacity and blending (OptionalCompositingGroup).
    bool compositingGroup() const { return compositingGroup_; }
    void setCompositingGroup(bool enabled);

    AnimatedValue& opacity() { return opacity_; }
    AnimatedValue& offsetX() { return offsetX_; }
    AnimatedValue& offsetY() { return offsetY_; }
    AnimatedValue& scale() { return scale_; }
    AnimatedValue& blur() { return blur_; }
    AnimatedValue& clipRadius() { return clipRadius_; }

    // Any channel started a change, or the grouping changed.
    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    AnimatedValue opacity_, offsetX_, offsetY_, scale_, blur_, clipRadius_;
    UnitPoint scaleAnchor_ = UnitPoint::center();
    bool compositingGroup_ = false;
    sigc::signal<void()> changed_;
};

}  // namespace velra
