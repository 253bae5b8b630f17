#include "ui/ScreenshotDeleteSliderModel.h"

#include <algorithm>
#include <cmath>

#include "core/Scheduler.h"
#include "ui/HapticFeedback.h"

namespace velra {

ScreenshotDeleteSliderModel::ScreenshotDeleteSliderModel(ScreenshotDeleteSliderLabels labels,
                                                         std::function<void()> confirm, double trackWidth,
                                                         double handleWidth, double edgeInset)
    : labels_(labels),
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
    moveHandleTo(translation, Animation::none());
}

void ScreenshotDeleteSliderModel::moveHandleTo(double position, const Animation& animation) {
    const double span = travel();
    const double p = std::clamp(position, 0.0, span);
    // A hair over, so that a key's step landing on a boundary counts as past it.
    const int step = std::min(static_cast<int>(p / span * kSteps + 1e-9), kSteps - 1);
    if (hapticCheckpoint_ < step) HapticFeedback::perform(HapticFeedback::Pattern::levelChange);
    // Lowered too when dragging back, so crossing a boundary forward again ticks again.
    hapticCheckpoint_ = step;
    dragOffset_.animateTo(p, animation);
    changed_.emit();
}

void ScreenshotDeleteSliderModel::springBack() {
    hapticCheckpoint_ = 0;
    dragOffset_.animateTo(0, Animation::spring(0.42, 0.86, 0));
    changed_.emit();
}

void ScreenshotDeleteSliderModel::keyHoldBegan() {
    if (isCompleting_ || keyHeld_) return;
    keyHeld_ = true;
    keyRest_.cancel();
    keyGlide_ = keyGlide(lifetime_.token());
}

void ScreenshotDeleteSliderModel::keyHoldEnded() {
    if (!keyHeld_) return;
    keyHeld_ = false;
    keyGlide_.cancel();
    // Let go as a drag is: at the threshold or beyond it confirms, short of it the handle springs back.
    dragEnded();
}

Task ScreenshotDeleteSliderModel::keyGlide(Lifetime::Token alive) {
    // By the time held, not by the steps taken: a busy main loop wakes this less often, and the
    // hold it takes to confirm stays the same.
    const double from = dragOffset_.target(), since = Scheduler::main().now();
    const double speed = travel() / kKeyboardGlideDuration;
    for (;;) {
        const bool slept = co_await sleepFor(kKeyboardGlideStep);
        if (!slept || !alive || !keyHeld_ || isCompleting_ || Task::currentIsCancelled()) co_return;
        moveHandleTo(from + speed * (Scheduler::main().now() - since), Animation::none());
    }
}

void ScreenshotDeleteSliderModel::stepByKey(int direction) {
    if (isCompleting_ || keyHeld_ || direction == 0) return;
    keyRest_.cancel();
    const double step = travel() / kSteps;
    // Whole sevenths from where the handle is asked to be: a handle springing back steps from rest.
    const double from = std::round(dragOffset_.target() / step) * step;
    moveHandleTo(from + (direction > 0 ? step : -step), Animation::easeOut(0.12));
    if (dragOffset_.target() >= travel() - 1e-9) {
        dragEnded();
        return;
    }
    if (dragOffset_.target() > 0) keyRest_ = restAfterKeys(lifetime_.token());
}

Task ScreenshotDeleteSliderModel::restAfterKeys(Lifetime::Token alive) {
    const bool slept = co_await sleepFor(kKeyboardRestDelay);
    if (!slept || !alive || isCompleting_ || keyHeld_ || Task::currentIsCancelled()) co_return;
    springBack();
}

void ScreenshotDeleteSliderModel::keyboardAbandoned() {
    keyGlide_.cancel();
    keyRest_.cancel();
    const bool moved = keyHeld_ || dragOffset_.target() > 0;
    keyHeld_ = false;
    // Never a confirmation: the user did not let go on purpose.
    if (!isCompleting_ && moved) springBack();
}

void ScreenshotDeleteSliderModel::dragEnded() {
    if (isCompleting_) return;
    // Equality completes; 0.86 × travel is not exact in binary, so a hair's tolerance keeps it so.
    if (dragOffset_.target() >= completionThreshold() - 1e-9) {
        isCompleting_ = true;
        HapticFeedback::perform(HapticFeedback::Pattern::generic);
        lateCompletionTick(lifetime_.token()).detach();
        dragOffset_.animateTo(travel(), Animation::easeOut(0.18));
        // Not tied to the control: the confirmation happens even if the sheet goes meanwhile.
        confirmLater(confirm_).detach();
        changed_.emit();
    } else {
        springBack();
    }
}

Task ScreenshotDeleteSliderModel::lateCompletionTick(Lifetime::Token alive) {
    const bool slept = co_await sleepFor(kLateTickDelay);
    if (!slept || !alive || !isCompleting_) co_return;
    HapticFeedback::perform(HapticFeedback::Pattern::levelChange);
}

Task ScreenshotDeleteSliderModel::confirmLater(std::function<void()> confirm) {
    const bool slept = co_await sleepFor(kConfirmDelay);
    if (!slept) co_return;
    if (confirm) confirm();
}

void ScreenshotDeleteSliderModel::highlightArrow(int index) {
    highlightedArrow_ = index;
    for (int i = 0; i < 3; ++i) arrowLight_[i].animateTo(i == index ? 1 : 0, Animation::easeInOut(0.16));
    changed_.emit();
}

void ScreenshotDeleteSliderModel::setIconHighlighted(bool highlighted) {
    isDeleteIconHighlighted_ = highlighted;
    iconLight_.animateTo(highlighted ? 1 : 0, Animation::easeInOut(0.18));
    changed_.emit();
}

void ScreenshotDeleteSliderModel::startAttentionLoop() {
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
        if (step == 2) {
            highlightArrow(-1);
            textShimmer_.set(0);  // the band jumps back to the left
            textShimmer_.animateTo(1, Animation::linear(0.82));
            changed_.emit();
            slept = co_await sleepFor(0.8);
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
