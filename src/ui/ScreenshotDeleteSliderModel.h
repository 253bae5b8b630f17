#pragma once
// The slide-to-confirm control's state and decisions, without widgets: where the handle is, the
// haptic ticks as it passes each seventh of the way, the release that confirms (at 86 % of the way
// or more) or springs back, and the attention loop that lights the arrows, sweeps the caption and
// glows the action icon. ScreenshotDeleteSlider draws it and feeds it the drag and the keys.
//
// From the keyboard the slide is as deliberate as with the pointer: Space or Return held glides the
// handle along (the whole way in kKeyboardGlideDuration) and letting go is the drag's release; Right
// moves it a seventh of the way and the seventh press, at the end, confirms. One stray key moves it
// a hair, and it springs back.

#include <sigc++/sigc++.h>

#include <array>
#include <functional>

#include "core/Task.h"
#include "ui/Animation.h"

namespace velra {

// The control's caption and action icon; by default, a deletion's.
struct ScreenshotDeleteSliderLabels {
    const char* caption = "Slide to Delete";
    const char* iconAsset = "delete-screenshot-icon";
    const char* iconFallback = "trash";
};

class ScreenshotDeleteSliderModel {
public:
    static constexpr double kCompletionFraction = 0.86;
    static constexpr int kSteps = 7;
    static constexpr double kConfirmDelay = 0.19;
    static constexpr double kLateTickDelay = 0.055;
    // The handle's glide while Space or Return is held, from rest to the end.
    static constexpr double kKeyboardGlideDuration = 1.0;
    static constexpr double kKeyboardGlideStep = 1.0 / 60;
    // A handle moved by the arrows and left alone this long springs back, as a released drag does.
    static constexpr double kKeyboardRestDelay = 1.6;

    // `confirm` is called once, kConfirmDelay after a release at or beyond the threshold. The travel
    // (trackWidth − handleWidth − 2 × edgeInset) must be positive.
    ScreenshotDeleteSliderModel(ScreenshotDeleteSliderLabels labels, std::function<void()> confirm,
                                double trackWidth = 384, double handleWidth = 70, double edgeInset = 5);
    ScreenshotDeleteSliderModel(const ScreenshotDeleteSliderModel&) = delete;
    ScreenshotDeleteSliderModel& operator=(const ScreenshotDeleteSliderModel&) = delete;

    const ScreenshotDeleteSliderLabels& labels() const { return labels_; }
    double trackWidth() const { return trackWidth_; }
    double handleWidth() const { return handleWidth_; }
    double edgeInset() const { return edgeInset_; }
    double travel() const { return trackWidth_ - handleWidth_ - 2 * edgeInset_; }
    double completionThreshold() const { return kCompletionFraction * travel(); }

    // ---- The drag on the handle ----
    // `translation`: horizontal distance from where the drag began.
    void dragChanged(double translation);
    void dragEnded();

    // ---- The keyboard, while the control has the focus ----
    // Space or Return pressed (again while held: nothing) and let go.
    void keyHoldBegan();
    void keyHoldEnded();
    bool isKeyHeld() const { return keyHeld_; }
    // Right (+1) or Left (-1).
    void stepByKey(int direction);
    // The focus went elsewhere, or the control went: the handle returns without confirming.
    void keyboardAbandoned();

    // ---- The attention loop, while the control is on screen ----
    void startAttentionLoop();
    void stopAttentionLoop();
    bool isAttentionLoopRunning() const { return !attentionLoop_.isFinished(); }

    // ---- State ----
    double dragOffset() const { return dragOffset_.value(); }
    double targetDragOffset() const { return dragOffset_.target(); }
    int highlightedArrow() const { return highlightedArrow_; }
    // How lit arrow i is now, 0 ("710101") … 1 ("EC0000").
    double arrowHighlight(int i) const { return arrowLight_[i].value(); }
    double textShimmerProgress() const { return textShimmer_.value(); }
    bool isDeleteIconHighlighted() const { return isDeleteIconHighlighted_; }
    // How lit the action icon is now, 0 … 1.
    double deleteIconHighlight() const { return iconLight_.value(); }
    bool isCompleting() const { return isCompleting_; }
    int hapticCheckpoint() const { return hapticCheckpoint_; }
    bool isAnimating() const;

    // After every change of state (animations then run on their own).
    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    void moveHandleTo(double position, const Animation& animation);
    void springBack();
    Task keyGlide(Lifetime::Token alive);
    Task restAfterKeys(Lifetime::Token alive);
    Task attentionLoop(Lifetime::Token alive);
    Task lateCompletionTick(Lifetime::Token alive);
    static Task confirmLater(std::function<void()> confirm);
    void highlightArrow(int index);
    void setIconHighlighted(bool highlighted);

    ScreenshotDeleteSliderLabels labels_;
    std::function<void()> confirm_;
    double trackWidth_, handleWidth_, edgeInset_;
    AnimatedValue dragOffset_{0};
    int highlightedArrow_ = -1;
    std::array<AnimatedValue, 3> arrowLight_{AnimatedValue(0), AnimatedValue(0), AnimatedValue(0)};
    AnimatedValue textShimmer_{0};
    bool isDeleteIconHighlighted_ = false;
    AnimatedValue iconLight_{0};
    bool isCompleting_ = false;
    int hapticCheckpoint_ = 0;
    bool keyHeld_ = false;
    Task keyGlide_;
    Task keyRest_;
    Task attentionLoop_;
    sigc::signal<void()> changed_;
    Lifetime lifetime_;
};

}  // namespace velra
