#pragma once
// One row of an option drawer over time: `topSpacing` of clear space above a content
// `contentHeight` high, 420 wide. Hidden, the row is transparent, blurred 0.55, 6 points up and at
// 0.996 of its size about its top centre; it takes no clicks and is hidden from accessibility, and
// with `collapsesWhenHidden` its height goes to 0 as well. Showing runs a spring (response 0.42 s,
// damping 0.97), hiding an ease-out over 0.17 s; the height moves with the same animation.

#include <sigc++/sigc++.h>

#include "ui/EffectModel.h"
#include "ui/OptionClosure1VisualModifier.h"

namespace velra {

class OptionClosure1RowModel {
public:
    static constexpr double width = 420;

    OptionClosure1RowModel(bool isVisible, double topSpacing, double contentHeight, bool collapsesWhenHidden);

    bool isVisible() const { return isVisible_; }
    void setVisible(bool visible);

    double topSpacing() const { return topSpacing_; }
    double contentHeight() const { return contentHeight_; }
    bool collapsesWhenHidden() const { return collapsesWhenHidden_; }
    // topSpacing + contentHeight: the height the content is laid out in.
    double fullHeight() const { return topSpacing_ + contentHeight_; }
    // The row's own height now.
    double frameHeight() const { return frameHeight_.value(); }
    EffectModel& effect() { return effect_; }
    const EffectModel& effect() const { return effect_; }

    bool takesClicks() const { return isVisible_; }
    bool isHiddenFromAccessibility() const { return !isVisible_; }
    bool isAnimating() const { return frameHeight_.isAnimating() || effect_.isAnimating(); }

    static OptionClosure1VisualModifier visual(bool visible);
    static Animation showAnimation() { return Animation::spring(0.42, 0.97, 0.08); }
    static Animation hideAnimation() { return Animation::easeOut(0.17); }

    // Any change that starts (height or effect).
    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    double frameHeightFor(bool visible) const;

    bool isVisible_;
    double topSpacing_, contentHeight_;
    bool collapsesWhenHidden_;
    AnimatedValue frameHeight_;
    EffectModel effect_;
    sigc::signal<void()> changed_;
};

}  // namespace velra
