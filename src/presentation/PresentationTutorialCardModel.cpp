/*
 * Keeps the wanted step apart from the rendered one, so that a cancellable task can fade out, swap
 * and fade in.
 */
#include "presentation/PresentationTutorialCardModel.h"

#include "ui/ViewAnimation.h"

namespace velra {

PresentationTutorialCardModel::PresentationTutorialCardModel(PresentationTutorialStep step)
    : renderedStep(step), step_(step) {}

void PresentationTutorialCardModel::setStep(PresentationTutorialStep step) {
    if (step == step_) return;
    step_ = step;
    if (step == renderedStep.get()) return;
    contentTransitionTask_.cancel();
    contentTransitionTask_ = runContentChange(step);
}

void PresentationTutorialCardModel::disappear() {
    contentTransitionTask_.cancel();
    Task dropped = std::move(contentTransitionTask_);
}

Task PresentationTutorialCardModel::runContentChange(PresentationTutorialStep step) {
    withViewAnimation(Animation::easeInOut(kFadeOut), [this] { changingContentVisible.set(false); });
    // The wait outlasts the 0.18 s fade by 5 ms, so the texts are swapped while invisible.
    co_await sleepFor(kSwapDelay);
    // A change cancelled during the wait must not swap in its outdated step.
    if (Task::currentIsCancelled()) co_return;
    withoutViewAnimation([&] { renderedStep.set(step); });
    withViewAnimation(Animation::easeInOut(kFadeIn), [this] { changingContentVisible.set(true); });
}

}  // namespace velra
