/*
 * Turns a drag along a track into a confirmation that runs after a short delay, with haptic ticks
 * on the way and a repeating play of lights. dragChanged and dragEnded share the dragged offset,
 * the haptic checkpoint and the completing flag; once that flag is set, both ignore further input.
 * The attention loop touches only the arrows, the caption sweep and the icon, so it can run beside
 * a drag.
 */
#include "account/ScreenshotDeleteSliderModel.h"

#include <algorithm>
#include <cmath>

#include "ui/HapticFeedback.h"

namespace velra {

// The labels are statics, so the returned reference stays valid. No action gives the plain delete
// labels, which account deletion shares; the last return covers a value outside the enum.
const ScreenshotDeleteSliderLabels& screenshotDeleteSliderLabels(std::optional<ProfileDangerAction> action) {
    static const ScreenshotDeleteSliderLabels remove{"Slide to Delete", "delete-screenshot-icon", "trash"};
    static const ScreenshotDeleteSliderLabels logOut{"Slide to Log out", "profile-log-out-icon",
                                                     "rectangle.portrait.and.arrow.right"};
    static const ScreenshotDeleteSliderLabels clear{"Slide to Clear", "delete-screenshot-icon", "trash"};
    if (!action) return remove;
    switch (*action) {
        case ProfileDangerAction::logOut: return logOut;
        case ProfileDangerAction::deleteAccount: return remove;
        case ProfileDangerAction::clearBrowsingData: return clear;
    }
    return remove;
}

ScreenshotDeleteSliderModel::ScreenshotDeleteSliderModel(std::optional<ProfileDangerAction> action,
                                                         std::function<void()> confirm, double trackWidth,
                                                         double handleWidth, double edgeInset)
    : action_(action),
      confirm_(std::move(confirm)),
      trackWidth_(trackWidth),
      handleWidth_(handleWidth),
      edgeInset_(edgeInset) {}

bool ScreenshotDeleteSliderModel::isAnimating() const {
    if (dragOffset_.isAnimating() || textShimmer_.isAnimating() || iconLight_.isAnimating()) return true;
    return std::any_of(arrowLight_.begin(), arrowLight_.end(), [](const AnimatedValue& v) { return v.isAnimating(); });
}

void ScreenshotDeleteSliderModel::dragChanged(double translation) {
    if (isCompleting_) return;
    const double span = travel();
    // The travel must be above zero: clamp needs ordered bounds, and the next step divides by it.
    const double p = std::clamp(translation, 0.0, span);
    // At the far end p / span is 1 and the product equals kSteps, so the cap keeps the last step
    // at kSteps - 1.
    const int step = std::min(static_cast<int>(p / span * kSteps), kSteps - 1);
    // Only forward crossings tick, and a jump over several steps in one event ticks once.
    if (hapticCheckpoint_ < step) HapticFeedback::perform(HapticFeedback::Pattern::levelChange);
    // Lowered too when dragging back, so crossing a boundary forward again ticks again.
    hapticCheckpoint_ = step;
    dragOffset_.set(p);
    changed_.emit();
}

void ScreenshotDeleteSliderModel::dragEnded() {
    if (isCompleting_) return;
    // Equality completes; 0.86 × travel is not exact in binary, so a hair's tolerance keeps it so.
    if (dragOffset_.target() >= completionThreshold() - 1e-9) {
        // Set before the delayed tick starts, because that task checks the flag after its sleep.
        isCompleting_ = true;
        HapticFeedback::perform(HapticFeedback::Pattern::generic);
        lateCompletionTick(lifetime_.token()).detach();
        dragOffset_.animateTo(travel(), Animation::easeOut(0.18));
        // Not tied to the control: the confirmation happens even if the sheet goes meanwhile.
        confirmLater(confirm_).detach();
    } else {
        // A released drag starts over, so the next one ticks from the first boundary again.
        hapticCheckpoint_ = 0;
        dragOffset_.animateTo(0, Animation::spring(0.42, 0.86, 0));
    }
    changed_.emit();
}

Task ScreenshotDeleteSliderModel::lateCompletionTick(Lifetime::Token alive) {
    const bool slept = co_await sleepFor(kLateTickDelay);
    // The token is tested before isCompleting_, as the model may have gone during the sleep.
    if (!slept || !alive || !isCompleting_) co_return;
    HapticFeedback::perform(HapticFeedback::Pattern::levelChange);
}

// Holds its own copy of the callback and reads no member after the sleep, so the model may go
// during the wait. Whatever the callback captures must last that long.
Task ScreenshotDeleteSliderModel::confirmLater(std::function<void()> confirm) {
    const bool slept = co_await sleepFor(kConfirmDelay);
    if (!slept) co_return;
    if (confirm) confirm();
}

void ScreenshotDeleteSliderModel::highlightArrow(int index) {
    highlightedArrow_ = index;
    // An index of -1 matches no arrow, so all three fade out.
    for (int i = 0; i < 3; ++i) arrowLight_[i].animateTo(i == index ? 1 : 0, Animation::easeInOut(0.16));
    changed_.emit();
}

void ScreenshotDeleteSliderModel::setIconHighlighted(bool highlighted) {
    isDeleteIconHighlighted_ = highlighted;
    iconLight_.animateTo(highlighted ? 1 : 0, Animation::easeInOut(0.18));
    changed_.emit();
}

void ScreenshotDeleteSliderModel::startAttentionLoop() {
    // A second loop would drive the same lights out of step with the first.
    if (isAttentionLoopRunning()) return;
    attentionLoop_ = attentionLoop(lifetime_.token());
}

void ScreenshotDeleteSliderModel::stopAttentionLoop() { attentionLoop_.cancel(); }

Task ScreenshotDeleteSliderModel::attentionLoop(Lifetime::Token alive) {
    // One cycle is 2.4 s: the three arrows lit 0.22 s each, then the caption's sweep, the icon's glow
    // and a rest. It runs on through drags and completion.
    if (!alive || Task::currentIsCancelled()) co_return;
    int step = 0;
    highlightArrow(0);
    bool slept = co_await sleepFor(0.22);
    while (slept && alive && !Task::currentIsCancelled()) {
        // Arrow 2 has had its time by now. The cycle adds up as 3 × 0.22 + 0.8 + 0.26 + 0.68 = 2.4
        // s.
        if (step == 2) {
            highlightArrow(-1);
            textShimmer_.set(0);  // the band jumps back to the left
            textShimmer_.animateTo(1, Animation::linear(0.82));
            changed_.emit();
            // Slightly shorter than the 0.82 s sweep, so the icon starts to glow just before the
            // band reaches its end.
            slept = co_await sleepFor(0.8);
            // Checked after every sleep before a member is touched, since the model may be gone or
            // the loop stopped.
            if (!slept || !alive || Task::currentIsCancelled()) co_return;
            setIconHighlighted(true);
            slept = co_await sleepFor(0.26);
            if (!slept || !alive || Task::currentIsCancelled()) co_return;
            setIconHighlighted(false);
            slept = co_await sleepFor(0.68);
            if (!slept || !alive || Task::currentIsCancelled()) co_return;
            step = 0;
        } else {
            ++step;
        }
        highlightArrow(step);
        slept = co_await sleepFor(0.22);
    }
}

}  // namespace velra
