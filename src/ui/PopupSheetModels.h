#pragma once
// Decisions of the popup sheet frame, without widgets: the dimming backdrop's visibility, fill and
// taps, and the sheet slide's translation with its motion lease and animation stripping.

#include <functional>

#include "ui/Animation.h"

namespace velra {

// DismissiblePopupBackdrop's state. The visibility is animated by the caller's animation (the
// overlays use popupSheetMotion); while it moves the backdrop holds a window-motion lease.
class DismissiblePopupBackdropModel {
public:
    DismissiblePopupBackdropModel(bool isVisible, double dimmingOpacity, std::function<void()> dismiss);

    bool isVisible() const { return isVisible_; }
    double dimmingOpacity() const { return dimmingOpacity_; }
    void setVisible(bool visible, const Animation& animation);
    void setDimmingOpacity(double opacity, const Animation& animation);
    void setDismiss(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }

    // Opacity of the black fill now.
    double fillOpacity() const { return fill_.value(); }
    // Progress of the visibility now, 0 (hidden) ... 1 (shown).
    double progress() const { return progress_.value(); }
    // A motion lease is held while the progress is strictly between its ends.
    bool holdsMotionLease() const;

    // A single tap anywhere on the backdrop.
    void tap();

    AnimatedValue& fill() { return fill_; }
    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    bool isVisible_;
    double dimmingOpacity_;
    std::function<void()> dismiss_;
    AnimatedValue progress_;
    AnimatedValue fill_;
    sigc::signal<void()> changed_;
};

// VelraPopupSheetSlide's state: the translation (points, positive downwards).
class PopupSheetSlideModel {
public:
    explicit PopupSheetSlideModel(double translation = 0);

    static constexpr double kRestTolerance = 0.01;

    void setTranslation(double translation, const Animation& animation);
    double translation() const { return translation_.value(); }
    double targetTranslation() const { return translation_.target(); }
    bool isMoving() const { return translation_.isAnimating(); }

    // The sheet is anywhere but at rest: |t| > 0.01, or on its way (the first frame of a move leaves 0).
    bool isAwayFromRest() const;
    bool holdsMotionLease() const { return isAwayFromRest(); }
    // Changes inside a sheet that is away from rest apply at once instead of animating on the slide.
    Animation effectiveAnimation(const Animation& requested) const {
        return isAwayFromRest() ? Animation::none() : requested;
    }

    AnimatedValue& value() { return translation_; }

private:
    AnimatedValue translation_;
};

}  // namespace velra
