#pragma once
// Decisions of the popup sheet frame, without widgets: the dimming backdrop's visibility, fill and
// taps, and the sheet slide's translation with its motion lease and animation stripping.

#include <functional>
#include <optional>
#include <utility>

#include "core/Task.h"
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

// What a popup overlay shows and whether its sheet is up, following what its host wants shown
// (`Content`: a permission, a deletion candidate, nothing but "open"). Content that arrives is
// built at once below the overlay's edge and slides up after one turn of the loop, so the hidden
// position is laid out first; content that goes slides down with the sheet and is dropped once
// the motion is over. The host calls `follow` when what it wants changes identity (another
// permission, another candidate id); the model never changes the host's state.
template <class Content>
class PopupSheetOverlayModel {
public:
    static constexpr double kOverlayWidth = 420;
    static constexpr double kSheetWidth = 404;
    static constexpr double kRetirementDelay = 0.84;

    // `hiddenClearance`: how far below the overlay's bottom edge the hidden sheet waits.
    explicit PopupSheetOverlayModel(double sheetHeight, double hiddenClearance = 0)
        : sheetHeight_(sheetHeight), hiddenClearance_(hiddenClearance) {}
    PopupSheetOverlayModel(const PopupSheetOverlayModel&) = delete;
    PopupSheetOverlayModel& operator=(const PopupSheetOverlayModel&) = delete;

    void follow(std::optional<Content> content) {
        retirementTask_.cancel();
        ++generation_;
        if (!content) {
            // Slide down and clear the backdrop; the sheet itself goes once the motion is over.
            apply(displayed_, false, true);
            retirementTask_ = retire(lifetime_.token());
            return;
        }
        // A sheet on screen jumps out of view carrying the new content; one that is leaving goes on
        // from where it is (its visibility is already off).
        apply(std::move(content), false, false);
        enter(lifetime_.token(), generation_).detach();
    }

    const std::optional<Content>& displayed() const { return displayed_; }
    bool isSheetVisible() const { return isSheetVisible_; }
    // The overlay takes clicks (its backdrop's, its sheet's) only while the sheet is up.
    bool takesHits() const { return isSheetVisible_; }
    double sheetHeight() const { return sheetHeight_; }
    // How far the sheet sits below its resting place: wholly below the overlay's bottom edge while
    // it is not visible.
    double sheetOffset(double bottomInset) const {
        return isSheetVisible_ ? 0 : bottomInset + sheetHeight_ + hiddenClearance_;
    }

    // After every change; `animated` says whether it moves with the sheet motion or lands at once.
    sigc::signal<void(bool animated)>& signalChanged() { return changed_; }

private:
    Task retire(Lifetime::Token alive) {
        const bool slept = co_await sleepFor(kRetirementDelay);
        if (!slept || Task::currentIsCancelled() || !alive) co_return;
        apply(std::nullopt, isSheetVisible_, false);
    }

    Task enter(Lifetime::Token alive, unsigned long generation) {
        // The task starts on a later turn: that is the yield. It is detached, so the model may be
        // gone by then: its token was taken when the task was made. A close (or other content) that
        // came in before this turn wins: sliding up now would leave a dimmed backdrop that takes
        // every click once the sheet is retired.
        if (!alive || generation != generation_) co_return;
        apply(displayed_, true, true);
        co_return;
    }

    void apply(std::optional<Content> content, bool visible, bool animated) {
        displayed_ = std::move(content);
        isSheetVisible_ = visible;
        changed_.emit(animated);
    }

    double sheetHeight_;
    double hiddenClearance_;
    std::optional<Content> displayed_;
    bool isSheetVisible_ = false;
    Task retirementTask_;
    unsigned long generation_ = 0;
    sigc::signal<void(bool)> changed_;
    Lifetime lifetime_;
};

}  // namespace velra
