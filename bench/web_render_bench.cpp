// A snapshot of a 1450 × 900-point loopback page in the offscreen renderer, with the visible-content
// test on it, rendered at two pixels a point (a 2900 × 1800 snapshot) against the same page at one
// pixel a point, measured in the same run: the ratio is what the sharper preview costs (goal: at most
// 4.5). The content test's own time is given as a share of its snapshot's (goal: under 5 %), and the
// longest turn of the main loop while 2× snapshots are under way shows what the main thread gave up,
// next to the longest turn in as long a time with the renderers in service and no snapshot.
//
//   dbus-run-session -- build/bench/web_render_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <string>

#include "WebBenchSupport.h"
#include "web/GObjectRef.h"
#include "web/OffscreenRenderWindow.h"
#include "web/WebNetworkSessions.h"
#include "web/WebsitePreviewPageScripts.h"

using namespace velra;
using namespace velra::bench;

namespace {

// A page of a site's first screen: header, photo-like gradients, cards and text.
std::string makePage() {
    std::string html =
        "<!doctype html><html><head><meta charset=utf-8><style>"
        "body{margin:0;font:18px/1.5 sans-serif;color:#222;background:#fafafa}"
        "header{height:96px;background:#1f4fd8;color:#fff;display:flex;align-items:center;padding:0 64px}"
        ".hero{height:360px;background:linear-gradient(120deg,#f6d365,#fda085 40%,#a18cd1)}"
        ".grid{display:grid;grid-template-columns:repeat(4,1fr);gap:24px;padding:32px 64px}"
        ".card{background:#fff;border-radius:12px;box-shadow:0 2px 12px rgba(0,0,0,.12);padding:16px}"
        "</style></head><body><header><h1>Field notes</h1></header><div class=hero></div><div class=grid>";
    for (int i = 0; i < 8; ++i)
        html += "<div class=card><h3>Story " + std::to_string(i + 1) +
                "</h3><p>A preview shows this page beside the option page while the presentation is set up.</p></div>";
    return html + "</div></body></html>";
}

// A preview renderer at one render scale with the page loaded and painted.
struct Renderer {
    GObjectRef<WebKitNetworkSession> session = GObjectRef<WebKitNetworkSession>::adopt(makeEphemeralNetworkSession());
    std::unique_ptr<OffscreenRenderer> renderer;

    Renderer(double scale, const std::string& url) {
        VelraNoSafeAreaWebView::Configuration configuration;
        configuration.networkSession = session.get();
        configuration.preview = true;
        configuration.userScripts.push_back({previewGuardScript, true, true});
        renderer = std::make_unique<OffscreenRenderer>(std::make_unique<VelraNoSafeAreaWebView>(configuration),
                                                       Size{1450, 900}, scale);
        renderer->putIntoService({1450, 900});
        renderer->webView().loadRequest(url);
        pumpUntil([&] { return renderer->webView().url() == url && !renderer->webView().isLoading(); });
        pump(0.5);
    }

    // Snapshot to image on the main thread; the content test timed on its own.
    bool snapshotOnce(double& snapshotSeconds, double& testSeconds, double* longestTurn = nullptr) {
        const double scale = renderer->renderScale();
        bool done = false;
        ImageRef image;
        const auto start = Clock::now();
        renderer->webView().takeSnapshot(kWebsitePreviewSnapshotRect, static_cast<int>(1450 * scale), [&](ImageRef i) {
            image = std::move(i);
            done = true;
        });
        if (!pumpUntil([&] { return done; }, 30, longestTurn) || !image) return false;
        snapshotSeconds = secondsSince(start);
        const auto testStart = Clock::now();
        const bool content = snapshotHasVisibleContent(image);
        testSeconds = secondsSince(testStart);
        return content;
    }
};

struct Fixture {
    BenchDisplay display;
    std::unique_ptr<LoopbackPage> page;
    std::unique_ptr<Renderer> twice, once;

    Fixture() {
        page = std::make_unique<LoopbackPage>(makePage());
        twice = std::make_unique<Renderer>(2.0, page->url());
        once = std::make_unique<Renderer>(1.0, page->url());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_PreviewSnapshotAtTwoPixelsAPoint(benchmark::State& state) {
    auto& f = fixture();
    double s2 = 0, t2 = 0, s1 = 0, t1 = 0;
    f.twice->snapshotOnce(s2, t2);  // first snapshots warm WebKit's paths
    f.once->snapshotOnce(s1, t1);
    double sum2 = 0, sum1 = 0, sumTest2 = 0, sumTest1 = 0, longestTurn = 0, longestIdleTurn = 0;
    int n = 0;
    for (auto _ : state) {
        if (!f.twice->snapshotOnce(s2, t2, &longestTurn) || !f.once->snapshotOnce(s1, t1)) {
            state.SkipWithError("no snapshot with content");
            return;
        }
        state.SetIterationTime(s2 + t2);
        sum2 += s2 + t2;
        sum1 += s1 + t1;
        sumTest2 += t2;
        sumTest1 += t1;
        ++n;
    }
    pumpUntil([] { return false; }, sum2, &longestIdleTurn);
    state.counters["ms_2x"] = 1000 * sum2 / n;
    state.counters["ms_1x"] = 1000 * sum1 / n;
    state.counters["2x_vs_1x"] = sum2 / sum1;
    state.counters["ms_content_test_2x"] = 1000 * sumTest2 / n;
    state.counters["content_test_share_2x"] = sumTest2 / (sum2 - sumTest2);
    state.counters["content_test_share_1x"] = sumTest1 / (sum1 - sumTest1);
    state.counters["ms_longest_main_turn_2x"] = 1000 * longestTurn;
    state.counters["ms_longest_main_turn_idle"] = 1000 * longestIdleTurn;
}
BENCHMARK(BM_PreviewSnapshotAtTwoPixelsAPoint)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
