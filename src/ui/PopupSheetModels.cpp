/*
 * Keeps the state behind the dimming backdrop and the sheet slide, and decides when each needs the
 * window held still. The backdrop animates progress and fill separately: progress drives the
 * lease, fill is what gets painted.
 */
#include "ui/PopupSheetModels.h"

#include <cmath>

namespace velra {

DismissiblePopupBackdropModel::DismissiblePopupBackdropModel(bool isVisible, double dimmingOpacity,
                                                             std::function<void()> dismiss)
    : isVisible_(isVisible),
      dimmingOpacity_(dimmingOpacity),
      dismiss_(std::move(dismiss)),
      progress_(isVisible ? 1 : 0),
      fill_(isVisible ? dimmingOpacity : 0) {
    progress_.signalChanged().connect([this] { changed_.emit(); });
    progress_.signalSettled().connect([this] { changed_.emit(); });
}

void DismissiblePopupBackdropModel::setVisible(bool visible, const Animation& animation) {
    // Repeating the current visibility leaves a running animation alone.
    if (visible == isVisible_) return;
    isVisible_ = visible;
    // The fill starts first, because only progress_ is wired to changed_: listeners it wakes find
    // the fill already under way.
    fill_.animateTo(visible ? dimmingOpacity_ : 0, animation);
    progress_.animateTo(visible ? 1 : 0, animation);
}

void DismissiblePopupBackdropModel::setDimmingOpacity(double opacity, const Animation& animation) {
    dimmingOpacity_ = opacity;
    fill_.animateTo(isVisible_ ? opacity : 0, animation);
    // fill_ does not feed changed_, so listeners must be told here.
    changed_.emit();
}

bool DismissiblePopupBackdropModel::holdsMotionLease() const {
    // Between the start and the end of a visibility change the progress lies strictly inside (0, 1).
    if (progress_.isAnimating()) return true;
    const double p = progress_.value();
    return std::abs(p - 1) > 0.0001 && std::abs(p) > 0.0001;
}

// isVisible_ flips as hiding begins, so taps during the fade-out are ignored.
void DismissiblePopupBackdropModel::tap() {
    if (isVisible_ && dismiss_) dismiss_();
}

PopupSheetSlideModel::PopupSheetSlideModel(double translation) : translation_(translation) {}

void PopupSheetSlideModel::setTranslation(double translation, const Animation& animation) {
    translation_.animateTo(translation, animation);
}

// A motion that overshoots and crosses 0 still counts as away, since it is animating.
bool PopupSheetSlideModel::isAwayFromRest() const {
    return translation_.isAnimating() || std::abs(translation_.value()) > kRestTolerance;
}

}  // namespace velra
