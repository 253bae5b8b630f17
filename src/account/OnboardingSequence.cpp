#include "account/OnboardingSequence.h"

#include "app/WindowSizeManager.h"
#include "core/UserDefaults.h"

namespace velra {

OnboardingSequence::OnboardingSequence()
    : authenticatedAccountID(UserDefaults::standard().stringValue("velra.activeAccountID")),
      captions(onboardingCaptions()) {}

std::vector<OnboardingSequence::Caption> OnboardingSequence::onboardingCaptions() {
    return {
        Caption{{{"Hello", "there."}}},
        Caption{{{"Welcome", "to", "Velra."}}},
        Caption{{{"Your", "work,"}, {"made", "to", "look"}, {"like", "the", "real", "thing."}}},
        Caption{{{"Ready?"}}},
        Caption{{{"Sign", "in", "to", "continue."}}},
    };
}

void OnboardingSequence::restoreHome(const std::string& name) {
    if (onboardingStarted) return;
    onboardingStarted = true;
    WindowSizeManager::shared().automaticSizingPaused = true;

    // A name of spaces is a name; only an empty one falls back.
    userName = name.empty() ? std::string(kFallbackFirstName) : name;
    profileImageURL = activeAccountProfileImageURL();
    onboardingComplete = true;
    handoffComplete = true;
    showHomeContent = true;
    homeTransitionProgress = 1.0;
    restoredHomeSession = true;
    homeAnimationReady = true;
}

Task OnboardingSequence::runCaptions() { co_return; }

std::optional<std::string> OnboardingSequence::activeAccountProfileImageURL() { return std::nullopt; }

}  // namespace velra
