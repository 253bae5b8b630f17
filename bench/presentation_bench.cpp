// From startPresentation to readiness for a 1 MB page served on loopback, shown by the website
// surface in the presentation window (the controller, its window, root view and layers, the surface's
// readiness probe and the controller's 0.2 s reveal). The reference, measured in the same run, is the
// same surface alone in a plain window, from construction to its own ready report: the ratio is what
// the presentation adds around the page load.
//
//   dbus-run-session -- build/bench/presentation_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <string>

#include "WebBenchSupport.h"
#include "presentation/GtkPresentationEnvironment.h"
#include "presentation/PresentationSessionController.h"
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
    std::unique_ptr<LoopbackPage> page;
    std::unique_ptr<PresentationSessionController> controller;

    Fixture() {
        page = std::make_unique<LoopbackPage>(makePage());
        controller = std::make_unique<PresentationSessionController>(GtkPresentationEnvironment::shared());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The presented page: start to the report, start to the published readiness.
bool presentOnce(double& toReport, double& toReady) {
    auto& f = fixture();
    const Uuid id = Uuid::generate();
    bool reported = false;
    auto surface = std::make_shared<WebsitePresentationSurface>(f.page->url());
    surface->onReady = [&reported, &f, id] {
        reported = true;
        f.controller->markContentReady(id);
    };
    const auto start = Clock::now();
    f.controller->startPresentation(surface, id, PresentationLoadingKind::website, false, false, false, true, 1440,
                                    900, 18);
    surface.reset();
    if (!pumpUntil([&] { return reported; })) return false;
    toReport = secondsSince(start);
    if (!pumpUntil([&] { return f.controller->isPresentationContentReady.get(); })) return false;
    toReady = secondsSince(start);
    f.controller->stopPresentation(false);
    pump(0.2);
    return true;
}

// The reference: the surface alone in a plain window, construction to its ready report.
bool surfaceAlone(double& toReport) {
    auto& f = fixture();
    bool reported = false;
    const auto start = Clock::now();
    auto surface = std::make_unique<WebsitePresentationSurface>(f.page->url());
    surface->onReady = [&reported] { reported = true; };
    Gtk::Window window;
    window.set_default_size(1440, 900);
    window.set_child(surface->widget());
    window.present();
    const bool ok = pumpUntil([&] { return reported; });
    toReport = secondsSince(start);
    window.unset_child();
    window.hide();
    surface.reset();
    pump(0.2);
    return ok;
}

void BM_WebsitePresentationToReady(benchmark::State& state) {
    double warmReport = 0, warmReady = 0;
    presentOnce(warmReport, warmReady);  // the first web process start is not part of a presentation
    double report = 0, ready = 0, reference = 0, sumReport = 0, sumReady = 0, sumReference = 0;
    int n = 0;
    for (auto _ : state) {
        if (!surfaceAlone(reference) || !presentOnce(report, ready)) {
            state.SkipWithError("page did not become ready");
            return;
        }
        state.SetIterationTime(ready);
        sumReport += report;
        sumReady += ready;
        sumReference += reference;
        ++n;
    }
    state.counters["page_bytes"] = static_cast<double>(fixture().page->size());
    state.counters["ms_to_report"] = 1000 * sumReport / n;
    state.counters["ms_to_ready"] = 1000 * sumReady / n;
    state.counters["ms_surface_alone"] = 1000 * sumReference / n;
    state.counters["ready_vs_alone"] = sumReady / sumReference;
    state.counters["report_vs_alone"] = sumReport / sumReference;
}
BENCHMARK(BM_WebsitePresentationToReady)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
