#pragma once
// The onboarding and signed-in user state of the main window. The root view owns one for its life
// and reads its published state; the onboarding views and the sign-in flow drive it.
//
// The first run is a set of fixed timelines on the main scheduler: the caption run up to the two
// sign-in buttons, the steps after a sign-in (a welcome, and for a new account the name step), and
// the hand-over to the home. Each runs at most once per sequence. A returning user's launch
// restores the home at once instead. Changes that the views animate are made inside a view
// animation transaction with the sequence's springs; the rest without animation.

#include <optional>
#include <string>
#include <vector>

#include "core/Observable.h"
#include "core/Task.h"
#include "ui/Animation.h"

namespace velra {

class WindowSizeManager;

// Suspends the calling task for `seconds`, taken to whole nanoseconds. A cancelled sleep ends
// early and the caller simply goes on.
SleepAwaiter sleepSeconds(double seconds);

class OnboardingSequence {
public:
    // One caption: rows of words.
    struct Caption {
        std::vector<std::vector<std::string>> rows;
        bool operator==(const Caption&) const = default;
    };
    using Rows = std::vector<std::vector<std::string>>;

    // The display name a returning user gets when no name was stored.
    static constexpr const char* kFallbackFirstName = "Ada";
    // The content height the hand-over resizes the main window to, and how long that takes.
    static constexpr double kHomeHeight = 260;
    static constexpr double kHomeResizeDuration = 1.04;

    // The sizer whose automatic content sizing the home pauses and which grows the window for it.
    explicit OnboardingSequence(WindowSizeManager* sizer = nullptr);
    ~OnboardingSequence();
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
    // Why the last sign-in failed, for the window; empty once another starts.
    Observable<std::string> signInFailure;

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

    // The caption run of a first launch: captions 0…4 in turn, then the sign-in buttons (8.03 s
    // after the start with the built-in captions).
    Task runCaptions();
    // The returning user's start, once per sequence: the home at once, without the captions.
    // Pauses the window sizer's automatic content sizing.
    void restoreHome(const std::string& name);
    // The steps after a successful sign-in: the buttons leave; a returning account is welcomed back
    // and handed over to the home, a new one is welcomed and asked for its name.
    Task runPostSignIn();
    // The name step's end, with the name as typed: a welcome with its first word, the step leaves,
    // and the home follows.
    Task submitName(std::string name);
    // The hand-over to the home, once: stores the home entry, fades the home in and grows the
    // window to 260; the home content shows when that resize ends, and no later than its duration
    // after it was asked for, whatever became of the resize.
    void enterHome();
    // Appends a caption and, a moment later, makes it the spoken one; awaited by the steps, it
    // answers false when the sequence went away meanwhile.
    CallbackAwaiter<bool> appendCaption(Rows rows);
    // Makes the caption at `index` the spoken one and fits the caption area to it.
    void showCaption(int index);

private:
    WindowSizeManager& sizer() const;
    double holdDuration(int index) const;
    void applyReturningHandOverState();
    Task runHomeTransition();
    void showHome();

    WindowSizeManager* sizer_;
    Task homeTransition_;
    StepHandle homeDeadline_;
    bool homeShown_ = false;
    Lifetime lifetime_;
};

}  // namespace velra
