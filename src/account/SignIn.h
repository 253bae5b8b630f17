#pragma once
// The sign-in flows behind the two sign-up buttons. A flow asks the backend for the provider's
// sign-in page, opens it in the desktop's browser (or, where the desktop has no browser, in a
// window of our own), and waits for the "com.lomex.velra://login-callback" address to come back
// through handleIncomingURL. Each flow puts a random "state" into its redirect address and only a
// callback carrying that state completes it. One flow waits at a time: a new click replaces the
// waiting one, which ends as a cancelled sign-in. Outcomes are printed lines; a failure is
// also set as the sequence's signInFailure, which the onboarding shows as a toast.

#include <functional>
#include <optional>
#include <string>

#include "account/SupabaseManager.h"
#include "core/Task.h"

namespace velra {

class OnboardingSequence;

// Constants of the redirect.
inline constexpr const char* kLoginRedirectAddress = "com.lomex.velra://login-callback";
inline constexpr const char* kLoginCallbackScheme = "com.lomex.velra";
inline constexpr const char* kLoginCallbackHost = "login-callback";
// Longest callback address read; longer ones are refused like one without a code.
inline constexpr std::size_t kMaxLoginCallbackLength = 8 * 1024;

// The flows of "Sign in with Apple" / "Sign in with Google". On success: the session is stored,
// the user applied to `sequence` (applyAuthenticatedUser), then `onAuthenticated` runs when given;
// otherwise, unless `sequence.postAuthStarted`, that flag is set and the post-sign-in runner
// starts. `sequence` must outlive the flow or be forgotten first (forgetSignInsOf). The buttons
// start these and drop the handle: `signInWithGoogle(sequence).detach();`
Task signInWithApple(OnboardingSequence& sequence, std::function<void()> onAuthenticated = {});
Task signInWithGoogle(OnboardingSequence& sequence, std::function<void()> onAuthenticated = {});

// The sequence's steps after a sign-in (OnboardingSequence::runPostSignIn). The onboarding
// sequence installs it once; without one nothing further starts.
using PostSignInRunner = std::function<Task(OnboardingSequence&)>;
void setPostSignInRunner(PostSignInRunner runner);

// Whether a flow is waiting for its callback.
bool isSignInPending();
// Flows of `sequence` end without touching it again (a waiting one silently); for its owner's
// teardown.
void forgetSignInsOf(const OnboardingSequence& sequence);

// What handleIncomingURL does with a login callback, by its "state":
enum class LoginCallbackMatch {
    noFlowPending,  // nothing waits: the callback is refused
    matches,        // handed to the waiting flow
    mismatch,       // a flow waits, but not for this callback: it keeps waiting
};
// Hands `url` (a login callback already checked for scheme and host) to the waiting flow when its
// "state" equals the flow's (compared in constant time).
LoginCallbackMatch deliverLoginCallback(const std::string& url);

// The sign-in page opens through openURLExternally (web/ExternalURLOpener.h, whose test seam
// stands in for the desktop) when the desktop has a browser for https; a desktop without one gets
// the in-app sign-in window, which catches the redirect itself.

}  // namespace velra
