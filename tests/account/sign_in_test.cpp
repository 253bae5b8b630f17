// The sign-in flows and the login callback, in-process on the loopback development backend with
// the desktop's browser replaced: the whole road to a signed-in sequence, one waiting flow at a
// time, and callbacks that must change nothing.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <optional>
#include <unistd.h>

#include "AccountTestSupport.h"
#include "account/AccountRecords.h"
#include "account/IncomingURL.h"
#include "account/LoginCallbackHandler.h"
#include "account/OnboardingSequence.h"
#include "account/SignIn.h"
#include "capture/PermissionPreflight.h"
#include "web/ExternalURLOpener.h"

namespace velra {
namespace {

using testing::followInBrowser;
using testing::pumpUntil;
using testing::queryValue;

struct GrantedPermissions : PermissionBackend {
    bool screenCaptureAccess() override { return true; }
    bool listenEventAccess() override { return true; }
};

struct SignIn : testing::BackendFixture {
    std::vector<std::string> opened;
    bool callbackSchemeRegistered = true;
    OnboardingSequence sequence;
    int postSignInRuns = 0;
    GrantedPermissions permissions;
    testing::CapturedStdout output;

    SignIn() {
        setPermissionBackendForTesting(&permissions);
        setExternalURLOpenerForTesting([this](const std::string& url) { opened.push_back(url); },
                                       [this](const std::string& scheme) {
                                           return scheme != "com.lomex.velra" || callbackSchemeRegistered;
                                       });
        setPostSignInRunner([this](OnboardingSequence&) -> Task {
            ++postSignInRuns;
            co_return;
        });
    }
    ~SignIn() override {
        forgetSignInsOf(sequence);
        setPostSignInRunner(nullptr);
        setExternalURLOpenerForTesting(nullptr);
        setPermissionBackendForTesting(nullptr);
    }

    // Starts a flow and waits until its page went to the browser; the page's address.
    std::string start(OAuthProvider provider, std::function<void()> onAuthenticated = {}) {
        const auto before = opened.size();
        (provider == OAuthProvider::apple ? signInWithApple(sequence, std::move(onAuthenticated))
                                          : signInWithGoogle(sequence, std::move(onAuthenticated)))
            .detach();
        // A copy that registers itself first writes its desktop entry and default handler on a
        // worker: slow on a busy machine. A flow that failed instead has printed its line.
        EXPECT_TRUE(pumpUntil([&] { return opened.size() > before || failurePrinted(); }, nullptr, 30));
        EXPECT_FALSE(failurePrinted()) << output.out.str();
        return opened.size() > before ? opened.back() : std::string();
    }
    bool failurePrinted() const { return output.out.str().find("🔴") != std::string::npos; }
    // Pumps until `count` lines were printed (a flow that registers first answers late).
    std::string linesOnceThere(std::size_t count) {
        std::string seen;
        pumpUntil(
            [&] {
                seen += output.take();
                return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), '\n')) >= count;
            },
            nullptr, 30);
        return seen;
    }

    // Delivers a callback and lets whatever it starts finish (nothing here waits on the network).
    std::string deliver(const std::string& url) {
        handleIncomingURL({url});
        testing::pumpFor(0.1);
        return output.take();
    }
    std::string untilLine(const std::string& url, const std::string& line) {
        std::string seen;
        handleIncomingURL({url});
        // A loaded machine can hold the backend's answer for seconds: a line that comes after
        // the wait would be read as the next case's.
        pumpUntil(
            [&] {
                seen += output.take();
                return seen.find(line) != std::string::npos;
            },
            nullptr, 30);
        testing::pumpFor(0.1);  // and anything printed after it
        return seen + output.take();
    }
};

TEST_F(SignIn, TheWholeRoadFromTheButtonToASignedInSequence) {
    sequence.signInFailure = "Google sign-in failed. An earlier try.";
    const std::string page = start(OAuthProvider::google);
    EXPECT_EQ(sequence.signInFailure.get(), "");  // a new sign-in takes the last one's failure away
    const auto redirect = queryValue(page, "redirect_to");
    ASSERT_TRUE(redirect);
    const auto state = queryValue(*redirect, "state");
    ASSERT_TRUE(state);
    EXPECT_EQ(redirect->rfind("com.lomex.velra://login-callback?state=", 0), 0u);
    EXPECT_GE(state->size(), 43u);
    EXPECT_TRUE(isSignInPending());

    const auto callback = followInBrowser(page);
    ASSERT_TRUE(callback);
    EXPECT_EQ(queryValue(*callback, "state"), state);
    const std::string printed = untilLine(*callback, "✅ Google sign-in succeeded");
    EXPECT_EQ(printed, "✅ Google sign-in succeeded\n");
    EXPECT_FALSE(isSignInPending());

    const auto* user = backend.providerUser("google");
    ASSERT_TRUE(user);
    const std::string id = user->id.toString();
    EXPECT_EQ(sequence.authenticatedAccountID.get(), id);
    EXPECT_EQ(sequence.userName.get(), "Robin Example");
    EXPECT_EQ(sequence.profileImageURL.get(), backend.url() + "/dev/avatar.png");  // loopback backend, loopback avatar
    EXPECT_FALSE(sequence.isReturningAuthenticatedUser);
    EXPECT_TRUE(sequence.postAuthStarted);
    EXPECT_EQ(postSignInRuns, 1);

    auto& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.stringValue(accountkeys::kActiveAccountID), id);
    EXPECT_EQ(defaults.boolValue(std::string(accountkeys::kAccountHasSignedIn) + id), true);
    auto session = client().storedSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->user.id, user->id);
    EXPECT_FALSE(defaults.hasObject(configuration.codeVerifierStorageKey()));
    // Nothing secret was printed.
    EXPECT_EQ(printed.find(*queryValue(*callback, "code")), std::string::npos);
    EXPECT_EQ(printed.find(session->accessToken), std::string::npos);

    // Signing in again: the user is applied (now returning), the steps after sign-in do not start twice.
    const std::string again = start(OAuthProvider::google);
    EXPECT_EQ(untilLine(*followInBrowser(again), "✅ Google sign-in succeeded"), "✅ Google sign-in succeeded\n");
    EXPECT_TRUE(sequence.isReturningAuthenticatedUser);
    EXPECT_EQ(postSignInRuns, 1);

    // With onAuthenticated it runs in place of the steps after sign-in.
    sequence.postAuthStarted = false;
    int authenticated = 0;
    const std::string apple = start(OAuthProvider::apple, [&] { ++authenticated; });
    EXPECT_EQ(queryValue(apple, "provider"), "apple");
    EXPECT_EQ(untilLine(*followInBrowser(apple), "✅ Apple sign-in succeeded"), "✅ Apple sign-in succeeded\n");
    EXPECT_EQ(authenticated, 1);
    EXPECT_EQ(postSignInRuns, 1);
    EXPECT_FALSE(sequence.postAuthStarted);
    EXPECT_EQ(sequence.authenticatedAccountID.get(), backend.providerUser("apple")->id.toString());
}

TEST_F(SignIn, ANewClickReplacesTheWaitingFlowWhoseCallbackNoLongerMatches) {
    const std::string google = start(OAuthProvider::google);
    const std::string apple = start(OAuthProvider::apple);
    pumpUntil([&] { return false; }, nullptr, 0.05);
    EXPECT_EQ(output.take(), "🔴 Google sign-in did not return a callback\n🔴 Google sign-in failed\n");
    // The window says nothing of the replaced flow: the new one is under way.
    EXPECT_EQ(sequence.signInFailure.get(), "");

    // The replaced flow's callback (its verifier is gone too) is refused without an exchange.
    const auto oldCallback = followInBrowser(google);
    const int exchanges = backend.counts().pkceExchange;
    EXPECT_EQ(deliver(*oldCallback), "❌ Sign-in callback does not match the sign-in in progress\n");
    EXPECT_TRUE(isSignInPending());
    EXPECT_EQ(backend.counts().pkceExchange, exchanges);

    const std::string googleAgain = start(OAuthProvider::google);
    pumpUntil([&] { return false; }, nullptr, 0.05);
    EXPECT_EQ(output.take(), "🔴 Apple sign-in failed: Another sign-in was started.\n");
    EXPECT_EQ(untilLine(*followInBrowser(googleAgain), "✅ Google sign-in succeeded"), "✅ Google sign-in succeeded\n");
}

TEST_F(SignIn, FlowsThatCannotStartPrintTheirFailureAndOpenNothing) {
    callbackSchemeRegistered = false;
    signInWithGoogle(sequence).detach();
    signInWithApple(sequence).detach();
    // Each first tries to register this copy (on a worker, so either may end first) and gives up
    // when the desktop still names no handler; Apple's start replaced Google's flow.
    const std::string printed = linesOnceThere(2);
    const std::string google = "🔴 Google sign-in failed\n",
                      apple = "🔴 Apple sign-in failed: Velra is not registered to open sign-in callbacks "
                              "(com.lomex.velra: links).\n";
    EXPECT_TRUE(printed == google + apple || printed == apple + google) << printed;
    // The window is told in words for the user, by the flow that ended last.
    const std::string told = "sign-in failed. Velra could not register to receive the sign-in from the browser.";
    EXPECT_EQ(sequence.signInFailure.get(), (printed.rfind(apple) == 0 ? "Google " : "Apple ") + told);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(UserDefaults::standard().hasObject(configuration.codeVerifierStorageKey()));

    SupabaseManager::setSharedClientForTesting(std::make_unique<SupabaseClient>(std::nullopt));
    signInWithApple(sequence).detach();
    signInWithGoogle(sequence).detach();
    pumpUntil([&] { return false; }, nullptr, 0.1);
    EXPECT_EQ(output.take(), "🔴 Apple sign-in failed: No sign-in service is configured.\n🔴 Google sign-in failed\n");
    EXPECT_EQ(sequence.signInFailure.get(), "Google sign-in failed. No sign-in service is configured.");
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(isSignInPending());
}

TEST_F(SignIn, BadCallbacksPrintTheirLineAndChangeNothing) {
    // A finished sign-in whose callback will be replayed.
    const auto finished = followInBrowser(start(OAuthProvider::google));
    ASSERT_NE(untilLine(*finished, "✅ Google sign-in succeeded").find("succeeded"), std::string::npos);

    struct Case {
        const char* name;
        bool flowPending;
        std::function<std::string(const std::string& state, const std::string& good)> url;
        std::string printed;
        bool stillPending;
        std::function<void()> before = [] {};
    };
    const std::string verifierKey = configuration.codeVerifierStorageKey();
    const std::string noCode = "❌ No auth code found in redirect URL\n";
    const std::string mismatch = "❌ Sign-in callback does not match the sign-in in progress\n";
    const Case cases[] = {
        {"wrong state", true, [](auto&, auto& good) {
             std::string url = good;
             char& first = url[url.find("state=") + 6];
             first = first == 'x' ? 'y' : 'x';
             return url;
         }, mismatch, true},
        {"missing state", true, [](auto&, auto&) { return std::string("com.lomex.velra://login-callback?code=abc"); }, mismatch, true},
        {"state given twice, the first wrong", true, [](auto& s, auto&) { return "com.lomex.velra://login-callback?state=x&state=" + s + "&code=abc"; }, mismatch, true},
        {"replayed code, a flow waiting", true, [&](auto&, auto&) { return *finished; }, mismatch, true},
        {"replayed code, no flow", false, [&](auto&, auto&) { return *finished; }, "❌ OAuth session exchange failed\n", false},
        {"no flow, no code", false, [](auto&, auto&) { return std::string("com.lomex.velra://login-callback?state=a"); }, noCode, false},
        {"verifier removed", true, [](auto&, auto& good) { return good; }, "🔴 Google sign-in failed\n", false,
         [&] { UserDefaults::standard().remove(verifierKey); }},
        {"code without value", true, [](auto& s, auto&) { return "com.lomex.velra://login-callback?state=" + s + "&code"; },
         "🔴 No 'code' query item found in callback URL\n", false},
        {"empty code", true, [](auto& s, auto&) { return "com.lomex.velra://login-callback?state=" + s + "&code="; },
         "🔴 No 'code' query item found in callback URL\n", false},
        // A query that cannot be read has no state either.
        {"code %00", true, [](auto& s, auto&) { return "com.lomex.velra://login-callback?state=" + s + "&code=%00"; },
         mismatch, true},
        {"code %01", true, [](auto& s, auto&) { return "com.lomex.velra://login-callback?state=" + s + "&code=%01"; },
         "🔴 No 'code' query item found in callback URL\n", false},
        {"code with a line break", true, [](auto& s, auto&) { return "com.lomex.velra://login-callback?state=" + s + "&code=a%0Ab"; },
         "🔴 No 'code' query item found in callback URL\n", false},
        {"only a differently cased code", true, [](auto& s, auto&) { return "com.lomex.velra://login-callback?state=" + s + "&Code=abc"; },
         "🔴 No 'code' query item found in callback URL\n", false},
        {"1 MB query", true, [](auto& s, auto& good) { return good + "&pad=" + std::string(1 << 20, 'a') + "&state=" + s; }, noCode, true},
        {"just over 8 KiB", true, [](auto&, auto& good) { return good + "&pad=" + std::string(8 * 1024 + 1 - good.size() - 5, 'a'); }, noCode, true},
        {"other host", true, [](auto& s, auto&) { return "com.lomex.velra://Login-Callback?state=" + s + "&code=abc"; }, noCode, true},
        {"no host", true, [](auto& s, auto&) { return "com.lomex.velra:login-callback?state=" + s + "&code=abc"; }, noCode, true},
        {"another scheme", true, [](auto& s, auto&) { return "https://login-callback/?state=" + s + "&code=abc"; }, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page, state, good;
        if (c.flowPending) {
            page = start(OAuthProvider::google);
            state = *queryValue(*queryValue(page, "redirect_to"), "state");
            good = *followInBrowser(page);
        }
        c.before();
        output.take();
        const std::string before = testing::defaultsFileText();
        const auto counts = backend.counts();

        // Some lines come only after a round trip to the backend: a loaded machine makes them late.
        const std::string url = c.url(state, good);
        EXPECT_EQ(c.printed.empty() ? deliver(url) : untilLine(url, c.printed), c.printed);
        EXPECT_EQ(testing::defaultsFileText(), before);
        EXPECT_EQ(backend.counts().pkceExchange, counts.pkceExchange);
        EXPECT_EQ(isSignInPending(), c.stillPending);
        if (isSignInPending()) {
            // The waiting flow still completes with its own callback.
            EXPECT_EQ(untilLine(good, "✅ Google sign-in succeeded"), "✅ Google sign-in succeeded\n");
        }
    }
}

TEST_F(SignIn, OnlyTheFirstOfSeveralURLsCountsAndTheSchemeIsCaseBlind) {
    const std::string page = start(OAuthProvider::google);
    const std::string good = *followInBrowser(page);
    EXPECT_EQ(deliver(std::string()), "");
    handleIncomingURL({});
    EXPECT_EQ(deliver("https://x.test/"), "");
    handleIncomingURL({"https://x.test/", good});
    testing::pumpFor(0.05);
    EXPECT_EQ(output.take(), "");
    EXPECT_TRUE(isSignInPending());

    std::string upper = good;
    upper.replace(0, std::string("com.lomex.velra").size(), "COM.LOMEX.VELRA");
    std::string seen;
    handleIncomingURL({upper, "com.lomex.velra://other"});
    pumpUntil([&] {
        seen += output.take();
        return !seen.empty();
    });
    EXPECT_EQ(seen, "✅ Google sign-in succeeded\n");
}

TEST_F(SignIn, AddressesOfOtherSchemesLeaveNothingBehind) {
    // Found by fuzzing: every scheme looked at was interned, and interned strings live forever.
    const std::string scheme = "made-up-scheme-" + std::to_string(::getpid());
    handleIncomingURL({scheme + "://login-callback?code=x"});
    EXPECT_EQ(g_quark_try_string(scheme.c_str()), 0u);
    EXPECT_EQ(output.take(), "");
}

TEST_F(SignIn, AForgottenSequenceHearsNothingMore) {
    const std::string page = start(OAuthProvider::google);
    const std::string good = *followInBrowser(page);
    forgetSignInsOf(sequence);
    EXPECT_FALSE(isSignInPending());
    testing::pumpFor(0.05);
    EXPECT_EQ(output.take(), "");
    EXPECT_EQ(deliver(good), "❌ OAuth session exchange failed\n");
    EXPECT_FALSE(sequence.authenticatedAccountID.get());
}

// A copy started straight from its folder has no handler for its callbacks: the first sign-in
// registers a user desktop entry naming this executable, and the page then opens in the browser.
// The desktop's answer lags the files written, as GLib's does while its file monitor's thread
// waits for a turn on a busy machine.
TEST_F(SignIn, AnUnregisteredCopyRegistersItselfBeforeTheBrowserOpens) {
    std::optional<gint64> firstSeen;
    setExternalURLOpenerForTesting([this](const std::string& url) { opened.push_back(url); },
                                   [&](const std::string& scheme) {
                                       if (scheme != "com.lomex.velra") return true;
                                       GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
                                       if (!app) return false;
                                       g_object_unref(app);
                                       if (!firstSeen) firstSeen = g_get_monotonic_time();
                                       return g_get_monotonic_time() - *firstSeen >= 300 * G_TIME_SPAN_MILLISECOND;
                                   });
    const std::filesystem::path entry = std::filesystem::path(g_get_user_data_dir()) / "applications" /
                                        "com.lomex.velra.desktop";
    std::filesystem::remove(entry);  // an earlier case's attempt in this process may have written one
    const std::string page = start(OAuthProvider::google);
    EXPECT_FALSE(page.empty());
    ASSERT_TRUE(std::filesystem::exists(entry));
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_NE(text.find("Exec=\"" + self + "\" %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/com.lomex.velra;"), std::string::npos);
    forgetSignInsOf(sequence);
}

TEST(LoginCallbackHandler, TheExecLineQuotesTheExecutableAsDesktopEntriesDo) {
    const std::string shipped =
        "[Desktop Entry]\nName=Velra\nExec=velra %u\nDBusActivatable=true\nTerminal=false\n";
    for (const auto& [path, exec] : std::vector<std::pair<std::string, std::string>>{
             {"/opt/velra/velra", "Exec=\"/opt/velra/velra\" %u"},
             {"/home/ada/My Apps/velra", "Exec=\"/home/ada/My Apps/velra\" %u"},
             {"/tmp/a\"b$c`d\\e/velra", "Exec=\"/tmp/a\\\"b\\$c\\`d\\\\e/velra\" %u"},
         }) {
        const std::string entry = loginCallbackDesktopEntry(shipped, path);
        EXPECT_NE(entry.find(exec + "\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find("Name=Velra\nExec="), std::string::npos);
        EXPECT_EQ(entry.find("Exec=velra"), std::string::npos);
        // Activated through D-Bus, the desktop would start the installed program, not this copy.
        EXPECT_EQ(entry.find("DBusActivatable"), std::string::npos) << entry;
        EXPECT_NE(entry.find("Terminal=false\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace velra
