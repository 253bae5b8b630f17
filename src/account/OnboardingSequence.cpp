#include "account/OnboardingSequence.h"

#include <cmath>

#include "account/AccountRecords.h"
#include "account/SignIn.h"
#include "core/Text.h"
#include "core/UserDefaults.h"
#include "ui/ViewAnimation.h"
#include "ui/WindowSizeManager.h"

namespace velra {

namespace {
// The captions the steps append (built outside the coroutines: GCC 12 cannot keep an initializer
// list alive across a co_await). The steps name each awaiter before awaiting it: GCC 12 destroys
// the temporaries of a co_await operand twice.
const OnboardingSequence::Rows kWelcomeBack{{"Welcome", "back."}};
const OnboardingSequence::Rows kAllSet{{"You're", "all", "set."}};
const OnboardingSequence::Rows kCanWeCallYouThis{{"Can", "we", "call", "you", "this?"}};

OnboardingSequence::Rows welcomeRow(const std::string& firstWord) {
    return {{"Welcome,", firstWord + "."}};
}
}  // namespace

SleepAwaiter sleepSeconds(double seconds) { return sleepFor(std::trunc(std::max(seconds, 0.0) * 1e9) / 1e9); }

OnboardingSequence::OnboardingSequence(WindowSizeManager* sizer)
    : authenticatedAccountID(UserDefaults::standard().stringValue("velra.activeAccountID")),
      captions(onboardingCaptions()),
      sizer_(sizer) {
    // A successful sign-in starts the steps after it on the sequence it signed in for.
    setPostSignInRunner([](OnboardingSequence& sequence) { return sequence.runPostSignIn(); });
}

OnboardingSequence::~OnboardingSequence() {
    // A flow still waiting for its callback must not reach a sequence that is gone.
    forgetSignInsOf(*this);
}

std::vector<OnboardingSequence::Caption> OnboardingSequence::onboardingCaptions() {
    return {
        Caption{{{"Hello", "there."}}},
        Caption{{{"Welcome", "to", "Velra."}}},
        Caption{{{"Your", "work,"}, {"made", "to", "look"}, {"like", "the", "real", "thing."}}},
        Caption{{{"Ready?"}}},
        Caption{{{"Sign", "in", "to", "continue."}}},
    };
}

WindowSizeManager& OnboardingSequence::sizer() const { return sizer_ ? *sizer_ : WindowSizeManager::shared(); }

double OnboardingSequence::holdDuration(int index) const {
    // The run only looks up built-in captions; anything else holds for no time.
    return index >= 0 && index < static_cast<int>(holdDurations.size()) ? holdDurations[index] : 0;
}

void OnboardingSequence::showCaption(int index) {
    topIndex = index;
    const auto& all = captions.get();
    const int at = index < 0 ? 0 : index;
    const std::size_t rows = at < static_cast<int>(all.size()) ? all[at].rows.size() : all.front().rows.size();
    captionZoneHeight = 40.0 * static_cast<double>(rows) + 56;
}

CallbackAwaiter<bool> OnboardingSequence::appendCaption(Rows rows) {
    return awaitCallback<bool>([this, rows = std::move(rows)](std::function<void(bool)> resume) {
        auto all = captions.get();
        all.push_back(Caption{rows});
        captions = std::move(all);
        Scheduler::main().post(0.05, [this, alive = lifetime_.token(), resume] {
            if (alive)
                withViewAnimation(enterSpring, [this] { showCaption(static_cast<int>(captions.get().size()) - 1); });
            resume(static_cast<bool>(alive));
        });
    });
}

// Every task below checks that the sequence still exists after each pause: its owner may go away
// while a step waits.

Task OnboardingSequence::runCaptions() {
    const auto alive = lifetime_.token();
    topIndex = -1;
    captionZoneHeight = 40.0 * static_cast<double>(captions.get().front().rows.size()) + 56;
    co_await sleepSeconds(0.35);
    if (!alive) co_return;
    withViewAnimation(enterSpring, [this] { topIndex = 0; });

    const int last = static_cast<int>(captions.get().size()) - 1;
    for (int i = 1; i <= last; ++i) {
        co_await sleepSeconds(holdDuration(topIndex.get()));
        if (!alive) co_return;
        withViewAnimation(enterSpring, [this, i] { showCaption(i); });
    }
    co_await sleepSeconds(holdDuration(last));
    if (!alive) co_return;
    co_await sleepSeconds(0.22);
    if (!alive) co_return;

    withViewAnimation(buttonSpring, [this] { showSignInButtonArea = true; });
    co_await sleepSeconds(0.18);
    if (!alive) co_return;
    withViewAnimation(buttonSpring, [this] { showAppleButton = true; });
    co_await sleepSeconds(0.18);
    if (!alive) co_return;
    withViewAnimation(buttonSpring, [this] { showGoogleButton = true; });
}

Task OnboardingSequence::runPostSignIn() {
    const auto alive = lifetime_.token();
    withViewAnimation(buttonSpring, [this] { showGoogleButton = false; });
    co_await sleepSeconds(0.12);
    if (!alive) co_return;
    withViewAnimation(buttonSpring, [this] { showAppleButton = false; });
    co_await sleepSeconds(0.18);
    if (!alive) co_return;
    withViewAnimation(buttonSpring, [this] { showSignInButtonArea = false; });
    co_await sleepSeconds(0.32);
    if (!alive) co_return;

    if (isReturningAuthenticatedUser) {
        auto welcome = appendCaption(kWelcomeBack);
        const bool welcomed = co_await welcome;
        if (!welcomed) co_return;
        co_await sleepSeconds(1.0);
        if (!alive) co_return;
        if (homeStarted) co_return;
        sizer().automaticSizingPaused = true;
        withoutViewAnimation([this] { applyReturningHandOverState(); });
        enterHome();
        co_return;
    }

    auto allSet = appendCaption(kAllSet);
    const bool welcomed = co_await allSet;
    if (!welcomed) co_return;
    co_await sleepSeconds(1.4);
    if (!alive) co_return;
    auto question = appendCaption(kCanWeCallYouThis);
    const bool asked = co_await question;
    if (!asked) co_return;
    co_await sleepSeconds(1.2);
    if (!alive) co_return;
    withViewAnimation(buttonSpring, [this] { showNameField = true; });
    co_await sleepSeconds(0.18);
    if (!alive) co_return;
    withViewAnimation(buttonSpring, [this] { showNameContinueButton = true; });
}

void OnboardingSequence::applyReturningHandOverState() {
    restoredHomeSession = true;
    showNameField = false;
    showNameContinueButton = false;
    handoffComplete = true;
    onboardingComplete = true;
}

Task OnboardingSequence::submitName(std::string name) {
    const auto alive = lifetime_.token();
    co_await sleepSeconds(0.35);
    if (!alive) co_return;
    const std::string trimmed = text::trimmed(name);
    const auto words = text::split(trimmed, ' ', true);
    const std::string first = words.empty() ? trimmed : words.front();
    auto welcome = appendCaption(welcomeRow(first));
    const bool welcomed = co_await welcome;
    if (!welcomed) co_return;
    co_await sleepSeconds(1.2);
    if (!alive) co_return;

    sizer().automaticSizingPaused = true;
    withViewAnimation(buttonSpring, [this] { showNameContinueButton = false; });
    co_await sleepSeconds(0.12);
    if (!alive) co_return;
    withViewAnimation(buttonSpring, [this] { showNameField = false; });
    co_await sleepSeconds(0.4);
    if (!alive) co_return;
    withoutViewAnimation([this] {
        handoffComplete = true;
        onboardingComplete = true;
    });
    co_await sleepSeconds(0.05);
    if (!alive) co_return;
    enterHome();
}

void OnboardingSequence::enterHome() {
    if (homeStarted) return;
    homeStarted = true;
    persistHomeEntry(userName.get());
    homeTransitionProgress = 0;
    // Kept by the sequence, so the transition ends with it.
    homeTransition_ = runHomeTransition();
}

Task OnboardingSequence::runHomeTransition() {
    const auto alive = lifetime_.token();
    co_await sleepSeconds(1.0 / 60);
    if (!alive) co_return;
    withViewAnimation(Animation::easeInOut(0.46), [this] { homeTransitionProgress = 1; });
    co_await sleepSeconds(0.46);
    if (!alive) co_return;
    sizer().resizeToHeight(kHomeHeight, kHomeResizeDuration, true, [this, alive] {
        if (alive) showHome();
    });
    // The sizer drops the completion of a resize that another one interrupts, and runs none
    // without a window: the home must not wait on it. The deadline leaves the resize a few
    // frames to finish first.
    homeDeadline_ = Scheduler::main().schedule(kHomeResizeDuration + 0.25, [this] { showHome(); });
}

void OnboardingSequence::showHome() {
    if (homeShown_) return;
    homeShown_ = true;
    homeDeadline_.cancel();
    withoutViewAnimation([this] {
        showHomeContent = true;
        homeAnimationReady = true;
    });
}

void OnboardingSequence::restoreHome(const std::string& name) {
    if (onboardingStarted) return;
    onboardingStarted = true;
    sizer().automaticSizingPaused = true;

    withoutViewAnimation([&] {
        // A name of spaces is a name; only an empty one falls back.
        userName = name.empty() ? std::string(kFallbackFirstName) : name;
        profileImageURL = activeAccountProfileImageURL();
        onboardingComplete = true;
        handoffComplete = true;
        showHomeContent = true;
        homeTransitionProgress = 1.0;
        restoredHomeSession = true;
        homeAnimationReady = true;
    });
}

}  // namespace velra
