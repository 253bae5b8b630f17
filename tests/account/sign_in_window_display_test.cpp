// A desktop without a browser: the sign-in page opens in our own window, which catches the
// backend's redirect to the login callback and completes the flow through the same path as a
// callback from outside; closing the window cancels the sign-in.
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "AccountTestSupport.h"
#include "account/OnboardingSequence.h"
#include "account/SignIn.h"
#include "capture/PermissionPreflight.h"
#include "web/ExternalURLOpener.h"
#include "web/WebProcessLimits.h"
#include "web/WebTestSupport.h"

namespace velra {
namespace {

using testing::runUntil;

struct Granted : PermissionBackend {
    bool screenCaptureAccess() override { return true; }
    bool listenEventAccess() override { return true; }
};

Gtk::Window* signInWindow() {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_title() == "Sign in" && window->get_visible()) return window;
    return nullptr;
}

WebKitWebView* webViewOf(Gtk::Window* window) { return WEBKIT_WEB_VIEW(window->get_child()->gobj()); }

bool pageShown(WebKitWebView* view, const std::string& path) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && std::string(uri).find(path) != std::string::npos && !webkit_web_view_is_loading(view);
}

void saveSnapshot(WebKitWebView* view, const std::string& name) {
    struct Result {
        bool done = false;
        GdkTexture* texture = nullptr;
    } result;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* r, gpointer data) {
            auto* out = static_cast<Result*>(data);
            out->texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), r, nullptr);
            out->done = true;
        },
        &result);
    runUntil([&] { return result.done; }, 20);
    ASSERT_TRUE(result.texture);
    gdk_texture_save_to_png(result.texture, (testing::artifactsDir() / name).c_str());
    g_object_unref(result.texture);
}

struct SignInWindow : testing::BackendFixture {
    Granted permissions;
    OnboardingSequence sequence;
    std::vector<std::string> opened;
    testing::CapturedStdout output;

    SignInWindow() {
        testing::ensureGtk();
        setPermissionBackendForTesting(&permissions);
        // A desktop with no browser and no handler for our scheme.
        setExternalURLOpenerForTesting([this](const std::string& url) { opened.push_back(url); },
                                       [](const std::string&) { return false; });
    }
    ~SignInWindow() override {
        forgetSignInsOf(sequence);
        setExternalURLOpenerForTesting(nullptr);
        setPermissionBackendForTesting(nullptr);
    }

    WebKitWebView* startAndWaitForThePage() {
        signInWithGoogle(sequence).detach();
        Gtk::Window* window = nullptr;
        EXPECT_TRUE(runUntil([&] { return (window = signInWindow()) != nullptr; }, 10));
        if (!window) return nullptr;
        WebKitWebView* view = webViewOf(window);
        EXPECT_TRUE(runUntil([&] { return pageShown(view, "/auth/v1/authorize"); }, testing::kPageTimeout));
        return view;
    }
};

TEST_F(SignInWindow, CatchesTheRedirectAndCompletesTheSignIn) {
    WebKitWebView* view = startAndWaitForThePage();
    ASSERT_TRUE(view);
    EXPECT_TRUE(opened.empty());  // nothing went to the desktop
    // Its web process is held to the memory limit as every other page's is.
    EXPECT_EQ(webkit_web_view_get_context(view), velraWebContext());
    saveSnapshot(view, "account-sign-in-window.png");

    webkit_web_view_evaluate_javascript(view, "document.getElementById('continue').click()", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    std::string printed;
    ASSERT_TRUE(runUntil(
        [&] {
            printed += output.take();
            return !printed.empty();
        },
        testing::kPageTimeout));
    runUntil([] { return false; }, 0.1);
    EXPECT_EQ(printed + output.take(), "✅ Google sign-in succeeded\n");
    EXPECT_FALSE(isSignInPending());
    EXPECT_EQ(sequence.authenticatedAccountID.get(), backend.providerUser("google")->id.toString());
    EXPECT_FALSE(signInWindow());
    EXPECT_EQ(backend.counts().pkceExchange, 1);
}

TEST_F(SignInWindow, ClosingTheWindowCancelsTheSignIn) {
    WebKitWebView* view = startAndWaitForThePage();
    ASSERT_TRUE(view);
    signInWindow()->close();
    ASSERT_TRUE(runUntil([&] { return !isSignInPending(); }, 10));
    runUntil([] { return false; }, 0.1);
    EXPECT_EQ(output.take(), "🔴 Google sign-in did not return a callback\n🔴 Google sign-in failed\n");
    EXPECT_FALSE(signInWindow());
    EXPECT_EQ(backend.counts().continueLink, 0);
}

}  // namespace
}  // namespace velra
