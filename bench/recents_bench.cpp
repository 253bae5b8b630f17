// What the recents cost with hundreds of full-screen screenshots: 500 realistic 2880 x 1800 PNG
// files, stored as 50 sessions of 10 and as 500 sessions of 1.
//   - load: the store read and every session rebuilt (headers only), against the reference of one
//     full decode of one of those screenshots in the same run (goal: the whole load under one
//     decode); the resident size after the load.
//   - save: one save of the list (preview files already there, as in every save after the first)
//     against two atomic writes of the same JSON bytes (the backup and the list).

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>

#include "FrameBenchSupport.h"
#include "core/Files.h"
#include "core/Image.h"
#include "recents/RecentSessionsStore.h"

using namespace velra;
namespace fs = std::filesystem;

namespace {

const std::string kAccount = "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13";

// A desktop screenshot: a menu bar, a browser window with text lines and a photo, a wallpaper
// gradient. The photo's noise keeps the PNG near a real screenshot's size.
ImageRef desktopScreenshot() {
    constexpr int w = 2880, h = 1800;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    std::mt19937 rng(11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t c = 0xFF000000 | ((40 + x * 60 / w) << 16) | ((50 + y * 80 / h) << 8) | 140;
            if (y < 48) c = 0xFFECECEC;
            const bool inWindow = x > 240 && x < 2640 && y > 120 && y < 1700;
            if (inWindow) {
                c = y < 200 ? 0xFFDADADA : 0xFFFFFFFF;
                if (y > 260 && y < 900 && x > 400 && x < 1500 && (y / 30) % 2 == 0 && x % 11 < 7 && rng() % 4 != 0)
                    c = 0xFF2A2A2A;
                if (y > 960 && y < 1600 && x > 400 && x < 1800) {
                    const std::uint32_t n = rng() & 0x1F;
                    c = 0xFF000000 | ((120 + n + x / 40) << 16) | ((90 + n + y / 50) << 8) | (60 + n);
                }
            }
            px[static_cast<std::size_t>(y) * w + x] = c;
        }
    return Image::fromPixels(w, h, std::move(px));
}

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

struct Corpus {
    fs::path shotsRoot;
    std::vector<fs::path> files;  // 500 copies of one screenshot
    std::size_t pngBytes = 0;
    double decodeSeconds = 0;     // one full decode, the reference
};

const Corpus& corpus() {
    static const Corpus made = [] {
        Corpus c;
        const fs::path home = bench::makeBenchHome("velra-recents-bench");
        c.shotsRoot = home / "Pictures/My Velra Shots";
        const auto png = codec::encodePNG(*desktopScreenshot(), 1);
        c.pngBytes = png->size();
        for (int i = 0; i < 500; ++i) {
            const fs::path folder = c.shotsRoot / ("Session " + std::to_string(i / 10));
            fs::create_directories(folder);
            c.files.push_back(folder / ("Screenshot " + std::to_string(i) + ".png"));
            std::ofstream(c.files.back(), std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                                  static_cast<std::streamsize>(png->size()));
        }
        std::vector<double> times;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(codec::decodeFile(c.files[static_cast<std::size_t>(i)]));
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        c.decodeSeconds = bench::median(times);
        return c;
    }();
    return made;
}

// A store of `sessions` sessions holding `perSession` of the corpus' files each, saved once (so
// the preview files exist); its save request.
RecentSessionsStore::SaveRequest makeStore(const RecentSessionsStore& store, int sessions, int perSession) {
    RecentSessionsStore::SaveRequest request;
    std::size_t next = 0;
    for (int s = 0; s < sessions; ++s) {
        FreeHomeView::RecentPresentationSession session;
        session.id = Uuid::generate();
        session.ownerAccountID = kAccount;
        session.date = 1796000000.0 - s * 3600;
        session.title = "Session " + std::to_string(s);
        session.shotsFolderURL = corpus().files[next].parent_path();
        for (int i = 0; i < perSession; ++i, ++next) {
            const fs::path& file = corpus().files[next];
            session.fullScreenScreenshots.push_back({Uuid::generate(), ImageSource::file(file, 2880, 1800), file,
                                                     session.date + i});
        }
        // A small preview (a row's picture) so the set-up does not encode 500 full-size PNGs.
        session.previewImage = ImageSource::bitmap(Image::filled(342, 180, 0xFF335577));
        request.records.push_back(RecentSessionsStore::savedRecord(session, kAccount));
        request.previews.push_back({session.id, session.previewImage});
    }
    store.save(request);
    return request;
}

RecentSessionsStore storeFor(int sessions, int perSession) {
    return RecentSessionsStore(corpus().shotsRoot.parent_path().parent_path() / ".local/share/velra/Accounts" / kAccount /
                                   ("RecentSessions-" + std::to_string(sessions) + "x" + std::to_string(perSession)),
                               corpus().shotsRoot);
}

void BM_FullScreenshotDecode(benchmark::State& state) {
    corpus();  // made before the clock runs
    for (auto _ : state) benchmark::DoNotOptimize(codec::decodeFile(corpus().files[0]));
    state.counters["png_MB"] = static_cast<double>(corpus().pngBytes) / 1e6;
}
BENCHMARK(BM_FullScreenshotDecode)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
    const int sessions = static_cast<int>(state.range(0)), perSession = static_cast<int>(state.range(1));
    const RecentSessionsStore store = storeFor(sessions, perSession);
    makeStore(store, sessions, perSession);
    std::size_t shown = 0;
    long before = 0, after = 0;
    std::vector<double> times;
    for (auto _ : state) {
        // The first load's growth; later ones reuse what the allocator kept.
        if (times.empty()) before = residentKiB();
        const auto start = std::chrono::steady_clock::now();
        auto loaded = store.load(kAccount);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (times.size() == 1) after = residentKiB();
        shown = 0;
        for (const auto& s : loaded.sessions) shown += s.fullScreenScreenshots.size();
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["screenshots"] = static_cast<double>(shown);
    state.counters["decode_ms"] = corpus().decodeSeconds * 1e3;
    state.counters["load_per_decode"] = bench::median(times) / corpus().decodeSeconds;
    state.counters["rss_MiB"] = static_cast<double>(after) / 1024.0;
    state.counters["rss_growth_MiB"] = static_cast<double>(after - before) / 1024.0;
}
BENCHMARK(BM_Load)->Args({50, 10})->Args({500, 1})->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
    const int sessions = static_cast<int>(state.range(0)), perSession = static_cast<int>(state.range(1));
    const RecentSessionsStore store = storeFor(sessions, perSession);
    const auto request = makeStore(store, sessions, perSession);
    const std::string json = RecentSessionsStore::encodeRecords(request.records);
    const fs::path reference = store.folder() / "reference.json";
    std::vector<double> saves, writes;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        store.save(request);
        saves.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        files::writeAtomically(reference, json);
        files::writeAtomically(reference, json);
        writes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.ResumeTiming();
    }
    state.counters["json_KB"] = static_cast<double>(json.size()) / 1e3;
    state.counters["save_per_two_writes"] = bench::median(saves) / bench::median(writes);
}
BENCHMARK(BM_Save)->Args({50, 10})->Args({500, 1})->Unit(benchmark::kMillisecond);

// The recents views' first paint (the home tray, the open list) and the resident size after
// scrolling the list and showing ten screenshots in the viewer are measured with the views, and
// join this file there.

}  // namespace

BENCHMARK_MAIN();
