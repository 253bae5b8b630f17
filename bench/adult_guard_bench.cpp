// The adult-site guard: 1,000,000 isAdultURL calls against an 80,000-host list, on a mix of
// addresses a presentation meets (listed hosts, subdomains of listed hosts, ordinary sites with
// paths and queries, other schemes). The reference, measured in the same run, is splitting the
// same addresses with GLib's URI parser alone: the guard's floor, since it must read scheme and host.
// Building the set from the hosts text (once per process) is measured too.
//
//   build-web/bench/adult_guard_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <glib.h>

#include <random>
#include <string>
#include <vector>

#include "web/AdultSiteGuard.h"

using namespace velra;

namespace {

constexpr int kHosts = 80000;
constexpr int kCalls = 1000000;

const char* const kTlds[] = {"com", "net", "org", "xxx", "io", "co.uk", "de", "ru", "tv", "info"};

std::string randomLabel(std::mt19937& rng, int minLength, int maxLength) {
    std::uniform_int_distribution<int> length(minLength, maxLength), letter(0, 35);
    std::string s;
    for (int i = length(rng); i > 0; --i) {
        const int c = letter(rng);
        s += static_cast<char>(c < 26 ? 'a' + c : '0' + (c - 26));
    }
    return s;
}

struct Fixture {
    std::string hostsText;
    std::vector<std::string> listed;
    std::vector<std::string> urls;  // cycled through for the calls

    Fixture() {
        std::mt19937 rng(20240601);
        std::uniform_int_distribution<int> tld(0, std::size(kTlds) - 1);
        hostsText = "# generated list\n";
        for (int i = 0; i < kHosts; ++i) {
            std::string host = randomLabel(rng, 4, 14) + "." + kTlds[tld(rng)];
            hostsText += (i % 2 ? "127.0.0.1 " : "0.0.0.0 ") + host + "\n";
            listed.push_back(std::move(host));
        }
        std::uniform_int_distribution<int> pick(0, kHosts - 1), kind(0, 9);
        for (int i = 0; i < 10000; ++i) {
            const int k = kind(rng);
            if (k == 0) {
                urls.push_back("https://" + listed[pick(rng)] + "/");
            } else if (k == 1) {
                urls.push_back("https://cdn." + randomLabel(rng, 3, 6) + "." + listed[pick(rng)] + "/video/123?t=4");
            } else if (k == 2) {
                urls.push_back("mailto:someone@" + randomLabel(rng, 5, 10) + ".com");
            } else {
                urls.push_back("https://www." + randomLabel(rng, 5, 12) + "." + kTlds[tld(rng)] + "/" +
                               randomLabel(rng, 3, 20) + "/" + randomLabel(rng, 3, 20) + "?utm_source=" +
                               randomLabel(rng, 4, 8) + "&id=" + std::to_string(i));
            }
        }
    }
};

const Fixture& fixture() {
    static Fixture f;
    return f;
}

const AdultHostSet& hosts() {
    static AdultHostSet set = AdultHostSet::parse(fixture().hostsText);
    return set;
}

void BM_ParseHostList80k(benchmark::State& state) {
    const auto& text = fixture().hostsText;
    for (auto _ : state) {
        AdultHostSet set = AdultHostSet::parse(text);
        benchmark::DoNotOptimize(set.size());
    }
    state.counters["hosts"] = static_cast<double>(hosts().size());
    state.counters["MB"] = text.size() / 1e6;
}
BENCHMARK(BM_ParseHostList80k)->Unit(benchmark::kMillisecond);

void BM_IsAdultURL_1M(benchmark::State& state) {
    const auto& urls = fixture().urls;
    const auto& set = hosts();
    std::size_t adult = 0;
    for (auto _ : state) {
        adult = 0;
        for (int i = 0; i < kCalls; ++i) adult += isAdultURL(urls[i % urls.size()], set);
        benchmark::DoNotOptimize(adult);
    }
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(kCalls) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert) ;
    state.counters["adult_share"] = static_cast<double>(adult) / kCalls;
}
BENCHMARK(BM_IsAdultURL_1M)->Unit(benchmark::kMillisecond);

// Reference: only GLib's split of scheme and host, no lookup.
void BM_Reference_UriSplit_1M(benchmark::State& state) {
    const auto& urls = fixture().urls;
    for (auto _ : state) {
        std::size_t n = 0;
        for (int i = 0; i < kCalls; ++i) {
            const std::string text(urls[i % urls.size()]);
            gchar* scheme = nullptr;
            gchar* host = nullptr;
            if (g_uri_split(text.c_str(), G_URI_FLAGS_NONE, &scheme, nullptr, &host, nullptr, nullptr, nullptr,
                            nullptr, nullptr))
                n += host != nullptr;
            g_free(scheme);
            g_free(host);
        }
        benchmark::DoNotOptimize(n);
    }
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(kCalls) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Reference_UriSplit_1M)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
