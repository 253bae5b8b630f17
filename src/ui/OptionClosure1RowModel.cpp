/*
 * Drives a row's height and look from one visibility flag. setVisible flips the flag at once and
 * sends both values to their new targets with the same animation, so they move in step, and both
 * report through the one changed_ signal.
 */
#include "ui/OptionClosure1RowModel.h"

namespace velra {

OptionClosure1RowModel::OptionClosure1RowModel(bool isVisible, double topSpacing, double contentHeight,
                                               bool collapsesWhenHidden)
    : isVisible_(isVisible),
      topSpacing_(topSpacing),
      contentHeight_(contentHeight),
      collapsesWhenHidden_(collapsesWhenHidden),
      frameHeight_(frameHeightFor(isVisible)),
      effect_(visual(isVisible).effect()) {
    frameHeight_.signalChanged().connect([this] { changed_.emit(); });
    effect_.signalChanged().connect([this] { changed_.emit(); });
}

OptionClosure1VisualModifier OptionClosure1RowModel::visual(bool visible) {
    if (visible) return {1, 0, 0, 1};
    return {0, 0.55, -6, 0.996};
}

// With a spacing of 10 and a content of 50, a hidden row is 0 high if it collapses, else still 60.
double OptionClosure1RowModel::frameHeightFor(bool visible) const {
    return collapsesWhenHidden_ && !visible ? 0 : fullHeight();
}

void OptionClosure1RowModel::setVisible(bool visible) {
    if (visible == isVisible_) return;
    isVisible_ = visible;
    const Animation animation = visible ? showAnimation() : hideAnimation();
    frameHeight_.animateTo(frameHeightFor(visible), animation);
    effect_.animateTo(visual(visible).effect(), animation);
}

}  // namespace velra
