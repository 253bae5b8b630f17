// The adult-site guard with the list Velra ships (61,186 hosts).
//   - first use: the process's first isAdultURL, which reads the bundled list and builds the host
//     set, timed once; then the same build repeated (loadBundledAdultHostSet), quiet and with every
//     core kept busy. References in the same run: one pass that only finds the lines of the same
//     text (the floor of any parse) and a steady-state call.
//   - calls: 1,000,000 isAdultURL calls on a mix of addresses a presentation meets (listed hosts,
//     subdomains of listed hosts, ordinary sites with paths and queries, other schemes), against
//     GLib's split of scheme and host alone (the guard's floor, since it must read both).
//   - cost: the heap and resident size the built set holds, the list's share of the executable
//     (the resources section, and the list's stored bytes in it), each against the list's size.
//
//   build/bench/adult_guard_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <elf.h>
#include <gio/gio.h>
#include <glib.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "web/AdultSiteGuard.h"

using namespace velra;

extern "C" GResource* velra_get_resource(void);

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kListResource = "/com/lomex/velra/data/adult-domains.hosts";
constexpr int kCalls = 1000000;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string bundledText() {
    GBytes* bytes = g_resource_lookup_data(velra_get_resource(), kListResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data, size);
    g_bytes_unref(bytes);
    return text;
}

std::vector<std::string> listedHosts(const std::string& text) {
    std::vector<std::string> hosts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.starts_with("0.0.0.0 ")) hosts.push_back(line.substr(8));
        start = end + 1;
    }
    return hosts;
}

std::string randomLabel(std::mt19937& rng, int minLength, int maxLength) {
    std::uniform_int_distribution<int> length(minLength, maxLength), letter(0, 25);
    std::string s;
    for (int i = length(rng); i > 0; --i) s += static_cast<char>('a' + letter(rng));
    return s;
}

struct Fixture {
    std::string text;                // the bundled list
    std::vector<std::string> urls;   // cycled through for the calls
    double firstCallMs = 0;          // the process's first isAdultURL
    bool firstCallAdult = false;

    Fixture() {
        // Before anything else touches the guard: this is the one first use of the process.
        const auto start = Clock::now();
        firstCallAdult = isAdultURL("https://www.pornhub.com/view_video.php?viewkey=1");
        firstCallMs = millisecondsSince(start);

        text = bundledText();
        const auto listed = listedHosts(text);
        const char* const sites[] = {"github.com", "figma.com", "dribbble.com", "nytimes.com", "wikipedia.org",
                                     "apple.com", "stripe.com", "vercel.app", "medium.com", "bbc.co.uk"};
        std::mt19937 rng(20240601);
        std::uniform_int_distribution<std::size_t> pick(0, listed.size() - 1), site(0, std::size(sites) - 1);
        std::uniform_int_distribution<int> kind(0, 9);
        for (int i = 0; i < 10000; ++i) {
            const int k = kind(rng);
            if (k == 0) {
                urls.push_back("https://" + listed[pick(rng)] + "/");
            } else if (k == 1) {
                urls.push_back("https://cdn." + randomLabel(rng, 3, 6) + "." + listed[pick(rng)] + "/video/123?t=4");
            } else if (k == 2) {
                urls.push_back("mailto:someone@" + randomLabel(rng, 5, 10) + ".com");
            } else {
                urls.push_back("https://www." + std::string(sites[site(rng)]) + "/" + randomLabel(rng, 3, 20) + "/" +
                               randomLabel(rng, 3, 20) + "?utm_source=" + randomLabel(rng, 4, 8) +
                               "&id=" + std::to_string(i));
            }
        }
    }
};

const Fixture& fixture() {
    static Fixture f;
    return f;
}

// Every core busy with arithmetic while it lives.
class Load {
public:
    Load() {
        for (unsigned i = 0, n = std::max(1u, std::thread::hardware_concurrency()); i < n; ++i)
            threads_.emplace_back([this] {
                volatile double x = 1;
                while (!stop_.load(std::memory_order_relaxed)) x = x * 1.0000001 + 1e-9;
            });
    }
    ~Load() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The floor of reading the list: one pass that finds every line, nothing kept.
double lineScanMs(const std::string& text) {
    const auto start = Clock::now();
    std::size_t lines = 0;
    for (const char* p = text.data(), *end = p + text.size(); (p = static_cast<const char*>(std::memchr(p, '\n', end - p)));
         ++p)
        ++lines;
    benchmark::DoNotOptimize(lines);
    return millisecondsSince(start);
}

double steadyCallNs(const AdultHostSet& set) {
    const auto& urls = fixture().urls;
    const auto start = Clock::now();
    std::size_t adult = 0;
    for (std::size_t i = 0; i < urls.size(); ++i) adult += isAdultURL(urls[i], set);
    benchmark::DoNotOptimize(adult);
    return millisecondsSince(start) * 1e6 / urls.size();
}

void BM_FirstUse(benchmark::State& state) {
    const auto& f = fixture();
    const bool underLoad = state.range(0) != 0;
    std::vector<double> builds, reads, scans;
    std::size_t hosts = 0;
    {
        std::optional<Load> load;
        if (underLoad) load.emplace();
        for (auto _ : state) {
            const auto start = Clock::now();
            AdultHostSet set = loadBundledAdultHostSet();
            builds.push_back(millisecondsSince(start));
            hosts = set.size();
            const auto readStart = Clock::now();
            benchmark::DoNotOptimize(bundledText().size());
            reads.push_back(millisecondsSince(readStart));
            scans.push_back(lineScanMs(f.text));
        }
    }
    const double build = median(builds);
    state.counters["hosts"] = static_cast<double>(hosts);
    state.counters["build_ms"] = build;
    state.counters["of_it_read_ms"] = median(reads);
    state.counters["build_per_line_scan"] = build / median(scans);
    if (!underLoad) {
        state.counters["first_call_ms"] = f.firstCallMs;
        state.counters["first_call_adult"] = f.firstCallAdult;
        state.counters["first_per_steady_call"] = f.firstCallMs * 1e6 / steadyCallNs(adultHostSet());
    }
}
BENCHMARK(BM_FirstUse)->ArgName("load")->Arg(0)->Arg(1)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_IsAdultURL_1M(benchmark::State& state) {
    const auto& urls = fixture().urls;
    const auto& set = adultHostSet();
    std::size_t adult = 0;
    for (auto _ : state) {
        adult = 0;
        for (int i = 0; i < kCalls; ++i) adult += isAdultURL(urls[i % urls.size()], set);
        benchmark::DoNotOptimize(adult);
    }
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(kCalls) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(kCalls) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Reference_UriSplit_1M)->Unit(benchmark::kMillisecond);

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// The size of one section of this executable (the resources are linked in as ".gresource.velra").
std::size_t sectionSize(const char* name) {
    std::ifstream file("/proc/self/exe", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(Elf64_Ehdr)) return 0;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    const auto section = [&](int i) {
        Elf64_Shdr s;
        std::memcpy(&s, bytes.data() + header.e_shoff + std::size_t(i) * header.e_shentsize, sizeof s);
        return s;
    };
    const Elf64_Shdr names = section(header.e_shstrndx);
    for (int i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr s = section(i);
        if (std::strcmp(bytes.data() + names.sh_offset + s.sh_name, name) == 0) return s.sh_size;
    }
    return 0;
}

void BM_Cost(benchmark::State& state) {
    const auto& f = fixture();
    std::size_t heapBytes = 0;
    long residentGrowthKiB = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const std::size_t heapBefore = mallinfo2().uordblks;
        const long residentBefore = residentKiB();
        auto* set = new AdultHostSet(loadBundledAdultHostSet());
        heapBytes = mallinfo2().uordblks - heapBefore;
        residentGrowthKiB = residentKiB() - residentBefore;
        delete set;
    }
    gsize listBytes = 0;
    guint32 flags = 0;
    g_resource_get_info(velra_get_resource(), kListResource, G_RESOURCE_LOOKUP_FLAGS_NONE, &listBytes, &flags, nullptr);
    // The list's stored bytes: as is, or as the resource compiler's zlib (level 9) stores it.
    std::size_t storedBytes = listBytes;
    if (flags & G_RESOURCE_FLAGS_COMPRESSED) {
        uLongf packed = compressBound(f.text.size());
        std::vector<Bytef> out(packed);
        compress2(out.data(), &packed, reinterpret_cast<const Bytef*>(f.text.data()), f.text.size(), 9);
        storedBytes = packed;
    }
    const std::size_t section = sectionSize(".gresource.velra");
    state.counters["list_MB"] = listBytes / 1e6;
    state.counters["list_stored_MB"] = storedBytes / 1e6;
    state.counters["resources_section_MB"] = section / 1e6;
    state.counters["list_share_of_section"] = section ? double(storedBytes) / section : 0;
    state.counters["set_heap_MB"] = heapBytes / 1e6;
    state.counters["set_heap_per_list_byte"] = double(heapBytes) / listBytes;
    state.counters["set_rss_growth_MB"] = residentGrowthKiB * 1024 / 1e6;
}
BENCHMARK(BM_Cost)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
