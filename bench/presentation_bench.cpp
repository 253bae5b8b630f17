// From startPresentation to readiness for a 1 MB page served on loopback, shown by the website
// surface in the presentation window (the controller, its window, root view and layers, the surface's
// readiness probe and the controller's 0.2 s reveal). The reference, measured in the same run, is the
// same surface alone in a plain window, from construction to its own ready report: the ratio is what
// the presentation adds around the page load. Both are broken down into the first painted frame,
// the load's start, commit and finish, and the ready report.
//
// The page is served from a thread of its own, as a page from the network never waits for our main
// thread. Starts run in blocks of one kind, the first of each block not counted: WebKit hands a new
// page the web process a closed page left behind, and when the kinds alternate the presented page
// (after the plain window's) started a fresh web process every time while the plain window's page
// reused the presented one's, a second that had nothing to do with the presentation.
//
// With VELRA_BENCH_DESKTOP set, a window manager and a compositor run on the display, so the
// window fades in as on a desktop that composites.
//
//   dbus-run-session -- build/bench/presentation_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <gdk/x11/gdkx.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "WebBenchSupport.h"
#include "support/CompositingDesktop.h"
#include "presentation/GtkPresentationEnvironment.h"
#include "presentation/PresentationSessionController.h"
#include "presentation/VelraPresentationWindow.h"
#include "presentation/WebsitePresentationSurface.h"

using namespace velra;
using namespace velra::bench;

namespace {

// About 1 MB of page: styled articles with tables, like a long documentation page.
std::string makePage() {
    std::string html =
        "<!doctype html><html><head><meta charset=utf-8><title>Handbook</title><style>"
        "body{font:16px/1.5 sans-serif;margin:0 auto;max-width:960px;padding:40px;color:#222}"
        "h2{color:#3a4bd8}table{border-collapse:collapse;width:100%}td{border:1px solid #ccc;padding:4px}"
        ".card{background:linear-gradient(135deg,#f6d365,#fda085);border-radius:12px;padding:16px;margin:12px 0}"
        "</style></head><body><h1>Handbook</h1>";
    int section = 0;
    while (html.size() < 1024 * 1024) {
        ++section;
        html += "<section><h2>Section " + std::to_string(section) + "</h2><div class=card><p>";
        for (int i = 0; i < 12; ++i)
            html += "The presentation shows this page while the tracker files screenshots per session. ";
        html += "</p></div><table>";
        for (int row = 0; row < 6; ++row) {
            html += "<tr>";
            for (int col = 0; col < 5; ++col)
                html += "<td>Row " + std::to_string(row) + ", column " + std::to_string(col) + "</td>";
            html += "</tr>";
        }
        html += "</table></section>";
    }
    return html + "</body></html>";
}

struct Fixture {
    BenchDisplay display;
    std::unique_ptr<velra::testing::CompositingDesktop> desktop;
    std::unique_ptr<LoopbackPage> page;
    std::unique_ptr<PresentationSessionController> controller;

    Fixture() {
        if (std::getenv("VELRA_BENCH_DESKTOP")) {
            desktop = std::make_unique<velra::testing::CompositingDesktop>(
                gdk_x11_display_get_xdisplay(gdk_display_get_default()));
            if (!desktop->ok()) std::fprintf(stderr, "no compositing desktop (openbox, xcompmgr)\n");
        }
        page = std::make_unique<LoopbackPage>(makePage(), true);
        controller = std::make_unique<PresentationSessionController>(GtkPresentationEnvironment::shared());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Where the time of one start goes, in seconds from the start.
struct Timeline {
    double built = 0;       // the surface was made (its load asked for)
    double windowed = 0;    // the window was made and ordered front
    double firstFrame = 0;  // the window's first painted frame
    double started = 0;     // the page's load started (WebKit)
    double committed = 0;   // its first bytes arrived
    double loaded = 0;      // its load finished
    double report = 0;      // the surface's ready report
    double ready = 0;       // the controller published readiness
    double frames = 0;      // frames the window painted until then
    double mainCpu = 0;     // processor time of the main thread until then
    double processCpu = 0;  // of the whole process (the renderer's threads too)
};

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Notes when the web view's load starts, commits and finishes.
void watchLoad(WebsitePresentationSurface& surface, Clock::time_point start, Timeline& t) {
    struct Watch {
        Clock::time_point start;
        Timeline* t;
    };
    g_signal_connect_data(
        surface.primaryWebView().webView(), "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            auto* watch = static_cast<Watch*>(data);
            double* at = event == WEBKIT_LOAD_STARTED     ? &watch->t->started
                         : event == WEBKIT_LOAD_COMMITTED ? &watch->t->committed
                         : event == WEBKIT_LOAD_FINISHED  ? &watch->t->loaded
                                                          : nullptr;
            if (at && *at == 0) *at = secondsSince(watch->start);
        }),
        new Watch{start, &t}, [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags(0));
}

// Notes the first frame a window paints, and counts its frames.
gulong watchFrames(Gtk::Window& window, Clock::time_point start, Timeline& t) {
    auto clock = window.get_frame_clock();
    if (!clock) return 0;
    struct Watch {
        Clock::time_point start;
        Timeline* t;
    };
    return g_signal_connect_data(
        clock->gobj(), "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
            auto* watch = static_cast<Watch*>(data);
            if (watch->t->firstFrame == 0) watch->t->firstFrame = secondsSince(watch->start);
            ++watch->t->frames;
        }),
        new Watch{start, &t}, [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags(0));
}

// The presented page: start to the report, start to the published readiness.
bool presentOnce(Timeline& t) {
    auto& f = fixture();
    t = {};
    const Uuid id = Uuid::generate();
    bool reported = false;
    const double cpu = threadCpuSeconds(), processCpu = processCpuSeconds();
    const auto start = Clock::now();
    auto surface = std::make_shared<WebsitePresentationSurface>(f.page->url());
    surface->onReady = [&reported, &f, id] {
        reported = true;
        f.controller->markContentReady(id);
    };
    watchLoad(*surface, start, t);
    t.built = secondsSince(start);
    f.controller->startPresentation(surface, id, PresentationLoadingKind::website, false, false, false, true, 1440,
                                    900, 18);
    t.windowed = secondsSince(start);
    surface.reset();
    gulong frames = 0;
    Glib::RefPtr<Gdk::FrameClock> clock;
    if (auto* window = GtkPresentationEnvironment::shared()->currentWindow()) {
        frames = watchFrames(*window, start, t);
        clock = window->get_frame_clock();
    }
    if (!pumpUntil([&] { return reported; })) return false;
    t.report = secondsSince(start);
    if (!pumpUntil([&] { return f.controller->isPresentationContentReady.get(); })) return false;
    t.ready = secondsSince(start);
    t.mainCpu = threadCpuSeconds() - cpu;
    t.processCpu = processCpuSeconds() - processCpu;
    if (clock && frames) g_signal_handler_disconnect(clock->gobj(), frames);
    f.controller->stopPresentation(false);
    pump(0.2);
    return true;
}

// The reference: the surface alone in a plain window, construction to its ready report.
bool surfaceAlone(Timeline& t) {
    auto& f = fixture();
    t = {};
    bool reported = false;
    const double cpu = threadCpuSeconds(), processCpu = processCpuSeconds();
    const auto start = Clock::now();
    auto surface = std::make_unique<WebsitePresentationSurface>(f.page->url());
    surface->onReady = [&reported] { reported = true; };
    watchLoad(*surface, start, t);
    t.built = secondsSince(start);
    Gtk::Window window;
    window.set_default_size(1440, 900);
    window.set_child(surface->widget());
    window.present();
    t.windowed = secondsSince(start);
    const gulong frames = watchFrames(window, start, t);
    const bool ok = pumpUntil([&] { return reported; });
    t.report = t.ready = secondsSince(start);
    t.mainCpu = threadCpuSeconds() - cpu;
    t.processCpu = processCpuSeconds() - processCpu;
    if (frames) g_signal_handler_disconnect(window.get_frame_clock()->gobj(), frames);
    window.unset_child();
    window.hide();
    surface.reset();
    pump(0.2);
    return ok;
}

// Starts of one kind in a row, the first of each block not counted (see the top).
constexpr int kBlock = 5;

void BM_WebsitePresentationToReady(benchmark::State& state) {
    Timeline warm;
    presentOnce(warm);  // the first web process start is not part of a presentation
    Timeline presented, alone, sumPresented, sumAlone;
    std::vector<double> readies, alones;  // each counted start, for the medians
    int n = 0;
    // With VELRA_BENCH_TRACE set, every start's timeline goes to stderr.
    const bool trace = std::getenv("VELRA_BENCH_TRACE") != nullptr;
    auto add = [trace, &sumAlone](Timeline& sum, const Timeline& t) {
        if (trace)
            std::fprintf(stderr,
                         "%s built %.0f window %.0f frame %.0f started %.0f committed %.0f loaded %.0f report %.0f "
                         "ready %.0f frames %.0f main_cpu %.0f process_cpu %.0f\n",
                         &sum == &sumAlone ? "alone    " : "presented", 1000 * t.built, 1000 * t.windowed,
                         1000 * t.firstFrame, 1000 * t.started, 1000 * t.committed, 1000 * t.loaded, 1000 * t.report,
                         1000 * t.ready, t.frames, 1000 * t.mainCpu, 1000 * t.processCpu);
        sum.built += t.built;
        sum.windowed += t.windowed;
        sum.firstFrame += t.firstFrame;
        sum.started += t.started;
        sum.committed += t.committed;
        sum.loaded += t.loaded;
        sum.report += t.report;
        sum.ready += t.ready;
        sum.frames += t.frames;
        sum.mainCpu += t.mainCpu;
        sum.processCpu += t.processCpu;
    };
    for (auto _ : state) {
        double blockTime = 0;
        for (int i = 0; i < kBlock; ++i) {
            if (!surfaceAlone(alone)) {
                state.SkipWithError("page did not become ready");
                return;
            }
            if (i > 0) {
                add(sumAlone, alone);
                alones.push_back(alone.report);
            }
        }
        for (int i = 0; i < kBlock; ++i) {
            if (!presentOnce(presented)) {
                state.SkipWithError("page did not become ready");
                return;
            }
            if (i == 0) continue;
            add(sumPresented, presented);
            readies.push_back(presented.ready);
            blockTime += presented.ready;
            ++n;
        }
        state.SetIterationTime(blockTime / (kBlock - 1));
    }
    state.counters["page_bytes"] = static_cast<double>(fixture().page->size());
    state.counters["ms_window"] = 1000 * sumPresented.windowed / n;
    state.counters["alone_ms_window"] = 1000 * sumAlone.windowed / n;
    state.counters["ms_first_frame"] = 1000 * sumPresented.firstFrame / n;
    state.counters["ms_started"] = 1000 * sumPresented.started / n;
    state.counters["ms_committed"] = 1000 * sumPresented.committed / n;
    state.counters["ms_loaded"] = 1000 * sumPresented.loaded / n;
    state.counters["ms_to_report"] = 1000 * sumPresented.report / n;
    state.counters["ms_to_ready"] = 1000 * sumPresented.ready / n;
    state.counters["frames"] = sumPresented.frames / n;
    state.counters["main_cpu_ms"] = 1000 * sumPresented.mainCpu / n;
    state.counters["process_cpu_ms"] = 1000 * sumPresented.processCpu / n;
    state.counters["alone_frames"] = sumAlone.frames / n;
    state.counters["alone_main_cpu_ms"] = 1000 * sumAlone.mainCpu / n;
    state.counters["alone_process_cpu_ms"] = 1000 * sumAlone.processCpu / n;
    state.counters["alone_ms_first_frame"] = 1000 * sumAlone.firstFrame / n;
    state.counters["alone_ms_started"] = 1000 * sumAlone.started / n;
    state.counters["alone_ms_committed"] = 1000 * sumAlone.committed / n;
    state.counters["alone_ms_loaded"] = 1000 * sumAlone.loaded / n;
    state.counters["ms_surface_alone"] = 1000 * sumAlone.report / n;
    state.counters["ready_vs_alone"] = sumPresented.ready / sumAlone.report;
    state.counters["report_vs_alone"] = sumPresented.report / sumAlone.report;
    // A web process that starts seconds late under load lands in either kind now and then and
    // moves a mean of eight by a tenth: the medians show the run without it.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t m = v.size() / 2;
        return v.empty() ? 0.0 : v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
    };
    state.counters["median_ready_vs_alone"] = median(readies) / median(alones);
}
BENCHMARK(BM_WebsitePresentationToReady)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
