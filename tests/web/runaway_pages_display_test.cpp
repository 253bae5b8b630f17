// Pages that run away (HTML that never stops coming, a script that fills memory), a page whose
// web process dies, and a page that prints, in the real loader and surfaces on loopback pages.
// Each test runs in a process of its own with a low memory limit for its web processes, so a
// runaway page is ended within seconds.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "WebProcesses.h"
#include "WebTestSupport.h"
#include "WebViewProbe.h"
#include "core/Url.h"
#include "core/Uuid.h"
#include "platform/X11Window.h"
#include "presentation/FigmaPresentationSurface.h"
#include "presentation/GtkPresentationEnvironment.h"
#include "presentation/PresentationSessionController.h"
#include "presentation/PresentationSessionRootView.h"
#include "presentation/VelraPresentationWindow.h"
#include "presentation/WebsitePresentationSurface.h"
#include "support/ScreenPicture.h"
#include "support/TestEnvironment.h"
#include "ui/WindowSizeManager.h"
#include "web/LoopbackPrototypes.h"
#include "web/OffscreenWebsitePreviewPage.h"
#include "web/SharedFallbackPresentationImage.h"
#include "web/URLPresentationPreviewLoader.h"
#include "web/WebProcessLimits.h"

namespace velra {
namespace {

using testing::LoopbackServer;
using testing::runUntil;
using testing::spin;

// Low enough that a runaway page reaches it in a few seconds, high enough for a plain page.
constexpr WebProcessMemoryLimit kTestLimit{120, 0.25};
// What a web process may hold, resident, before it is ended: the limit with the watchdog's
// margin, plus the libraries and fonts it maps and a measurement's lag.
constexpr std::uint64_t kResidentCeilingMiB = 120 * 5 / 4 + 250;

// Rows of text for as long as the page is read.
LoopbackServer::Response endlessHTML() {
    LoopbackServer::Response r;
    r.endless = true;
    r.body = "<!doctype html><html><body style='font:16px sans-serif'><h1>Live log</h1>";
    // Many small elements to the byte: the page grows quickly.
    for (int i = 0; i < 400; ++i) r.repeat += "<p><b>" + std::to_string(i) + "</b><i>entry</i><u>log</u></p>";
    return r;
}

// 64 MiB more, written to, every 50 ms.
const char* kMemoryFillingPage =
    "<!doctype html><html><body style='margin:0;background:#1e6fd9;color:white;font:32px sans-serif'>"
    "<h1 style='padding:40px'>Gallery</h1><script>const kept = [];"
    "setInterval(() => { const block = new Uint8Array(64 << 20); block.fill(7); kept.push(block); }, 50);"
    "</script></body></html>";

const char* kPlainPage =
    "<!doctype html><html><body style='margin:0;background:#1e6fd9;color:white;font:32px sans-serif'>"
    "<h1 style='padding:40px'>Loopback site</h1></body></html>";

struct RunawayCase {
    const char* name;
    bool endless;  // else the memory-filling script
};
void PrintTo(const RunawayCase& c, std::ostream* out) { *out << c.name; }
const RunawayCase kRunaways[] = {{"HtmlNeverEnds", true}, {"ScriptFillsMemory", false}};

void serveRunaway(LoopbackServer& server, const RunawayCase& c) {
    if (c.endless)
        server.set("/page", endlessHTML());
    else
        server.page("/page", kMemoryFillingPage);
}

// Runs the main loop until `done` holds, sampling the largest web process every tenth of a second
// (its resident size, and what it holds of its own where `largestHeldMiB` is given).
bool runSampling(const std::function<bool()>& done, double seconds, std::uint64_t& largestMiB,
                 std::uint64_t* largestHeldMiB = nullptr) {
    double nextSample = 0;
    const auto start = g_get_monotonic_time();
    return runUntil(
        [&] {
            const double now = (g_get_monotonic_time() - start) / 1e6;
            if (now >= nextSample) {
                largestMiB = std::max(largestMiB, testing::largestWebProcessMiB());
                if (largestHeldMiB)
                    for (pid_t pid : testing::webProcesses())
                        *largestHeldMiB = std::max(*largestHeldMiB, testing::heldMiB(pid));
                nextSample = now + 0.1;
            }
            return done();
        },
        seconds);
}

// Each kind of runaway page in a process of its own.
class RunawayPagesDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureGtk();
        setWebProcessMemoryLimitForTesting(kTestLimit);
    }
    // For a test whose pages do not run away: under the low limit a page growing fast while it
    // loads may be ended as if it were about to. Before the first web view of the process.
    static void useTheApplicationsLimit() {
        setWebProcessMemoryLimitForTesting(webProcessMemoryLimitFor(std::uint64_t(sysconf(_SC_PHYS_PAGES)) *
                                                                    std::uint64_t(sysconf(_SC_PAGE_SIZE))));
    }
};
class RunawayPreview : public RunawayPagesDisplay, public ::testing::WithParamInterface<RunawayCase> {};
std::string caseName(const ::testing::TestParamInfo<RunawayCase>& info) { return info.param.name; }

// ---- Previews ----

TEST_P(RunawayPreview, IsEndedAndItsRenderRetires) {
    resetSharedFallbackPresentationImageForTesting();
    LoopbackServer server;
    serveRunaway(server, GetParam());
    auto page = OffscreenWebsitePreviewPage::make();
    URLPresentationPreviewLoader loader(page, HttpClient::shared());
    loader.load(*Url::parse(server.url("/page")), std::nullopt, [](ImageRef, const Url&) {}, [](ImageRef, const Url&) {});
    ASSERT_TRUE(runUntil([&] { return server.hits("/page") >= 2; }, testing::kPageTimeout)) << "lookup and render";
    spin(0.5);
    loader.pageTransitionDidComplete();

    std::uint64_t largest = 0;
    EXPECT_TRUE(
        runSampling([&] { return !page->isRendererActive() && !loader.isWebsiteLoading.get(); }, 25, largest))
        << "the render ended";
    EXPECT_LT(largest, kResidentCeilingMiB);
    // Nothing reads the page any more (neither the render nor the HTML lookup), and what is left
    // is the blank page's process.
    spin(1.0);
    const auto sent = server.endlessBytesWritten();
    spin(1.0);
    EXPECT_EQ(server.endlessBytesWritten(), sent);
    EXPECT_TRUE(runUntil([] { return testing::largestWebProcessMiB() < 250; }, 5)) << "the memory is given back";
}
INSTANTIATE_TEST_SUITE_P(RunawayPagesDisplay, RunawayPreview, ::testing::ValuesIn(kRunaways), caseName);

// A page that never stops sending keeps its process too busy to take a stop: retiring the
// renderer ends that process, so the page is neither read nor kept any longer.
TEST_F(RunawayPagesDisplay, ARetiredRendererStopsAPageThatNeverEnds) {
    setWebProcessMemoryLimitForTesting({2048, 2});  // this page is not to be ended for its memory
    LoopbackServer server;
    server.set("/page", endlessHTML());
    testing::OffscreenProbe probe(1.0);
    probe.renderer->putIntoService({1200, 675});
    probe.view().loadRequest(server.url("/page"));
    ASSERT_TRUE(runUntil([&] { return server.endlessBytesWritten() > 8'000'000; }, testing::kPageTimeout));

    const auto running = testing::webProcesses();
    const std::set<pid_t> pageProcesses(running.begin(), running.end());
    probe.renderer->retire();
    EXPECT_TRUE(runUntil([&] { return !probe.view().isLoading(); }, OffscreenRenderer::kStopGrace + 10));
    spin(1.0);
    const auto sent = server.endlessBytesWritten();
    spin(1.0);
    EXPECT_EQ(server.endlessBytesWritten(), sent) << "nothing reads the page any more";
    // Which process keeps the memory tells whether the page's own process took the stop and lives on.
    pid_t holder = 0;
    std::uint64_t held = 0;
    EXPECT_TRUE(runUntil(
        [&] {
            held = 0;
            for (pid_t pid : testing::webProcesses())
                if (testing::residentMiB(pid) >= held) held = testing::residentMiB(pid), holder = pid;
            return held < 250;
        },
        5))
        << "what it held is given back: " << (pageProcesses.count(holder) ? "the page's own" : "a new")
        << " web process holds " << held << " MiB";
    EXPECT_EQ(testing::stringOf(testing::evaluateIn(probe.view(), "String(document.body.children.length)")), "0")
        << "the blank page, in a process that answers";
}

// With the limit the application runs with (2 GiB here, or an eighth of a smaller machine's
// memory), a previewed page that never ends never holds that much: its render ends first.
TEST_F(RunawayPagesDisplay, WithTheRealLimitAPreviewIsEndedBeforeItHoldsTwoGiB) {
    useTheApplicationsLimit();
    const unsigned limit = webProcessMemoryLimit().megabytes;
    ASSERT_LE(limit, 2048u);
    resetSharedFallbackPresentationImageForTesting();
    LoopbackServer server;
    serveRunaway(server, kRunaways[0]);
    auto page = OffscreenWebsitePreviewPage::make();
    URLPresentationPreviewLoader loader(page, HttpClient::shared());
    loader.load(*Url::parse(server.url("/page")), std::nullopt, [](ImageRef, const Url&) {}, [](ImageRef, const Url&) {});
    ASSERT_TRUE(runUntil([&] { return server.hits("/page") >= 2; }, testing::kPageTimeout)) << "lookup and render";
    loader.pageTransitionDidComplete();

    std::uint64_t largest = 0, held = 0;
    EXPECT_TRUE(runSampling([&] { return !page->isRendererActive() && !loader.isWebsiteLoading.get(); }, 240, largest,
                            &held))
        << "the render ended; the largest web process held " << held << " MiB";
    EXPECT_LT(held, limit);
}

// ---- Presented pages ----

class PresentedPagesDisplay : public RunawayPagesDisplay {
protected:
    void SetUp() override {
        RunawayPagesDisplay::SetUp();
        controller = std::make_unique<PresentationSessionController>(GtkPresentationEnvironment::shared());
    }
    void TearDown() override {
        controller->stopPresentation(false);
        spin(0.1);
        controller.reset();
        WindowSizeManager::shared().setWindow(nullptr);
    }

    VelraPresentationWindow* window() const { return GtkPresentationEnvironment::shared()->currentWindow(); }

    void present(const std::shared_ptr<PresentationSurface>& surface, PresentationLoadingKind kind) {
        const Uuid id = Uuid::generate();
        surface->onReady = [this, id] { controller->markContentReady(id); };
        controller->startPresentation(surface, id, kind, false, false, false, false, 800, 500, 0);
        ASSERT_TRUE(window());
    }
    // Waits until the window shows what `holds` looks for, then saves that picture; whether it did.
    bool pictureWhen(const std::string& name, const std::function<bool(const Image&)>& holds, double seconds) {
        ImageRef last;
        runUntil(
            [&] {
                spin(0.2);
                auto frame = x11::frameOf(*window());
                last = frame ? testing::captureScreen(int(frame->x), int(frame->y), int(frame->width),
                                                      int(frame->height))
                             : nullptr;
                return last && holds(*last);
            },
            seconds);
        if (last) {
            std::filesystem::create_directories(testing::artifactsDir() / "runaway-pages");
            codec::writePNG(*last, testing::artifactsDir() / "runaway-pages" / (name + ".png"));
        }
        return last && holds(*last);
    }
    bool notice(const char* text) const { return controller->presentationLoadingError.get() == std::string(text); }
    bool ready() const { return controller->isPresentationContentReady.get(); }
    // What the presentation window shows, saved for a look.
    ImageRef picture(const std::string& name) {
        spin(0.3);
        auto frame = x11::frameOf(*window());
        if (!frame) return nullptr;
        return testing::savedScreenPicture(int(frame->x), int(frame->y), int(frame->width), int(frame->height),
                                           "runaway-pages", name);
    }

    std::unique_ptr<PresentationSessionController> controller;
};
class RunawayPresentation : public PresentedPagesDisplay, public ::testing::WithParamInterface<RunawayCase> {};

// The page is ended for the memory it takes, loaded once more with a notice over it, ended
// again, and then left with the final notice and the Close button: no third load.
TEST_P(RunawayPresentation, IsEndedReloadedOnceAndThenLeftWithANotice) {
    const RunawayCase& c = GetParam();
    LoopbackServer server;
    serveRunaway(server, c);
    present(std::make_shared<WebsitePresentationSurface>(server.url("/page")), PresentationLoadingKind::website);

    std::uint64_t largest = 0;
    ASSERT_TRUE(
        runSampling([&] { return notice(PresentationSessionController::kContentReloadingNotice); }, 40, largest));
    EXPECT_FALSE(ready());
    EXPECT_TRUE(window()->rootView().isLoadingLayerShown());
    picture(std::string(c.name) + "-reloading");
    ASSERT_TRUE(runSampling([&] { return notice(PresentationSessionController::kContentEndedNotice); }, 40, largest));
    EXPECT_EQ(server.hits("/page"), 2);
    EXPECT_LT(largest, kResidentCeilingMiB);
    picture(std::string(c.name) + "-ended");

    spin(2);
    EXPECT_EQ(server.hits("/page"), 2) << "loaded once more, not again";
    EXPECT_FALSE(ready());
    EXPECT_TRUE(window()->rootView().isLoadingLayerShown());
    EXPECT_TRUE(notice(PresentationSessionController::kContentEndedNotice));
}
INSTANTIATE_TEST_SUITE_P(PresentedPagesDisplay, RunawayPresentation, ::testing::ValuesIn(kRunaways), caseName);

// With the limit the application runs with, a presented page filling memory as fast as it can is
// ended before its process holds 2 GiB, with the notice of a page that stopped working, and again
// after its one reload.
TEST_F(PresentedPagesDisplay, WithTheRealLimitAMemoryHogIsEndedBeforeItHoldsTwoGiB) {
    useTheApplicationsLimit();
    const unsigned limit = webProcessMemoryLimit().megabytes;
    ASSERT_LE(limit, 2048u);
    LoopbackServer server;
    serveRunaway(server, kRunaways[1]);
    present(std::make_shared<WebsitePresentationSurface>(server.url("/page")), PresentationLoadingKind::website);

    std::uint64_t largest = 0, held = 0;
    ASSERT_TRUE(runSampling([&] { return notice(PresentationSessionController::kContentReloadingNotice); }, 90,
                            largest, &held))
        << "not ended; the largest web process held " << held << " MiB";
    EXPECT_LT(held, limit);
    EXPECT_GT(held, limit / 2) << "ended for its memory, not for anything else";
    ASSERT_TRUE(runSampling([&] { return notice(PresentationSessionController::kContentEndedNotice); }, 90, largest,
                            &held));
    EXPECT_LT(held, limit);
    picture("real-limit-ended");
}

// Closing the presentation of a page that never stops sending ends its process: nothing is left
// reading and growing behind the closed window.
TEST_F(PresentedPagesDisplay, ClosingThePresentationOfAPageThatNeverEndsEndsItsProcess) {
    setWebProcessMemoryLimitForTesting({2048, 2});  // this page is not to be ended for its memory
    LoopbackServer server;
    server.set("/page", endlessHTML());
    present(std::make_shared<WebsitePresentationSurface>(server.url("/page")), PresentationLoadingKind::website);
    ASSERT_TRUE(runUntil([&] { return server.endlessBytesWritten() > 8'000'000; }, testing::kPageTimeout));
    ASSERT_FALSE(testing::webProcesses().empty());

    controller->stopPresentation(false);
    EXPECT_TRUE(runUntil([] { return testing::webProcesses().empty(); }, 15));
    // The network process lets the load go on its own time (slow on a loaded machine): the bytes
    // sent must stop growing, for a whole second, soon after.
    auto sent = server.endlessBytesWritten();
    const bool stopped = runUntil(
        [&] {
            spin(1.0);
            const auto now = server.endlessBytesWritten();
            const bool still = now == sent;
            sent = now;
            return still;
        },
        20);
    EXPECT_TRUE(stopped) << "nothing reads the page any more";
}

// A web process killed from outside (as the out-of-memory killer does): the notice shows, the page
// loads again and is revealed, alive, with the notice gone.
TEST_F(PresentedPagesDisplay, APageWhoseProcessIsKilledIsShownAgainAfterANotice) {
    useTheApplicationsLimit();
    testing::LoopbackPrototypes allowPrototypes;
    controller->toggleSuppressesPresentationTutorials();  // nothing over the page
    struct Case {
        const char* name;
        PresentationLoadingKind kind;
    };
    for (const Case c : {Case{"website", PresentationLoadingKind::website}, Case{"figma", PresentationLoadingKind::figma}}) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        std::shared_ptr<PresentationSurface> surface;
        VelraNoSafeAreaWebView* view = nullptr;
        if (c.kind == PresentationLoadingKind::website) {
            server.page("/page", kPlainPage);
            auto website = std::make_shared<WebsitePresentationSurface>(server.url("/page"));
            view = &website->primaryWebView();
            surface = website;
        } else {
            server.page("/proto/AbC/page", testing::kPrototypePage);
            auto figma = std::make_shared<FigmaPresentationSurface>(*Url::parse(server.url("/proto/AbC/page")),
                                                                    Size{400, 250}, Size{800, 500});
            view = &figma->livePreview().host()->webView();
            surface = figma;
        }
        present(surface, c.kind);
        ASSERT_TRUE(runUntil([&] { return ready(); }, testing::kPageTimeout));
        const auto shows = [&](const Image& image) {
            // The website's blue, or the prototype's white host (its dark stage is cleared).
            const testing::Rgb expected = c.kind == PresentationLoadingKind::website ? testing::Rgb{30, 111, 217}
                                                                                        : testing::Rgb{255, 255, 255};
            return testing::near(testing::rgbAt(image, 700, 450), expected);
        };
        EXPECT_TRUE(pictureWhen(std::string(c.name) + "-shown", shows, 20));
        const int loads = server.totalHits();

        const auto processes = testing::webProcesses();
        ASSERT_FALSE(processes.empty());
        for (pid_t pid : processes) kill(pid, SIGKILL);
        ASSERT_TRUE(runUntil([&] { return notice(PresentationSessionController::kContentReloadingNotice); }, 10));
        EXPECT_FALSE(ready());
        picture(std::string(c.name) + "-killed");

        ASSERT_TRUE(runUntil([&] { return ready(); }, testing::kPageTimeout));
        EXPECT_FALSE(controller->presentationLoadingError.get());
        EXPECT_FALSE(window()->rootView().isLoadingLayerShown());
        EXPECT_EQ(server.totalHits(), 2 * loads) << "the page was loaded once more";
        EXPECT_EQ(testing::stringOf(testing::evaluateIn(*view, "String(document.readyState)")), "complete")
            << "the page runs again";
        EXPECT_TRUE(pictureWhen(std::string(c.name) + "-reloaded", shows, 20));
        controller->stopPresentation(false);
        spin(0.3);
    }
}

// Neither a presented page nor a window it opened brings up the desktop's Print dialog, however
// often it asks, and its script carries on.
TEST_F(PresentedPagesDisplay, APresentedPageThatPrintsOpensNoDialog) {
    useTheApplicationsLimit();
    LoopbackServer server;
    server.page("/page",
                "<!doctype html><html><body style='margin:0;background:#fff;font:32px sans-serif'>"
                "<h1>Invoice</h1><script>"
                "addEventListener('load', () => setTimeout(() => {"
                "  for (let i = 0; i < 20; ++i) window.print();"
                "  window.open('/popup');"
                "  document.title = 'printed';"
                "}, 200));</script></body></html>");
    server.page("/popup",
                "<!doctype html><html><body><p>Receipt</p><script>"
                "for (let i = 0; i < 20; ++i) window.print(); document.title = 'printed';</script></body></html>");
    auto surface = std::make_shared<WebsitePresentationSurface>(server.url("/page"));
    present(surface, PresentationLoadingKind::website);
    Gtk::Window* presentation = window();

    // A dialog may hold the page (and this loop) in a loop of its own until it is answered: a
    // timer, which runs there too, closes every other window as it appears and counts them.
    struct Watch {
        Gtk::Window* presentation;
        int others = 0;
    } watch{presentation};
    const guint source = g_timeout_add(
        50,
        +[](gpointer data) -> gboolean {
            auto* w = static_cast<Watch*>(data);
            for (Gtk::Window* toplevel : Gtk::Window::list_toplevels()) {
                if (toplevel == w->presentation || !toplevel->get_visible()) continue;
                ++w->others;
                toplevel->close();
            }
            return G_SOURCE_CONTINUE;
        },
        &watch);
    const bool printed = runUntil(
        [&] {
            return surface->coordinator().popupCount() == 1 &&
                   testing::stringOf(testing::evaluateIn(*surface->coordinator().popupWebView(0), "document.title")) ==
                       "printed";
        },
        testing::kPageTimeout);
    spin(1.0);
    g_source_remove(source);
    EXPECT_TRUE(printed);
    EXPECT_EQ(testing::stringOf(testing::evaluateIn(surface->primaryWebView(), "document.title")), "printed");
    EXPECT_EQ(watch.others, 0) << "no window besides the presentation";
}

}  // namespace
}  // namespace velra
