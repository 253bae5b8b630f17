// The website and Figma preview loaders' work off the main thread.
//
// Social image scans: socialImageURLFromMetaTags and thumbnailURLFromEmbeddedJSON over generated
// pages of 100 KB, 1 MB and 5 MB that name no image, so every scan reads the whole page (the
// embedded-data scan four times, once per pattern). The reference, measured in the same run on
// the same text, is one plain byte search (std::string_view::find of a string that is not there).
// "x_plain" is the scan's time over the reference's: the goal is a ratio within 20 that stays flat
// as pages grow (linear). A page dense with meta tags is the scan's worst ordinary case.
//
//   build/bench/web_preview_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "web/SocialImageDiscovery.h"

using namespace velra;

namespace {

// ---- Generated pages ----

enum class PageKind {
    typical,    // a head of meta tags, embedded JSON, a body of cards with text
    metaDense,  // nothing but meta tags
};

std::string generatedPage(std::size_t bytes, PageKind kind) {
    std::mt19937 rng(20240607);
    auto word = [&rng] {
        static const char* const kWords[] = {"design", "présentation", "velra", "prototype", "screen",  "naïve",
                                             "layout", "colour",       "frame", "text",      "gallery", "über"};
        return std::string(kWords[rng() % std::size(kWords)]);
    };
    auto sentence = [&](int words) {
        std::string s;
        for (int i = 0; i < words; ++i) s += (i ? " " : "") + word();
        return s;
    };
    std::string page =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + sentence(6) + "</title>\n";
    if (kind == PageKind::metaDense) {
        while (page.size() < bytes)
            page += "<meta name=\"keywords-" + std::to_string(rng() % 1000) + "\" content=\"" + sentence(4) + "\">\n";
        return page;
    }
    for (int i = 0; i < 24; ++i)
        page += "<meta name=\"" + word() + "\" content=\"" + sentence(8) +
                "\">\n<link rel=\"preload\" href=\"/assets/" + word() + ".js\">\n";
    page += "<script type=\"application/json\" id=\"data\">{\"props\":{\"items\":[";
    for (int i = 0; i < 200; ++i)
        page += "{\"id\":" + std::to_string(i) + ",\"title\":\"" + sentence(5) +
                "\",\"href\":\"https:\\/\\/example.com\\/" + word() + "\"},";
    page += "{}]}}</script></head><body>\n";
    while (page.size() < bytes)
        page += "<div class=\"card\"><a href=\"/p/" + std::to_string(rng() % 100000) + "\">" + sentence(4) + "</a><p>" +
                sentence(30) + "</p><img src=\"/i/" + std::to_string(rng() % 1000) + ".jpg\" alt=\"" + word() +
                "\"></div>\n";
    page += "</body></html>";
    return page;
}

const Url& base() {
    static const Url url = *Url::parse("https://www.example.com/articles/page");
    return url;
}

// Seconds per call of `fn`, the best of a few timed batches.
double bestSecondsPerCall(const std::function<void()>& fn) {
    double best = 1e9;
    for (int batch = 0; batch < 5; ++batch) {
        const auto start = std::chrono::steady_clock::now();
        constexpr int kCalls = 20;
        for (int i = 0; i < kCalls; ++i) fn();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / kCalls);
    }
    return best;
}

// ---- Social image scans ----

using Scan = std::optional<Url> (*)(std::string_view, const Url&);

void runScan(benchmark::State& state, Scan scan, PageKind kind) {
    const std::string page = generatedPage(static_cast<std::size_t>(state.range(0)) * 1000, kind);
    const std::string_view text(page);
    double scanSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto found = scan(text, base());
        scanSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(found);
        if (found) state.SkipWithError("the generated page names an image");
    }
    const double plain = bestSecondsPerCall([&] { benchmark::DoNotOptimize(text.find("og:image:secure_url")); });
    const double perScan = scanSeconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["MB"] = page.size() / 1e6;
    state.counters["scan_ms"] = perScan * 1e3;
    state.counters["plain_ms"] = plain * 1e3;
    state.counters["x_plain"] = perScan / plain;
}

void BM_MetaTagScan(benchmark::State& state) { runScan(state, &socialImageURLFromMetaTags, PageKind::typical); }
void BM_EmbeddedJSONScan(benchmark::State& state) { runScan(state, &thumbnailURLFromEmbeddedJSON, PageKind::typical); }
void BM_MetaTagScan_MetaDense(benchmark::State& state) {
    runScan(state, &socialImageURLFromMetaTags, PageKind::metaDense);
}

BENCHMARK(BM_MetaTagScan)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbeddedJSONScan)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetaTagScan_MetaDense)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
