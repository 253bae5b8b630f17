/*
 * Runs the parts of an Effect as separate animated values and merges their change signals into
 * one. animateTo retargets them together, current reads them mid-flight and target reads where
 * they are heading; the scale anchor is not animated, so both report the same one.
 */
#include "ui/EffectModel.h"

namespace velra {

EffectModel::EffectModel(const Effect& initial)
    : opacity_(initial.opacity),
      offsetX_(initial.offsetX),
      offsetY_(initial.offsetY),
      scale_(initial.scale),
      blur_(initial.blur),
      clipRadius_(initial.clipRadius),
      scaleAnchor_(initial.scaleAnchor) {
    // The handlers capture this, so the model must stay at one address while they are connected.
    for (AnimatedValue* v : {&opacity_, &offsetX_, &offsetY_, &scale_, &blur_, &clipRadius_})
        v->signalChanged().connect([this] { changed_.emit(); });
}

Effect EffectModel::current() const {
    return {opacity_.value(), offsetX_.value(), offsetY_.value(), scale_.value(), blur_.value(), clipRadius_.value(),
            scaleAnchor_};
}

Effect EffectModel::target() const {
    return {opacity_.target(), offsetX_.target(), offsetY_.target(), scale_.target(), blur_.target(),
            clipRadius_.target(), scaleAnchor_};
}

void EffectModel::animateTo(const Effect& t, const Animation& animation) {
    // A clip that appears or disappears does not animate through "no clip" (negative radii).
    const bool clipJumps = (t.clipRadius < 0) != (clipRadius_.target() < 0);
    // Set before the values are retargeted, so a listener called during that already reads the new
    // anchor.
    scaleAnchor_ = t.scaleAnchor;
    opacity_.animateTo(t.opacity, animation);
    offsetX_.animateTo(t.offsetX, animation);
    offsetY_.animateTo(t.offsetY, animation);
    scale_.animateTo(t.scale, animation);
    blur_.animateTo(t.blur, animation);
    // Going from -1 to 12 jumps at once, while 8 to 12 animates.
    clipRadius_.animateTo(t.clipRadius, clipJumps ? Animation::none() : animation);
}

bool EffectModel::isAnimating() const {
    return opacity_.isAnimating() || offsetX_.isAnimating() || offsetY_.isAnimating() || scale_.isAnimating() ||
           blur_.isAnimating() || clipRadius_.isAnimating();
}

// Opacity, blur and clip are left out because EffectBin applies them while drawing; only offset
// and scale need a new allocation.
bool EffectModel::isMovingGeometry() const {
    return offsetX_.isAnimating() || offsetY_.isAnimating() || scale_.isAnimating();
}

void EffectModel::setCompositingGroup(bool enabled) {
    if (compositingGroup_ == enabled) return;
    compositingGroup_ = enabled;
    changed_.emit();
}

}  // namespace velra
