// A desktop without a browser: the sign-in page opens in our own window, which catches the
// backend's redirect to the login callback and completes the flow through the same path as a
// callback from outside; closing the window cancels the sign-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <gtkmm/spinner.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "AccountTestSupport.h"
#include "account/OnboardingSequence.h"
#include "account/SignIn.h"
#include "capture/PermissionPreflight.h"
#include "platform/X11Window.h"
#include "support/ScreenPicture.h"
#include "web/ExternalURLOpener.h"
#include "web/WebContentTermination.h"
#include "web/WebProcessLimits.h"
#include "web/WebProcesses.h"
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

// The window's web view, under its notice.
WebKitWebView* webViewOf(Gtk::Window* window) {
    Gtk::Widget* child = window->get_child();
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(child)) child = overlay->get_child();
    return WEBKIT_WEB_VIEW(child->gobj());
}

// The notice over the page, when one shows.
std::optional<std::string> noticeOf(Gtk::Window* window) {
    auto* overlay = dynamic_cast<Gtk::Overlay*>(window->get_child());
    if (!overlay) return std::nullopt;
    for (Gtk::Widget* plate = overlay->get_first_child(); plate; plate = plate->get_next_sibling()) {
        if (!plate->get_visible() || dynamic_cast<Gtk::Box*>(plate) == nullptr) continue;
        if (auto* label = dynamic_cast<Gtk::Label*>(plate->get_first_child())) return label->get_text();
    }
    return std::nullopt;
}

// The loading sign over the page: shown and turning, or none.
bool loadingShown(Gtk::Window* window) {
    auto* overlay = dynamic_cast<Gtk::Overlay*>(window->get_child());
    if (!overlay) return false;
    for (Gtk::Widget* child = overlay->get_first_child(); child; child = child->get_next_sibling())
        if (auto* spinner = dynamic_cast<Gtk::Spinner*>(child))
            return spinner->get_visible() && spinner->get_spinning() && spinner->get_mapped();
    return false;
}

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

// The web view is an empty area until its process has started and the page has drawn (1.5 s here,
// several under load): the window says it is loading from the moment it shows until the page does.
TEST_F(SignInWindow, ShowsThatItIsLoadingUntilThePageShows) {
    signInWithGoogle(sequence).detach();
    Gtk::Window* window = nullptr;
    ASSERT_TRUE(runUntil([&] { return (window = signInWindow()) != nullptr && window->get_mapped(); }, 10));
    WebKitWebView* view = webViewOf(window);
    EXPECT_TRUE(loadingShown(window)) << "a blank window with no sign of loading";
    runUntil([] { return false; }, 0.05);  // drawn
    // Still without its page: a picture of the sign.
    if (webkit_web_view_get_estimated_load_progress(view) < 0.5) {
        EXPECT_TRUE(loadingShown(window));
        if (auto frame = x11::frameOf(*window))
            testing::savedScreenPicture(int(frame->x), int(frame->y), int(frame->width), int(frame->height), "account",
                                        "sign-in-loading");
    }
    ASSERT_TRUE(runUntil([&] { return pageShown(view, "/auth/v1/authorize"); }, testing::kPageTimeout));
    EXPECT_TRUE(runUntil([&] { return !loadingShown(window); }, 5)) << "the sign stayed over the page";
    runUntil([] { return false; }, 0.3);
    if (auto frame = x11::frameOf(*window))
        testing::savedScreenPicture(int(frame->x), int(frame->y), int(frame->width), int(frame->height), "account",
                                    "sign-in-loaded");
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

// The page's web process ended from outside (as the out-of-memory killer does): the window says so
// and loads the page once more, as every page view does; a second end leaves it with the last word.
TEST_F(SignInWindow, APageWhoseProcessEndsIsLoadedOnceMoreWithANotice) {
    WebKitWebView* view = startAndWaitForThePage();
    ASSERT_TRUE(view);
    Gtk::Window* window = signInWindow();
    EXPECT_FALSE(noticeOf(window));
    for (const bool reloads : {true, false}) {
        SCOPED_TRACE(reloads ? "first end" : "second end");
        const auto processes = testing::webProcesses();
        ASSERT_FALSE(processes.empty());
        for (pid_t pid : processes) kill(pid, SIGKILL);
        const std::string expected = WebContentTermination::notice(reloads);
        EXPECT_TRUE(runUntil([&] { return noticeOf(window) == expected; }, 10)) << noticeOf(window).value_or("none");
        runUntil([] { return false; }, 0.3);
        if (auto frame = x11::frameOf(*window))
            testing::savedScreenPicture(int(frame->x), int(frame->y), int(frame->width), int(frame->height), "account",
                                        reloads ? "sign-in-reloading" : "sign-in-ended");
        if (reloads) {
            EXPECT_TRUE(runUntil([&] { return !noticeOf(window) && pageShown(view, "/auth/v1/authorize"); },
                                 testing::kPageTimeout))
                << "the page did not come back";
            EXPECT_FALSE(testing::webProcesses().empty()) << "a new web process shows it";
        } else {
            runUntil([] { return false; }, 2);
            EXPECT_TRUE(testing::webProcesses().empty()) << "the page was loaded a third time";
            EXPECT_EQ(noticeOf(window), expected);
        }
    }
    EXPECT_TRUE(isSignInPending()) << "the user may still close the window";
}

}  // namespace
}  // namespace velra
