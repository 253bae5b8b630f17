#pragma once
// The tutorial card's own state: which step's texts are on screen and whether they are showing.
// A new step fades the old texts out (0.18 s), swaps them 0.185 s after the change and fades the new
// ones in (0.2 s); the page indicator follows the step at once.

#include "core/Observable.h"
#include "core/Task.h"
#include "presentation/PresentationTypes.h"

namespace velra {

class PresentationTutorialCardModel {
public:
    static constexpr double kFadeOut = 0.18;
    static constexpr double kSwapDelay = 0.185;
    static constexpr double kFadeIn = 0.2;

    explicit PresentationTutorialCardModel(PresentationTutorialStep step);

    PresentationTutorialStep step() const { return step_; }
    Observable<PresentationTutorialStep> renderedStep;
    Observable<bool> changingContentVisible{true};

    // The card is now built for `step`.
    void setStep(PresentationTutorialStep step);
    // The card leaves the screen: a pending change stops where it is.
    void disappear();

private:
    Task runContentChange(PresentationTutorialStep step);

    PresentationTutorialStep step_;
    Task contentTransitionTask_;
};

}  // namespace velra
