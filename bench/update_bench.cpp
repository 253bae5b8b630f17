// Installing an update: signature check and unpacking of a 60 MB signed archive against plain
// `tar -xf` of the same archive (goal: at most 1.5 times as long, signature included), and the
// longest stall of the main loop while the engine downloads, verifies and unpacks it from a
// loopback server running on a thread of its own (goal: under 16.7 ms).

#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "../tests/updates/UpdateFixtures.h"
#include <libsoup/soup.h>
#include "updates/engine/UpdateArchive.h"
#include "updates/engine/UpdateEngine.h"
#include "updates/engine/UpdateSignature.h"

using namespace velra;
namespace fs = std::filesystem;

namespace {

// The 60 MB payload is kept twice, as a file for tar, the verifier and the unpacker and in memory
// for the loopback server. The signature covers those same bytes, so one key and one archive serve
// every benchmark here.
struct Fixture {
    fs::path base;
    fs::path archive;
    std::string bytes;
    velra::testing::TestSigningKey key;
    std::vector<std::uint8_t> signature;

    Fixture() {
        // g_mkdtemp replaces the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/velra-update-bench-XXXXXX";
        base = g_mkdtemp(pattern);
        // 60 MB that does not compress: 24 files of 2.5 MB, plus the release's own entries.
        std::mt19937_64 rng(42);
        std::vector<velra::testing::ArchiveEntry> extra;
        for (int i = 0; i < 24; ++i) {
            std::string data(2'500'000, '\0');
            // 2,500,000 is a multiple of 8, so 312,500 draws fill the string exactly and no zero
            // tail is left to compress. The generator's seed is fixed, so each run packs the same
            // data.
            for (std::size_t j = 0; j + 8 <= data.size(); j += 8) {
                const std::uint64_t v = rng();
                std::memcpy(data.data() + j, &v, 8);
            }
            extra.push_back({"lib/part-" + std::to_string(i) + ".bin", std::move(data)});
        }
        bytes = velra::testing::makeTarGz(velra::testing::releaseEntries("1.27", extra));
        archive = base / "velra-1.27.tar.gz";
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before anything reads it.
        std::ofstream(archive, std::ios::binary) << bytes;
        signature = key.sign(bytes);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    // The counter never repeats a name (out-1, out-2, ...), so no run unpacks over the files of an
    // earlier one. The folders lie under base, so the destructor also clears those that a
    // benchmark leaves behind.
    fs::path freshFolder() {
        static int n = 0;
        const fs::path folder = base / ("out-" + std::to_string(++n));
        fs::create_directories(folder);
        return folder;
    }
};

// Built on the first call, which each benchmark makes before its timed loop, so making and signing
// the archive is not measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_TarExtract(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path out = f.freshFolder();
        state.ResumeTiming();
        // The quotes suffice because these paths hold no quote character themselves. The time
        // includes starting the shell and tar.
        const std::string command = "tar -xf '" + f.archive.string() + "' -C '" + out.string() + "'";
        if (std::system(command.c_str()) != 0) state.SkipWithError("tar failed");
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(f.bytes.size()) / 1e6;
}
// Real time, because the work happens in a child process, which this process's own processor time
// would miss.
BENCHMARK(BM_TarExtract)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyAndUnpack(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path out = f.freshFolder();
        state.ResumeTiming();
        if (!updates::verifyUpdateSignature(f.archive, f.signature, f.key.publicKey)) state.SkipWithError("not verified");
        // The two results read in opposite ways: the verifier returns true on success, while the
        // unpacker returns something that tests true on failure.
        if (updates::unpackUpdateArchive(f.archive, out)) state.SkipWithError("unpack failed");
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VerifyAndUnpack)->Unit(benchmark::kMillisecond)->UseRealTime();

// The signature's share of BM_VerifyAndUnpack. It writes nothing, so it needs no fresh folder and
// no paused timing.
void BM_VerifyOnly(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(updates::verifyUpdateSignature(f.archive, f.signature, f.key.publicKey));
}
BENCHMARK(BM_VerifyOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Says yes to everything and notes when the cycle is over.
struct Driver : updates::UpdateDriver {
    bool done = false;
    bool failed = false;
    bool downloading = false;
    bool extracting = false;
    void foundValidUpdate(const updates::UpdateItem&) override {}
    // The feed offers 1.27 to an installed 1.26, so finding no update counts as a failure.
    void foundNoUpdate() override { done = failed = true; }
    void finishedUpdateCycle() override { done = true; }
    void userCheckStarted() override {}
    void updateFound(const updates::UpdateItem&, updates::UpdateStage, updates::UpdateReply reply) override {
        reply(updates::UpdateChoice::install);
    }
    void updateNotFound(updates::Acknowledgement ack) override { ack(); }
    // Only failed is set here; the measuring loop ends on done, which other callbacks set.
    void updaterError(const updates::UpdateError&, updates::Acknowledgement ack) override {
        failed = true;
        ack();
    }
    void downloadStarted() override { downloading = true; }
    void expectedContentLength(std::uint64_t) override {}
    void receivedData(std::uint64_t) override {}
    void extractionStarted() override { extracting = true; }
    void extractionProgress(double) override {}
    // The reply is deliberately not called: the measurement ends once the update is ready, before
    // anything is installed.
    void readyToInstall(updates::UpdateReply) override { done = true; }
    void installing() override {}
    void installedAndRelaunched(updates::Acknowledgement ack) override { ack(); }
    void cycleDismissed() override {}
    void bringToAttention() override {}
};

// The longest gap between two turns of the main loop from the start of the download to
// ready-to-install (the feed's request, which sets up the HTTP client once, comes before).
void BM_MainLoopStallDuringUpdate(benchmark::State& state) {
    auto& f = fixture();
    // The server answers from a thread of its own, so its copying is not counted as our stall.
    std::string feedURL;
    GMainLoop* serverLoop = nullptr;
    std::thread server([&] {
        GMainContext* context = g_main_context_new();
        // libsoup attaches its listening sources to the thread's default context. Without this
        // push, requests would be served on the main loop and counted in the very stall being
        // measured.
        g_main_context_push_thread_default(context);
        {
            // Two routes: the feed and the archive.
            struct Routes {
                std::string feed, archive;
            } routes;
            SoupServer* loopback = soup_server_new(nullptr, nullptr);
            soup_server_add_handler(
                loopback, nullptr,
                [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
                    auto* r = static_cast<Routes*>(data);
                    const bool feed = std::string(path) == "/feed.json";
                    // Any path other than /feed.json gets the archive.
                    const std::string& body = feed ? r->feed : r->archive;
                    soup_server_message_set_status(message, 200, nullptr);
                    // SOUP_MEMORY_STATIC passes the body without copying it, so routes must stay
                    // unchanged and alive while the loop runs. It does: it leaves scope only after
                    // the server is released.
                    soup_server_message_set_response(message, feed ? "application/json" : "application/octet-stream",
                                                     SOUP_MEMORY_STATIC, body.data(), body.size());
                },
                &routes, nullptr);
            // Port 0 lets the system pick a free port, so the address, and the feed text that
            // contains it, can only be made after listening has begun.
            GSocketAddress* address = g_inet_socket_address_new_from_string("127.0.0.1", 0);
            soup_server_listen(loopback, address, static_cast<SoupServerListenOptions>(0), nullptr);
            g_object_unref(address);
            GSList* uris = soup_server_get_uris(loopback);
            gchar* baseURL = g_uri_to_string(static_cast<GUri*>(uris->data));
            std::string base = baseURL;
            g_free(baseURL);
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            // Without this, a base ending in "/" would give "//feed.json", which fails the
            // handler's exact comparison and would be answered with the archive.
            if (base.back() == '/') base.pop_back();
            gchar* encoded = g_base64_encode(f.signature.data(), f.signature.size());
            routes.feed = std::string("{\"version\": \"1.27\", \"url\": \"") + base + "/u.tar.gz\", \"length\": " +
                          std::to_string(f.bytes.size()) + ", \"signature\": \"" + encoded + "\"}";
            g_free(encoded);
            routes.archive = f.bytes;
            serverLoop = g_main_loop_new(context, FALSE);
            feedURL = base + "/feed.json";
            g_main_loop_run(serverLoop);
            soup_server_disconnect(loopback);
            g_object_unref(loopback);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
    while (feedURL.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    double worst = 0, worstDownloading = 0;
    for (auto _ : state) {
        // Each iteration gets its own install root and download folder, so nothing fetched earlier
        // can shorten the next update.
        const fs::path root = f.freshFolder();
        velra::testing::makeInstallRoot(root);
        updates::UpdateEngineConfiguration config;
        config.feedURL = feedURL;
        config.currentVersion = "1.26";
        config.publicKey = f.key.publicKey;
        config.installRoot = root;
        config.downloadFolder = f.freshFolder();
        auto engine = updates::makeFeedUpdateEngine(config);
        Driver driver;
        engine->setDriver(&driver);
        engine->start();
        engine->checkForUpdates();
        auto last = std::chrono::steady_clock::now();
        while (!driver.done) {
            // FALSE makes the call return when nothing is pending, so waiting for the network is
            // not taken for a stall. A gap is one turn plus the 200 µs sleep below, so even an
            // idle loop reads slightly above 0.2 ms.
            g_main_context_iteration(nullptr, FALSE);
            const auto now = std::chrono::steady_clock::now();
            const double gap = std::chrono::duration<double, std::milli>(now - last).count();
            if (driver.downloading) worst = std::max(worst, gap);
            // The flags are read after the turn, so the one in which extraction starts counts
            // towards worst but not here.
            if (driver.downloading && !driver.extracting) worstDownloading = std::max(worstDownloading, gap);
            last = now;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (driver.failed) state.SkipWithError("the update failed");
    }
    // The worst gaps over all iterations are the result; the benchmark's own time is that of whole
    // updates.
    state.counters["worst_stall_ms"] = worst;
    state.counters["worst_while_downloading_ms"] = worstDownloading;
    // Quitting from another thread is allowed and wakes the loop. The join then waits for the
    // server's clean-up, and only after it is the loop released, since the thread uses it until
    // then.
    g_main_loop_quit(serverLoop);
    server.join();
    g_main_loop_unref(serverLoop);
}
BENCHMARK(BM_MainLoopStallDuringUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
