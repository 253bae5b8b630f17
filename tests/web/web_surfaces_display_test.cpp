// The website surface and the redirect guard in real web views and libsoup, against loopback pages.
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WebTestSupport.h"
#include "WebViewProbe.h"
#include "core/UserDefaults.h"
#include "presentation/ImagePresentationSurface.h"
#include "presentation/WebsitePresentationSurface.h"
#include "presentation/WebsiteVisitRecord.h"
#include "web/AdultSiteGuard.h"
#include "web/AdultSiteRedirectGuard.h"
#include "web/ExternalURLOpener.h"
#include "web/WebNetworkSessions.h"
#include "web/WebRequestDefaults.h"

namespace velra {
namespace {

using testing::ListedLoopbackServer;
using testing::LoopbackServer;
using testing::evaluateIn;
using testing::runUntil;
using testing::spin;
using testing::TestWindow;

// Records what would have been handed to the desktop.
struct DesktopSpy {
    // Kept in the order of the calls. The tests compare the whole list, so an extra, missing or
    // swapped address fails them.
    std::vector<std::string> opened;
    DesktopSpy() {
        // The callback holds `this` and is set for the whole process, so a spy has to outlive
        // every page that could reach the opener, and two spies cannot be used at once. The tests
        // declare it before the surface, which is therefore destroyed first.
        setExternalURLOpenerForTesting([this](const std::string& url) { opened.push_back(url); });
    }
    ~DesktopSpy() { setExternalURLOpenerForTesting(nullptr); }
};

// Waits until the view shows `url` and has stopped loading.
bool waitForPage(VelraNoSafeAreaWebView& view, const std::string& url) {
    // Both halves are needed: before a load begins the view is idle but shows another address, and
    // during it the address may match while the page is still coming in. The addresses are
    // compared as whole strings, so a refused or redirected load ends in the timeout and gives
    // false.
    return runUntil([&] { return view.url() == url && !view.isLoading(); }, testing::kPageTimeout);
}

class WebsiteSurfaceDisplay : public ::testing::Test {
protected:
    // GTK has to be set up before the first widget is built. The plain TEST cases further down do
    // not use this fixture and make the same call themselves.
    void SetUp() override { testing::ensureGtk(); }
};

TEST_F(WebsiteSurfaceDisplay, ReportsReadyOnceOnALoopbackPageAndRecordsTheVisit) {
    LoopbackServer server;
    // The picture is inline data, so showing the page takes no second request.
    server.page("/", "<!doctype html><title>Shop</title><h1>Hello</h1>"
                     "<img src='data:image/gif;base64,R0lGODlhAQABAAAAACw=' width=20 height=20>");
    // Declared before the surface, here and in the tests below: locals are destroyed in reverse
    // order, so the counter the callback refers to outlives the surface.
    int ready = 0;
    WebsitePresentationSurface surface(server.url("/"));
    surface.onReady = [&] { ++ready; };  // set after construction, as the home view does
    TestWindow window(surface.widget(), 1000, 700);

    // On a busy machine the 8 s fallback may come first; either way it reports once.
    ASSERT_TRUE(waitForPage(surface.primaryWebView(), server.url("/")));
    // Only waits for the first report. That there is exactly one is checked at the end, when a
    // second has had time to arrive.
    ASSERT_TRUE(runUntil([&] { return ready > 0; }, testing::kPageTimeout));
    EXPECT_TRUE(surface.coordinator().readiness.didReportReady);
    // Checked at both ends: the header the server received, and the setting on the view.
    EXPECT_EQ(server.lastUserAgent(), kVelraUserAgent);
    EXPECT_EQ(surface.primaryWebView().customUserAgent(), kVelraUserAgent);

    // Visits are kept under the bare host, without scheme or path.
    const auto visits = UserDefaults::standard().object(kWebsiteDataLastVisitsKey);
    ASSERT_TRUE(visits);
    EXPECT_TRUE(visits->contains("127.0.0.1"));

    // The same address neither reloads nor reports again.
    surface.update(server.url("/"));
    // Something that must not happen gives nothing to wait for, so the main loop runs for a fixed
    // time and the counts are compared afterwards. The other spins that come before a check of
    // "nothing happened" work the same way.
    spin(1.0);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(server.hits("/"), 1);
}

TEST_F(WebsiteSurfaceDisplay, RefusesARedirectToAListedHost) {
    ListedLoopbackServer adult;
    LoopbackServer server;
    adult.page("/target", "<p>should never load</p>");
    server.redirect("/go", adult.url("/target"));
    // The script waits for the load event, so the page is up before it tries to leave. That is
    // what lets the test wait for /later first and then check that the view is still on it.
    server.page("/later", "<script>addEventListener('load', () => { location.href = '" + adult.url("/target") +
                              "'; });</script><p>page</p>");

    int ready = 0;
    WebsitePresentationSurface surface(server.url("/go"), [&] { ++ready; });
    TestWindow window(surface.widget(), 800, 600);
    // The refused redirect fails the navigation, which reports the surface ready.
    ASSERT_TRUE(runUntil([&] { return server.hits("/go") == 1 && ready > 0; }, testing::kPageTimeout));
    spin(1.0);
    // Counts requests for any path, so even a stray one to the listed host would show.
    EXPECT_EQ(adult.totalHits(), 0);

    // A script navigation of the page is refused too.
    surface.update(server.url("/later"));
    ASSERT_TRUE(waitForPage(surface.primaryWebView(), server.url("/later")));
    // A new address starts a new round of readiness: /go brought the count to 1 and /later brings
    // it to 2. Updating to the address already shown adds nothing, as the test above checks.
    ASSERT_TRUE(runUntil([&] { return ready > 1; }, testing::kPageTimeout));
    spin(2.0);
    EXPECT_EQ(adult.totalHits(), 0);
    EXPECT_EQ(surface.primaryWebView().url(), server.url("/later"));
}

// The same links are clicked twice. First the page's own script does it, with no user gesture, and
// nothing may come of it; then our scripts do, which carry a gesture, and only mail and phone
// links may go out.
TEST_F(WebsiteSurfaceDisplay, PagesCannotOpenFilesOrOurSchemeAndNothingLeavesWithoutAClick) {
    DesktopSpy desktop;
    LoopbackServer server;
    // The page changes its title as the last step of its script. Seeing "clicked" therefore means
    // that all five clicks, the change of location and window.open have run, and that an empty
    // list is a real result rather than an early look.
    server.page("/links",
                "<!doctype html><body style='margin:0'>"
                "<a id=mail href='mailto:team@example.com' style='display:block;height:100px'>mail</a>"
                "<a id=tel href='tel:+15551234567'>phone</a>"
                "<a id=file href='file:///etc/passwd'>file</a>"
                "<a id=velra href='com.lomex.velra://login-callback?code=stolen'>velra</a>"
                "<a id=app href='slack://open'>app</a>"
                "<script>addEventListener('load', () => setTimeout(() => {"
                "  for (const id of ['mail', 'tel', 'file', 'velra', 'app']) document.getElementById(id).click();"
                "  location.href = 'com.lomex.velra://login-callback?code=scripted';"
                "  window.open('mailto:popup@example.com');"
                "  document.title = 'clicked';"
                "}, 50));</script></body>");
    int ready = 0;
    WebsitePresentationSurface surface(server.url("/links"), [&] { ++ready; });
    TestWindow window(surface.widget(), 800, 600);
    auto& view = surface.primaryWebView();
    ASSERT_TRUE(waitForPage(view, server.url("/links")));
    ASSERT_TRUE(runUntil([&] {
        // The evaluation may give no result, so it is tested before its string is read; the wait
        // then simply tries again.
        auto title = evaluateIn(view, "document.title");
        return title && title->string == "clicked";
    }, 30));
    spin(1.0);
    EXPECT_TRUE(desktop.opened.empty());
    EXPECT_EQ(view.url(), server.url("/links"));
    EXPECT_EQ(surface.coordinator().popupCount(), 0u);

    // A click of the user's own (scripts run by us count as the user's gesture) does go out,
    // for mail and phone links only; the page stays.
    for (const char* id : {"mail", "tel", "file", "velra", "app"})
        evaluateIn(view, std::string("document.getElementById('") + id + "').click(); true");
    // The second address uses our own scheme and must be dropped even with a gesture, so this line
    // adds one entry to the list, not two.
    evaluateIn(view, "window.open('mailto:popup@example.com'); window.open('com.lomex.velra://x'); true");
    spin(1.0);
    // Five clicks and two window.open calls leave three entries: the mail link, the phone link and
    // the popup's mail address, in the order they were made. The file link, our scheme and the app
    // link are missing.
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{"mailto:team@example.com", "tel:+15551234567",
                                                        "mailto:popup@example.com"}));
    EXPECT_EQ(view.url(), server.url("/links"));
    EXPECT_EQ(surface.coordinator().popupCount(), 0u);  // no blank window is left over the page
}

TEST_F(WebsiteSurfaceDisplay, APageCannotBorrowTheGestureOfOurOwnProbes) {
    DesktopSpy desktop;
    LoopbackServer server;
    // The page replaces DOM functions that a probe script might call, hoping to run inside it.
    const std::string hijack =
        "<a id=mail href='mailto:hijack@example.com'>mail</a><script>"
        "const grab = () => document.getElementById('mail').click();"
        "for (const proto of [Document.prototype, Element.prototype]) {"
        "  const orig = proto.querySelectorAll; proto.querySelectorAll = function(s) { grab(); return orig.call(this, s); };"
        "}"
        "const origStyle = window.getComputedStyle; window.getComputedStyle = function(e) { grab(); return origStyle(e); };"
        "</script>";
    // The replaced functions call grab(), which clicks the mail link. They exist only in the
    // page's script world; a script run in a separate world gets the DOM's original functions and
    // never enters grab().
    server.page("/hijack", hijack);
    int ready = 0;
    WebsitePresentationSurface surface(server.url("/hijack"), [&] { ++ready; });
    TestWindow window(surface.widget(), 800, 600);
    ASSERT_TRUE(waitForPage(surface.primaryWebView(), server.url("/hijack")));
    ASSERT_TRUE(runUntil([&] { return ready > 0; }, testing::kPageTimeout));
    spin(0.5);
    EXPECT_TRUE(desktop.opened.empty());
    // The page's own script world would have been fooled:
    bool done = false;
    // The counter-check: the same kind of query, run on purpose in the page's world, does go
    // through the replaced function. Without it, the empty list above could just mean that the
    // trap never worked.
    surface.primaryWebView().evaluateJavaScript(
        "document.querySelectorAll('a').length", [&](auto) { done = true; },
        VelraNoSafeAreaWebView::ScriptWorld::page);
    // The result is not checked here: if the script never ran, the list below would be empty and
    // the comparison would fail.
    runUntil([&] { return done; }, 10);
    spin(0.5);
    // One querySelectorAll call runs grab() once, hence exactly one entry.
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"mailto:hijack@example.com"});
}

TEST_F(WebsiteSurfaceDisplay, WindowsThePageOpensCoverItAndCanBeClosed) {
    LoopbackServer server;
    server.page("/opener", "<script>addEventListener('load', () => window.open('/popup'));</script><p>page</p>");
    server.page("/popup", "<p>popup</p>");
    int ready = 0;
    WebsitePresentationSurface surface(server.url("/opener"), [&] { ++ready; });
    TestWindow window(surface.widget(), 800, 600);
    auto& coordinator = surface.coordinator();
    // The popup is counted when its view is made, and the hit comes when its request reaches the
    // server; the test needs both before it looks at the popup.
    ASSERT_TRUE(runUntil([&] { return coordinator.popupCount() == 1 && server.hits("/popup") == 1; },
                         testing::kPageTimeout));
    // Use this pointer only while the popup is open. The test stops using it once the page has
    // closed its window.
    VelraNoSafeAreaWebView* popup = coordinator.popupWebView(0);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->customUserAgent(), kVelraUserAgent);
    ASSERT_TRUE(waitForPage(*popup, server.url("/popup")));

    // The popup's page closes its window: the page beneath shows again.
    evaluateIn(*popup, "window.close(); true");
    // The close request goes through the web process, so the count drops some time after the
    // script has returned.
    ASSERT_TRUE(runUntil([&] { return coordinator.popupCount() == 0; }, 10));
    spin(0.2);
}

TEST_F(WebsiteSurfaceDisplay, APageGetsAtMostThreeWindowsEachWithACloseButton) {
    LoopbackServer server;
    // Five windows are asked for in one go, so the limit is met while the earlier popups are still
    // being set up. Windows four and five must be refused.
    server.page("/many", "<script>addEventListener('load', () => {"
                         " for (let i = 0; i < 5; ++i) window.open('/p' + i); });</script><p>page</p>");
    for (int i = 0; i < 5; ++i) server.page("/p" + std::to_string(i), "<p>popup</p>");
    WebsitePresentationSurface surface(server.url("/many"));
    TestWindow window(surface.widget(), 800, 600);
    auto& coordinator = surface.coordinator();
    ASSERT_TRUE(runUntil([&] { return coordinator.popupCount() == 3; }, testing::kPageTimeout));
    // Time for a fourth or fifth window to turn up, should the limit not hold.
    spin(1.0);
    EXPECT_EQ(coordinator.popupCount(), WebsitePresentationSurface::kMaxPopupWebViews);

    // Each popup carries a button of ours that closes it.
    std::vector<Gtk::Button*> buttons;
    // A std::function, because the lambda calls itself by name. It visits a widget first and then
    // its children from first to last, so the buttons are found in tree order.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* b = dynamic_cast<Gtk::Button*>(&w)) buttons.push_back(b);
        for (Gtk::Widget* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
    };
    // The walk covers the whole surface, so a count of three also means that the surface has no
    // buttons besides those of the popups.
    walk(surface.widget());
    ASSERT_EQ(buttons.size(), 3u);
    // Activated as from the keyboard, without a pointer. The click may follow a moment later, so
    // the count is waited for. Closing one popup must leave the other two: 3 becomes 2.
    buttons.front()->activate();
    ASSERT_TRUE(runUntil([&] { return coordinator.popupCount() == 2; }, 10));
    spin(0.2);
}

TEST_F(WebsiteSurfaceDisplay, APageCannotSaveFilesThroughDownloads) {
    LoopbackServer server;
    LoopbackServer::Response attachment;
    attachment.contentType = "text/plain";
    attachment.body = "secret";
    // The server asks for a download with this header and the link asks for one with its
    // `download` attribute, so the page tries both ways at once.
    attachment.headers["Content-Disposition"] = "attachment; filename=\"velra-download-probe.txt\"";
    server.set("/report.txt", attachment);
    server.page("/page", "<a id=d href='/report.txt' download>get</a>"
                         "<script>addEventListener('load', () => document.getElementById('d').click());</script>");
    WebsitePresentationSurface surface(server.url("/page"));
    TestWindow window(surface.widget(), 800, 600);
    // The request must have reached the server first; otherwise finding no file would prove
    // nothing.
    ASSERT_TRUE(runUntil([&] { return server.hits("/report.txt") > 0; }, testing::kPageTimeout));
    spin(2.0);
    namespace fs = std::filesystem;
    // Null when no download folder is configured. A path that does not exist then takes its place,
    // and its walk has nothing to visit.
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    // The download folder may lie outside the home directory, so both are searched. Where it lies
    // inside, it is walked twice, which does no harm.
    for (const fs::path& root : {fs::path(g_get_home_dir()), fs::path(downloads ? downloads : "/nonexistent")}) {
        // With an error code, a missing or unreadable root gives the end iterator instead of an
        // exception, and the loop body does not run.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            EXPECT_EQ(it->path().filename().string().find("velra-download-probe"), std::string::npos) << it->path();
    }
    EXPECT_EQ(surface.primaryWebView().url(), server.url("/page"));
}

TEST(WebViewRequestTimeout, ARequestWithoutAnswerIsReportedAsFailedOnce) {
    testing::ensureGtk();
    LoopbackServer server;
    server.hang("/slow");
    struct Recorder final : WebNavigationDelegate {
        int provisionalFailures = 0, finishes = 0;
        void webViewDidFailNavigation(VelraNoSafeAreaWebView&, bool provisional) override {
            // The flag adds 1 or 0, so failures after a page was committed are not counted.
            provisionalFailures += provisional;
        }
        void webViewDidFinishNavigation(VelraNoSafeAreaWebView&) override { ++finishes; }
    };
    auto recorder = std::make_shared<Recorder>();
    VelraNoSafeAreaWebView::Configuration configuration;
    configuration.networkSession = sharedFigmaWebsiteDataStore();
    VelraNoSafeAreaWebView view(configuration);
    view.setNavigationDelegate(recorder);
    TestWindow window(view.widget(), 400, 300);

    // Before WebKit has even started the load (its processes are still starting)...
    view.loadRequest(server.url("/slow"), /*timeout=*/0.05);
    ASSERT_TRUE(runUntil([&] { return recorder->provisionalFailures > 0; }, 10));
    // ...and once the request is out and waits for an answer.
    view.loadRequest(server.url("/slow"), /*timeout=*/3.0);
    // The count stands at 1 from the first load, so the second failure is seen as more than 1.
    ASSERT_TRUE(runUntil([&] { return recorder->provisionalFailures > 1; }, testing::kPageTimeout));
    spin(2.0);
    EXPECT_EQ(recorder->provisionalFailures, 2);  // WebKit's own report of the stop is not passed on
    EXPECT_EQ(recorder->finishes, 0);
}

// Navigations asked for while the host list is still being read wait for it, untouched, and are
// then decided by it; one whose view went meanwhile loads nothing.
TEST(WebViewPolicyDisplay, NavigationsWaitForTheHostListThenFollowIt) {
    testing::ensureGtk();
    ListedLoopbackServer adult;
    LoopbackServer server;
    adult.page("/", "<p>should never load</p>");
    server.page("/", "<p>fine</p>");
    server.page("/gone", "<p>its view is gone</p>");
    // Holds the host list for the scope of the test. The hold is process-wide, and an ASSERT that
    // fails returns early, so the destructor lifts it in every case; otherwise later tests would
    // wait for a list that never comes.
    struct Release {
        Release() { holdAdultHostSetForTesting(true); }
        ~Release() { holdAdultHostSetForTesting(false); }
    } held;

    struct Counter final : WebNavigationDelegate {
        int decided = 0;
        NavigationDecision webViewDecidePolicy(VelraNoSafeAreaWebView&, const NavigationRequest& request) override {
            // Counts how often the delegate is consulted, then leaves the decision to the real
            // policy. The count staying at 0 during the hold shows that navigations are kept back
            // before they reach the delegate.
            ++decided;
            return decideNavigationPolicy(request, NavigationPolicyOptions{.mayOpenExternally = false});
        }
    };

    auto counter = std::make_shared<Counter>();
    VelraNoSafeAreaWebView::Configuration configuration;
    configuration.networkSession = sharedFigmaWebsiteDataStore();
    VelraNoSafeAreaWebView listed(configuration), fine(configuration);
    // On the heap, unlike the other two, so that it can be destroyed in the middle of the test
    // while its navigation is waiting.
    auto gone = std::make_unique<VelraNoSafeAreaWebView>(configuration);
    // The three views share one delegate, and so one count of decisions.
    for (auto* view : {&listed, &fine, gone.get()}) view->setNavigationDelegate(counter);
    Gtk::Box box;
    for (auto* view : {&listed, &fine, gone.get()}) box.append(view->widget());
    TestWindow window(box, 600, 300);
    // Every request WebKit makes for a decision, counted before any handler answers it.
    static int asked = 0;
    // The hook is a plain C callback and cannot capture, hence the static counter. It keeps its
    // value when the test is repeated in one process, so it starts from zero here.
    asked = 0;
    // (Looked up once a view exists: the signal is made with the class.)
    const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    // An emission hook sees the signal on every web view of the process, whichever handlers are
    // connected to it.
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        +[](GSignalInvocationHint*, guint, const GValue* values, gpointer) -> gboolean {
            // The values are the signal's arguments: the view, the decision, then its type.
            // Response decisions belong to a later stage of a load and are left out, so that three
            // navigations give three.
            if (g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) ++asked;
            // TRUE keeps the hook installed; FALSE would remove it after the first call.
            return TRUE;
        },
        nullptr, nullptr);

    listed.loadRequest(adult.url("/"));
    fine.loadRequest(server.url("/"));
    gone->loadRequest(server.url("/gone"));
    // From here on all three navigations are known to have asked, so the zeros below mean that
    // they are being held and not that they have yet to start.
    ASSERT_TRUE(runUntil([&] { return asked >= 3; }, testing::kPageTimeout));
    spin(1.0);
    EXPECT_EQ(counter->decided, 0);
    EXPECT_EQ(adult.totalHits() + server.totalHits(), 0);
    // The box lets go of the widget before its view is destroyed. The waiting navigation then has
    // no view left to be decided for.
    box.remove(gone->widget());
    gone.reset();

    holdAdultHostSetForTesting(false);
    ASSERT_TRUE(waitForPage(fine, server.url("/")));
    // Two decisions are expected, for the listed page and the fine one. That the third view loads
    // nothing is checked by the hits on /gone.
    ASSERT_TRUE(runUntil([&] { return counter->decided >= 2; }, testing::kPageTimeout));
    spin(1.0);
    EXPECT_EQ(adult.totalHits(), 0);
    EXPECT_EQ(server.hits("/gone"), 0);
    EXPECT_NE(listed.url(), adult.url("/"));
    // The hook belongs to the signal and not to a view, so it would go on counting in later tests.
    g_signal_remove_emission_hook(signal, hook);
    box.remove(listed.widget());
    box.remove(fine.widget());
}

TEST(ImagePresentationSurfaceDisplay, IsReadyEachTimeItComesOnScreen) {
    testing::ensureGtk();
    int ready = 0;
    ImagePresentationSurface surface(Image::filled(40, 20, 0xFF3366CC), {300, 300}, [&] { ++ready; });
    Gtk::Box box;
    TestWindow window(box, 300, 300);
    // Added to a window that already exists, so the first report comes from the widget appearing
    // and not from the surface being built.
    box.append(surface.widget());
    ASSERT_TRUE(runUntil([&] { return ready == 1; }, 10));
    surface.widget().set_visible(false);
    // Lets the hiding take effect before the widget is shown again, so that this counts as a
    // second appearance.
    spin(0.2);
    surface.widget().set_visible(true);
    ASSERT_TRUE(runUntil([&] { return ready == 2; }, 10));
    box.remove(surface.widget());
}

TEST(AdultSiteRedirectGuardDisplay, OurOwnRequestsStopAtARedirectToAListedHost) {
    ListedLoopbackServer adult;
    LoopbackServer server;
    adult.page("/target", "adult");
    server.redirect("/go", adult.url("/target"));
    server.page("/fine", "fine");
    // Redirects within the same server: the ordinary case, which the guard must leave alone.
    server.redirect("/elsewhere", server.url("/fine"));

    SoupSession* session = soup_session_new();
    // Makes the asynchronous request look like a plain call: it sends, runs the main loop until
    // the callback sets `done`, and returns the final status.
    auto fetch = [&](const std::string& url) {
        SoupMessage* message = soup_message_new("GET", url.c_str());
        // Attached before sending, so that the guard is in place when the redirect response
        // arrives.
        AdultSiteRedirectGuard::attach(message);
        struct State {
            bool done = false;
        } state;
        soup_session_send_and_read_async(
            session, message, G_PRIORITY_DEFAULT, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                // Null on failure. The error itself is not asked for, since the tests judge by the
                // status alone.
                GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
                if (body) g_bytes_unref(body);
                static_cast<State*>(data)->done = true;
            },
            &state);
        runUntil([&] { return state.done; }, 10);
        // Read before our reference is given up. A followed redirect leaves the status of the last
        // response, so /elsewhere gives 200, while one that was stopped leaves 302.
        const unsigned status = soup_message_get_status(message);
        g_object_unref(message);
        return status;
    };
    // The request receives the redirect response itself and never reaches the listed host.
    EXPECT_EQ(fetch(server.url("/go")), 302u);
    EXPECT_EQ(adult.totalHits(), 0);
    // Any other redirect is followed as usual.
    EXPECT_EQ(fetch(server.url("/elsewhere")), 200u);
    EXPECT_EQ(server.hits("/fine"), 1);
    g_object_unref(session);
}

}  // namespace
}  // namespace velra
