#pragma once
// The onboarding and signed-in user state of the main window. The root view owns one for its life
// and reads its published state; the onboarding views and the sign-in flow drive it.
//
// What is here so far: the state itself and the returning user's start (restoreHome), which the
// root view needs at launch. The caption run, the steps after sign-in, the name step and the
// hand-over to the home arrive with the onboarding.

#include <optional>
#include <string>
#include <vector>

#include "core/Observable.h"
#include "core/Task.h"
#include "ui/Animation.h"

namespace velra {

class OnboardingSequence {
public:
    // One caption: rows of words.
    struct Caption {
        std::vector<std::vector<std::string>> rows;
        bool operator==(const Caption&) const = default;
    };

    // The display name a returning user gets when no name was stored.
    static constexpr const char* kFallbackFirstName = "Ada";

    OnboardingSequence();
    OnboardingSequence(const OnboardingSequence&) = delete;
    OnboardingSequence& operator=(const OnboardingSequence&) = delete;

    // ---- Published ----
    Observable<std::optional<std::string>> authenticatedAccountID;  // initially "velra.activeAccountID"
    Observable<std::vector<Caption>> captions;
    Observable<int> topIndex{0};
    Observable<double> captionZoneHeight{96};
    Observable<bool> showSignInButtonArea{false};
    Observable<bool> showAppleButton{false};
    Observable<bool> showGoogleButton{false};
    Observable<bool> showNameField{false};
    Observable<bool> showNameContinueButton{false};
    Observable<std::string> userName;
    Observable<bool> onboardingComplete{false};
    Observable<bool> handoffComplete{false};
    Observable<bool> showHomeContent{false};
    Observable<bool> homeAnimationReady{false};
    // The home was entered by a returning user: the root view then leaves the caption block out.
    Observable<bool> restoredHomeSession{false};
    Observable<double> homeTransitionProgress{0};
    Observable<std::optional<std::string>> profileImageURL;

    // ---- Plain ----
    bool isReturningAuthenticatedUser = false;
    bool postAuthStarted = false;
    bool finishStarted = false;
    bool onboardingStarted = false;
    bool homeStarted = false;
    const Animation enterSpring = Animation::spring(0.9, 1.0, 0);
    const Animation buttonSpring = Animation::spring(0.72, 1.0, 0);
    const std::vector<double> holdDurations{1.4, 1.5, 2.4, 1.0, 0.8};

    static std::vector<Caption> onboardingCaptions();

    // The returning user's start, once per sequence: the home at once, without the captions.
    // Pauses the window sizer's automatic content sizing.
    void restoreHome(const std::string& name);

    // The caption run of a first launch. It arrives with the onboarding views; until then the
    // task ends at once and the onboarding column stays as it is.
    Task runCaptions();

    // Where restoreHome takes the profile image of the active account from; the signed-in
    // account's records provide it. Without them there is none.
    static std::optional<std::string> activeAccountProfileImageURL();
};

}  // namespace velra
