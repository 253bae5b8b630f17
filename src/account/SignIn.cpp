/*
 * Runs a provider sign-in as one coroutine: it makes the page's address, opens the page, suspends
 * until an outcome arrives, then exchanges the callback's code for a session and applies the user
 * to the sequence. A waiting flow sits in pendingFlow(); the code that ends the wait empties that
 * slot first and then resumes the flow through finishWaiting. runningFlows() also reaches flows
 * that are registering or exchanging, so forgetSignInsOf can mark those too. This shared state has
 * no lock, so its users must stay on one thread.
 */
#include "account/SignIn.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

#include "account/AccountRecords.h"
#include "account/IncomingURL.h"
#include "account/LoginCallbackHandler.h"
#include "account/OnboardingSequence.h"
#include "account/Pkce.h"
#include "account/SignInWebWindow.h"
#include "core/Url.h"
#include "web/ExternalURLOpener.h"

namespace velra {

namespace {

void printLine(const std::string& line) { std::cout << line << std::endl; }

// runSignIn compares a cancelled flow's error with this text to keep a replacement silent, so it
// must be passed on unchanged.
constexpr const char* kReplacedReason = "Another sign-in was started.";

// How the wait for a callback ended.
struct CallbackOutcome {
    enum class Kind { callback, cancelled, forgotten } kind = Kind::cancelled;
    std::string url;    // callback
    std::string error;  // cancelled
};

// Shared by the coroutine and the pending slot. Once `forgotten` is set the sequence may be gone,
// so the flag is checked before the sequence is used.
struct Flow {
    OAuthProvider provider = OAuthProvider::google;
    std::string state;
    const OnboardingSequence* sequence = nullptr;
    bool forgotten = false;
    std::function<void(CallbackOutcome)> resume;  // while it waits
    std::unique_ptr<SignInWebWindow> window;      // when the page is in our own window

    void finishWaiting(CallbackOutcome outcome) {
        // Moved out and cleared before the call, so one wait resumes at most once and a second
        // ending does nothing.
        auto r = std::move(resume);
        resume = nullptr;
        if (r) r(std::move(outcome));
    }
};

// Null while nothing waits. A flow enters just before its page opens.
std::shared_ptr<Flow>& pendingFlow() {
    static std::shared_ptr<Flow> flow;
    return flow;
}

// Weak, so the list keeps no flow alive; expired entries are swept when the next sign-in starts.
std::vector<std::weak_ptr<Flow>>& runningFlows() {
    static std::vector<std::weak_ptr<Flow>> flows;
    return flows;
}

PostSignInRunner& postSignInRunner() {
    static PostSignInRunner runner;
    return runner;
}

// Ends the waiting flow, if any, as the platform's session ended a sheet that was replaced.
void cancelPendingFlow(const std::string& reason) {
    auto flow = std::move(pendingFlow());
    // Emptied before the flow resumes, so code run by the resumption finds nothing pending.
    pendingFlow() = nullptr;
    if (flow) flow->finishWaiting({CallbackOutcome::Kind::cancelled, {}, reason});
}

// The printed lines of a flow; a failure is also told in the window that started it, in words
// for the user (`shown`; none for a flow that another replaced), unless the flow was forgotten.
struct Lines {
    OAuthProvider provider;
    Flow& flow;
    OnboardingSequence& sequence;
    // `description` is printed for Apple only; Google's line is fixed. `shown` is what the user
    // reads.
    void failed(const std::string& description, const std::string& shown) const {
        if (provider == OAuthProvider::apple) printLine("🔴 Apple sign-in failed: " + description);
        else printLine("🔴 Google sign-in failed");
        tell(shown);
    }
    void noCode() const {
        printLine(provider == OAuthProvider::apple ? "🔴 No 'code' query item found in Apple callback URL"
                                                   : "🔴 No 'code' query item found in callback URL");
        tell("The sign-in page did not finish the sign-in.");
    }
    void tell(const std::string& shown) const {
        // This test must come before the assignment, because a forgotten flow's sequence may no
        // longer exist.
        if (shown.empty() || flow.forgotten) return;
        sequence.signInFailure = std::string(provider == OAuthProvider::apple ? "Apple" : "Google") +
                                 " sign-in failed. " + shown;
    }
    void succeeded() const {
        printLine(provider == OAuthProvider::apple ? "✅ Apple sign-in succeeded" : "✅ Google sign-in succeeded");
    }
};

std::string schemeOf(const std::string& address) {
    auto url = Url::parse(address);
    return url ? url->scheme() : std::string();
}

Task runSignIn(OAuthProvider provider, OnboardingSequence& sequence, std::function<void()> onAuthenticated) {
    // One sign-in waits at a time: its verifier is about to be replaced by this one's.
    cancelPendingFlow(kReplacedReason);
    // Clearing the old failure also makes SignInFailureToast take its row away.
    sequence.signInFailure = std::string();

    auto flow = std::make_shared<Flow>();
    const Lines lines{provider, *flow, sequence};
    flow->provider = provider;
    flow->sequence = &sequence;
    // Ties a callback to this flow: deliverLoginCallback compares it with the state in the address
    // that comes back.
    flow->state = pkce::randomToken(32);
    auto& running = runningFlows();
    running.erase(std::remove_if(running.begin(), running.end(), [](const auto& w) { return w.expired(); }),
                  running.end());
    // Listed before the first co_await, so the sequence's owner can forget the flow at any
    // suspension.
    running.push_back(flow);

    SupabaseClient& client = SupabaseManager::shared().client();
    const auto& backend = client.configuration();
    if (!backend) {
        lines.failed(kNoSignInServiceMessage, kNoSignInServiceMessage);
        co_return;
    }
    // The browser needs the desktop to hand the callback back to us; our own window catches it.
    const bool inBrowser = hasDefaultApplicationForScheme(schemeOf(backend->url));
    if (inBrowser && !hasDefaultApplicationForScheme(kLoginCallbackScheme)) {
        // A copy started straight from its folder: it registers itself for the callbacks first.
        auto registering = awaitCallback<bool>(
            [](std::function<void(bool)> resume) { registerLoginCallbackHandler(std::move(resume)); });
        const bool registered = co_await registering;
        // Its owner may have gone while the desktop took the registration.
        if (flow->forgotten) co_return;
        if (!registered) {
            lines.failed("Velra is not registered to open sign-in callbacks (com.lomex.velra: links).",
                         "Velra could not register to receive the sign-in from the browser.");
            co_return;
        }
    }
    // The state travels as a query item of the redirect address, so the provider's return carries
    // it back.
    auto address = client.signInAddress(provider, std::string(kLoginRedirectAddress) + "?state=" + flow->state);
    if (!address) {
        lines.failed(address.error(), "The sign-in page could not be made.");
        co_return;
    }

    // Awaiters are named: GCC 12 destroys temporaries of a co_await operand twice.
    auto waitForCallback = awaitCallback<CallbackOutcome>(
        [flow, inBrowser, page = address.value()](std::function<void(CallbackOutcome)> resume) {
            // The resume function and the slot are set before the page opens, so an ending that
            // comes during the opening already finds a flow to resume.
            flow->resume = std::move(resume);
            pendingFlow() = flow;
            bool shown = true;
            if (inBrowser) {
                shown = openURLExternally(page);
            } else {
                // The flow owns the window, so a strong capture here would be a cycle that keeps
                // both alive.
                std::weak_ptr<Flow> weak = flow;
                flow->window = std::make_unique<SignInWebWindow>(page, [weak] {
                    auto f = weak.lock();
                    // A flow that has already ended, or is not the pending one, ignores the
                    // closing.
                    if (!f || pendingFlow() != f) return;
                    pendingFlow() = nullptr;
                    f->finishWaiting({CallbackOutcome::Kind::cancelled, {}, "The sign-in window was closed."});
                });
            }
            // The slot is checked again because the flow may have ended while the opening was
            // tried.
            if (!shown && pendingFlow() == flow) {
                pendingFlow() = nullptr;
                flow->finishWaiting({CallbackOutcome::Kind::cancelled, {}, "No browser could open the sign-in page."});
            }
        });
    CallbackOutcome outcome = co_await waitForCallback;
    // The window goes whatever the outcome, before the code exchange begins.
    flow->window.reset();
    if (outcome.kind == CallbackOutcome::Kind::forgotten || flow->forgotten) co_return;
    if (outcome.kind == CallbackOutcome::Kind::cancelled) {
        if (provider == OAuthProvider::google) printLine("🔴 Google sign-in did not return a callback");
        // A replaced flow says nothing in the window: the new one is under way.
        lines.failed(outcome.error, outcome.error == kReplacedReason ? std::string() : outcome.error);
        co_return;
    }

    auto code = loginCallbackCode(outcome.url);
    if (!code) {
        lines.noCode();
        co_return;
    }
    auto exchange = client.exchangeCodeForSession(*code);
    // The flow is no longer pending here, so only its entry in runningFlows() lets the owner
    // forget it during the exchange.
    auto session = co_await exchange;
    if (!session) {
        lines.failed(session.error(), "The sign-in service could not complete it.");
        co_return;
    }
    lines.succeeded();
    // A forgotten flow still prints its success but stops before the sequence is touched.
    if (flow->forgotten) co_return;

    applyAuthenticatedUser(sequence, session.value().user);
    // A caller with its own continuation takes over: postAuthStarted stays as it is and the runner
    // does not start.
    if (onAuthenticated) {
        onAuthenticated();
        co_return;
    }
    if (sequence.postAuthStarted) co_return;
    // Set before the runner starts, so another sign-in finishing on this sequence does not start
    // the steps twice.
    sequence.postAuthStarted = true;
    if (auto& runner = postSignInRunner()) runner(sequence).detach();
}

}  // namespace

Task signInWithApple(OnboardingSequence& sequence, std::function<void()> onAuthenticated) {
    return runSignIn(OAuthProvider::apple, sequence, std::move(onAuthenticated));
}

Task signInWithGoogle(OnboardingSequence& sequence, std::function<void()> onAuthenticated) {
    return runSignIn(OAuthProvider::google, sequence, std::move(onAuthenticated));
}

// An empty runner is allowed, as runSignIn tests it before calling.
void setPostSignInRunner(PostSignInRunner runner) { postSignInRunner() = std::move(runner); }

bool isSignInPending() { return pendingFlow() != nullptr; }

void forgetSignInsOf(const OnboardingSequence& sequence) {
    for (const auto& weak : runningFlows()) {
        auto flow = weak.lock();
        if (!flow || flow->sequence != &sequence) continue;
        // Set before any resumption. For a flow that is registering or exchanging, this flag is
        // the only signal it gets.
        flow->forgotten = true;
        if (pendingFlow() == flow) {
            pendingFlow() = nullptr;
            // On this outcome the flow drops its window and returns, so it adds nothing to the
            // list being walked.
            flow->finishWaiting({CallbackOutcome::Kind::forgotten, {}, {}});
        }
    }
}

LoginCallbackMatch deliverLoginCallback(const std::string& url) {
    // A copy, so the flow outlives the emptying of the slot below.
    auto flow = pendingFlow();
    if (!flow) return LoginCallbackMatch::noFlowPending;
    std::optional<std::string> state;
    if (auto parsed = Url::parse(url)) {
        if (auto items = parsed->queryItems()) {
            // The first "state" item counts; later ones are not read.
            auto item = std::find_if(items->begin(), items->end(), [](const QueryItem& i) { return i.name == "state"; });
            if (item != items->end()) state = item->value;
        }
    }
    // An address that does not parse or has no state is a mismatch too, and the slot stays filled
    // so the flow waits on.
    if (!state || !pkce::constantTimeEquals(*state, flow->state)) return LoginCallbackMatch::mismatch;
    pendingFlow() = nullptr;
    flow->finishWaiting({CallbackOutcome::Kind::callback, url, {}});
    return LoginCallbackMatch::matches;
}

}  // namespace velra
