// From the screenshot chord to the PNG on disk, at 1920 x 1080 and 3840 x 2160, on private Xvfb
// servers showing screens of real work rendered by WebKit (a documentation page, a photo grid, a
// dark code editor; BenchScreens.h). The chord is injected with XTest and travels through the
// RECORD tap like a real key press; the time to the detection is the grab (tap, SHM read and
// pixel conversion), then the shot writer's own write (writeShot: the PNG, begun at the grab on a
// thread of its own, taken once the file is open, then journaled, written, flushed and named) into
// a session folder, in turns with the same shot written the older way (the plain atomic write of
// the whole PNG after its journal entry). The running application
// measures itself as well: build/velra presents the same screen and logs the time from each chord
// to the file. `scrot` (whole process) on the same screen is the reference, `import -window root`
// another. The grab and the pixel conversion are also timed alone.
//
// After the run a table gives, per screen, the chord to the PNG (bench, before, application)
// against scrot's whole process and the files' sizes (the goal: a tenth of scrot's time at no
// larger a file). Everything is written under a temporary HOME of the run's own.
//
//   build/bench/capture_bench --benchmark_counters_tabular=true
// The Wayland part (WaylandCaptureBench.h) runs where tools/headless-wayland gives it a desktop.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gio/gio.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>

#include "BenchScreens.h"
#include "capture/ShotDelivery.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "capture/VelraShotsStorage.h"
#include "capture/VelraShotsStorageJournal.h"
#include "core/Files.h"
#include "core/PngEncoder.h"
#include "platform/X11ScreenCapture.h"
#include "support/VelraProcess.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using namespace velra;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Processor time of the whole process (every thread), in milliseconds. On a machine shared with
// other work the encode's wall time is mostly waiting for a processor; its processor time divided
// by its strips is what it takes with a processor for each strip.
double processMs() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

void pump(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end)
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

template <class F>
bool pumpUntil(F done, double seconds = 10) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

// One private Xvfb of a size, with a screen painted on it and a client injecting input.
struct Screen {
    GSubprocess* server = nullptr;
    std::string display;
    Display* injector = nullptr;
    ::Window window = 0;
    int width = 0, height = 0;
    int shown = -1;

    Screen(int w, int h) : width(w), height(h) {
        int fds[2];
        if (pipe(fds) != 0) return;
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
        g_subprocess_launcher_take_fd(launcher, fds[1], 3);
        g_subprocess_launcher_set_child_setup(
            launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
        const std::string size = std::to_string(w) + "x" + std::to_string(h) + "x24";
        server = g_subprocess_launcher_spawn(launcher, nullptr, "Xvfb", "-displayfd", "3", "-screen", "0", size.c_str(),
                                             "-noreset", "-nolisten", "tcp", "+extension", "RECORD", "+extension",
                                             "XTEST", nullptr);
        g_object_unref(launcher);
        std::string number;
        char c = 0;
        while (server && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        injector = XOpenDisplay(display.c_str());
        if (!injector) return;
        const int scr = DefaultScreen(injector);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        window = XCreateWindow(injector, RootWindow(injector, scr), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect, &attrs);
        XMapWindow(injector, window);
        XSync(injector, False);
    }
    // Paints the screen of that kind (once per kind in a row).
    bool show(bench::BenchScreen kind) {
        if (shown == int(kind)) return true;
        const ImageRef image = bench::benchScreenImage(kind, width, height);
        if (!image || image->pixelWidth() != width || image->pixelHeight() != height) return false;
        const int scr = DefaultScreen(injector);
        XImage* x = XCreateImage(injector, DefaultVisual(injector, scr), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<std::uint8_t*>(image->bytes())), width, height, 32,
                                 image->stride());
        GC gc = XCreateGC(injector, window, 0, nullptr);
        XPutImage(injector, window, gc, x, 0, 0, 0, 0, width, height);
        XSync(injector, False);
        x->data = nullptr;
        XDestroyImage(x);
        XFreeGC(injector, gc);
        shown = int(kind);
        return true;
    }
    void use() const { setenv("DISPLAY", display.c_str(), 1); }
    void chord3() {
        for (KeySym k : {XK_Shift_L, XK_Super_L, XK_3}) {
            XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, k), True, 0);
        }
        for (KeySym k : {XK_3, XK_Super_L, XK_Shift_L})
            XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, k), False, 0);
        // A round trip: Xvfb works off its input queue only while it handles a request.
        XSync(injector, False);
    }
};

Screen& screenOf(int w, int h) {
    static std::map<std::pair<int, int>, std::unique_ptr<Screen>> screens;
    auto& s = screens[{w, h}];
    if (!s) s = std::make_unique<Screen>(w, h);
    s->use();
    return *s;
}

// The screen of the benchmark's arguments: width, height, kind of screen.
Screen* shownScreen(benchmark::State& state) {
    Screen& screen = screenOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!screen.injector) {
        state.SkipWithError("Xvfb did not start");
        return nullptr;
    }
    const auto kind = static_cast<bench::BenchScreen>(state.range(2));
    if (!screen.show(kind)) {
        state.SkipWithError("the screen could not be rendered");
        return nullptr;
    }
    state.SetLabel(bench::benchScreenName(kind));
    return &screen;
}

// Figures kept for the table after the run: mean milliseconds and file size, by what was measured
// and its arguments.
struct Figure {
    double ms = 0, kB = 0;
    double writeMs = 0;  // of ms: from the encode's end to the name (the flushes wait for the file system's journal)
};
std::map<std::tuple<std::string, int, int, int>, Figure>& figures() {
    static std::map<std::tuple<std::string, int, int, int>, Figure> all;
    return all;
}
void keep(const std::string& what, benchmark::State& state, double ms, double kB, double writeMs = 0) {
    figures()[{what, int(state.range(0)), int(state.range(1)), int(state.range(2))}] = {ms, kB, writeMs};
}

// Every real screen at both sizes.
void screensAndSizes(benchmark::internal::Benchmark* b) {
    for (int size : {1080, 2160})
        for (int kind = 0; kind < bench::kBenchScreenCount; ++kind) b->Args({size * 16 / 9, size, kind});
}

fs::path scratch() {
    static fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "velra-capture-bench-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()));
    }();
    return dir;
}

// A session folder of the bench's account in the run's Pictures, and a request for a full-screen
// shot into it, as the home gives the shot writer.
constexpr const char* kBenchAccount = "0B7E2C1D-4A5F-4E3B-9C8D-7F6A5B4C3D2E";
ShotWriteRequest shotRequest(const ImageRef& image) {
    static const fs::path folder = [] {
        auto made = VelraShotsStorage::shared().createSessionFolder("Deck", VelraShotsStorage::Clock::now(),
                                                                    std::string(kBenchAccount));
        return made.value_or(fs::path());
    }();
    ShotWriteRequest request;
    request.image = image;
    request.folder = folder;
    request.ownerAccountID = kBenchAccount;
    request.sessionTitle = "Deck";
    request.sessionID = Uuid::generate();
    request.listing = ShotWriteRequest::Listing{"{\"title\":\"Deck\"}", Uuid::generate(), 0};
    return request;
}

// Leaves the session folder as it was: the bench's files and journal entries go.
void dropShot(const std::optional<fs::path>& file, const ShotWriteRequest& request) {
    if (file) fs::remove(*file);
    SessionJournal::forget(request.folder, [](const SessionJournal::Entry&) { return true; });
}

// The chord, through the tap, to the PNG under its name in the session folder, as the shot writer
// writes it; and, chord by chord in turns with it (so that both meet the same load), as it wrote
// before: the whole PNG encoded first, then journaled, written, flushed and named.
void BM_ChordToPng(benchmark::State& state) {
    Screen* shown = shownScreen(state);
    if (!shown) return;
    Screen& screen = *shown;
    auto captures = std::make_shared<x11::X11ScreenCaptureBackend>(1);
    SystemScreenshotSessionTracker tracker(captures, systemEventTapFactory());
    ImageRef received;
    Clock::time_point arrived;
    double handledAt = 0;  // the chord's handling began (wall clock, as the detection gives it)
    tracker.beginTracking(Uuid::generate(), captures->mainDisplayID(), false,
                          [&](const SystemScreenshotSessionTracker::Detection& d) {
                              received = d.capturedImage;
                              handledAt = d.createdAt;
                              arrived = Clock::now();
                          });
    if (!tracker.hasEventTap()) {
        state.SkipWithError("no RECORD tap");
        return;
    }
    if (shotRequest(nullptr).folder.empty()) {
        state.SkipWithError("no session folder");
        return;
    }
    pump(0.3);
    // The first chord of a process also pays for the server's first touch of the shared segment
    // (cheap on a desktop, slow in virtual machines that hand out memory lazily): shown apart.
    const auto cold = Clock::now();
    screen.chord3();
    if (!pumpUntil([&] { return received != nullptr; })) {
        state.SkipWithError("no detection");
        return;
    }
    state.counters["first_grab_ms"] = std::chrono::duration<double, std::milli>(arrived - cold).count();
    pump(0.05);
    struct Sum {
        double tap = 0, grab = 0, encode = 0, write = 0, cpu = 0;
        std::uintmax_t bytes = 0;
    } streamed, whole;
    std::vector<std::uint8_t> png;
    // One chord and its shot; the milliseconds from the chord to the name, or none on failure.
    auto shoot = [&](bool streaming, Sum& sum) -> std::optional<double> {
        received.reset();
        const double startWall =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        const auto start = Clock::now();
        screen.chord3();
        if (!pumpUntil([&] { return received != nullptr; })) return std::nullopt;
        const double g = std::chrono::duration<double, std::milli>(arrived - start).count();
        sum.tap += (handledAt - startWall) * 1000;
        ShotWriteRequest request = shotRequest(received);
        const double c0 = processMs();
        const auto w0 = Clock::now();
        std::optional<fs::path> file;
        double e = 0, w = 0;
        if (streaming) {
            const ShotWriteOutcome outcome = writeShot(request);
            if (!outcome.file || !outcome.filedAt) return std::nullopt;
            file = outcome.file;
            w = std::chrono::duration<double, std::milli>(*outcome.filedAt - w0).count();
        } else {
            // The PNG the grab began (as the writer takes it), else made here.
            const auto ahead = takeShotEncodedAhead(received);
            if (!ahead && !encodeShotPNG(*received, png)) return std::nullopt;
            const std::span<const std::uint8_t> bytes = ahead ? std::span<const std::uint8_t>(*ahead)
                                                              : std::span<const std::uint8_t>(png);
            e = msSince(w0);
            const auto listing = *request.listing;
            const auto size = bytes.size();
            file = VelraShotsStorage::shared().writeNextScreenshot(
                request.folder, request.sessionTitle, "png", bytes, nullptr,
                [&](const std::string& name) {
                    return SessionJournal::record(request.folder, listing.sessionRecord,
                                                  {listing.screenshotID, name, listing.capturedAt, size});
                });
            if (!file) return std::nullopt;
            w = msSince(w0) - e;
        }
        sum.cpu += processMs() - c0;
        sum.grab += g;
        sum.encode += e;
        sum.write += w;
        sum.bytes = fs::file_size(*file);
        dropShot(file, request);
        pump(0.02);  // the key releases leave the tap
        return g + e + w;
    };
    int n = 0;
    for (auto _ : state) {
        std::optional<double> ms, before;
        if (n % 2) {
            before = shoot(false, whole);
            ms = shoot(true, streamed);
        } else {
            ms = shoot(true, streamed);
            before = shoot(false, whole);
        }
        if (!ms || !before) {
            state.SkipWithError("a shot was not written");
            return;
        }
        state.SetIterationTime(*ms / 1000);
        ++n;
    }
    state.counters["grab_ms"] = streamed.grab / n;
    // Of grab_ms: from the injected chord to the tracker's handling of it (the server, the tap).
    state.counters["tap_ms"] = streamed.tap / n;
    state.counters["encode_write_name_ms"] = streamed.write / n;
    state.counters["cpu_ms"] = streamed.cpu / n;
    state.counters["png_kB"] = streamed.bytes / 1024.0;
    state.counters["before_ms"] = (whole.grab + whole.encode + whole.write) / n;
    state.counters["before_encode_ms"] = whole.encode / n;
    state.counters["before_write_ms"] = whole.write / n;
    keep("chord", state, (streamed.grab + streamed.write) / n, streamed.bytes / 1024.0, streamed.write / n);
    keep("whole-then-write", state, (whole.grab + whole.encode + whole.write) / n, whole.bytes / 1024.0, whole.write / n);
    tracker.endTracking();
}
BENCHMARK(BM_ChordToPng)
    ->Apply(screensAndSizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The running application: build/velra (or $VELRA_EXECUTABLE) presents the screen's picture as a
// returning user on the screen's display, and each chord's shot is timed by the shot writer's
// own log line ("chord to file N ms": from the capture's start, when the chord was handled, to
// the file under its name).
fs::path appExecutable() {
    if (const char* exe = std::getenv("VELRA_EXECUTABLE")) return exe;
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "velra";
}

std::vector<double> chordToFileLines(const fs::path& log) {
    std::vector<double> out;
    std::ifstream in(log);
    std::string line;
    const std::string key = "; chord to file ";
    while (std::getline(in, line))
        if (auto at = line.find(key); at != std::string::npos) out.push_back(std::atof(line.c_str() + at + key.size()));
    return out;
}

// The benchmark's timed chords, each measured by the app's own "chord to file" line: `chord` waits
// its turn and presses it. The mean in ms, or nothing (the benchmark marked skipped) when a chord
// filed nothing within `seconds`.
std::optional<double> timeChords(benchmark::State& state, const fs::path& log, const std::function<void()>& chord,
                                 double seconds) {
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        const std::size_t before = chordToFileLines(log).size();
        chord();
        if (!velra::testing::waitUntil([&] { return chordToFileLines(log).size() > before; }, seconds)) {
            state.SkipWithError("no \"chord to file\" line");
            return std::nullopt;
        }
        const double ms = chordToFileLines(log).back();
        state.SetIterationTime(ms / 1000);
        total += ms;
        ++n;
    }
    if (n == 0) return std::nullopt;
    return total / n;
}

// The application's session bus, kept for the run and ended before its HOME is removed (the
// services it started keep files there open).
std::unique_ptr<velra::testing::PrivateBus>& appBus() {
    static std::unique_ptr<velra::testing::PrivateBus> bus;
    return bus;
}

void BM_AppChordToFile(benchmark::State& state) {
    Screen* shown = shownScreen(state);
    if (!shown) return;
    Screen& screen = *shown;
    const auto kind = static_cast<bench::BenchScreen>(state.range(2));
    const fs::path poster = bench::benchScreenFile(kind, screen.width, screen.height);
    if (!appBus()) appBus() = std::make_unique<velra::testing::PrivateBus>();
    const auto& bus = *appBus();
    if (bus.address.empty()) {
        state.SkipWithError("no dbus-daemon");
        return;
    }
    velra::testing::setReturningUser();
    const fs::path log = scratch() / ("app-" + std::to_string(screen.height) + "-" + std::to_string(int(kind)) + ".log");
    fs::remove(log);
    velra::testing::LaunchOptions options;
    options.output = log;
    options.environment = {{"VELRA_PRESENT_AT_LAUNCH", poster.string()}, {"VELRA_EXECUTABLE", appExecutable().string()}};
    setenv("VELRA_EXECUTABLE", appExecutable().c_str(), 1);
    velra::testing::Child app = velra::testing::start(bus.address, options);
    auto logHas = [&](const std::string& needle) {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line))
            if (line.find(needle) != std::string::npos) return true;
        return false;
    };
    if (app.pid <= 0 || !velra::testing::waitUntil([&] { return logHas("Capture listener installed"); }, 60)) {
        state.SkipWithError("the application did not present");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A first shot, untimed: the first of a process pays for its threads and buffers.
    screen.chord3();
    velra::testing::waitUntil([&] { return chordToFileLines(log).size() >= 1; }, 20);
    const auto mean = timeChords(
        state, log,
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            screen.chord3();
        },
        20);
    if (!mean && state.error_occurred()) return;
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(files::picturesDir(), ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().extension() == ".png") {
            bytes = it->file_size(ec);
            fs::remove(it->path(), ec);
        }
    ::kill(app.pid, SIGTERM);
    app.waitExit(20);
    // The writer's own account of each shot (its steps after the encode), beside the bench's.
    {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line))
            if (line.find("Screenshot PNG") != std::string::npos) std::fprintf(stderr, "velra app: %s\n", line.c_str());
    }
    state.counters["png_kB"] = bytes / 1024.0;
    if (mean) keep("app", state, *mean, bytes / 1024.0);
}
BENCHMARK(BM_AppChordToFile)
    ->Apply(screensAndSizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The encode alone on each screen, as the shot writer runs it: processor time of the whole
// process per encode (every thread) and per megapixel, and the file's size.
void BM_EncodeShot(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto kind = static_cast<bench::BenchScreen>(state.range(2));
    const ImageRef image = bench::benchScreenImage(kind, w, h);
    if (!image) {
        state.SkipWithError("the screen could not be rendered");
        return;
    }
    state.SetLabel(bench::benchScreenName(kind));
    std::vector<std::uint8_t> png;
    encodeShotPNG(*image, png);  // warm: threads and kept buffers
    const double c0 = processMs();
    for (auto _ : state) encodeShotPNG(*image, png);
    const double cpu = (processMs() - c0) / double(state.iterations());
    state.counters["cpu_ms"] = cpu;
    state.counters["cpu_ns_per_px"] = cpu * 1e6 / (double(w) * h);
    state.counters["png_kB"] = png.size() / 1024.0;
}
BENCHMARK(BM_EncodeShot)->Apply(screensAndSizes)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Another program writing the PNG of the same screen, as a whole process from its start to its
// exit; `command` writes `out`.
void timeWholeProcess(benchmark::State& state, const std::string& what, const std::string& command,
                      const fs::path& out) {
    if (!shownScreen(state)) return;
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        total += ms;
        ++n;
    }
    state.counters["png_kB"] = fs::file_size(out) / 1024.0;
    if (n) keep(what, state, total / n, fs::file_size(out) / 1024.0);
}

// The reference: scrot (Debian package scrot) with its defaults: start, grab, PNG encode, write.
// The goal for the chord to the PNG above is a tenth of its time, at no larger a file.
void BM_ScrotWholeProcess(benchmark::State& state) {
    const fs::path out = scratch() / "scrot.png";
    timeWholeProcess(state, "scrot", "scrot --overwrite --silent '" + out.string() + "'", out);
}
BENCHMARK(BM_ScrotWholeProcess)
    ->Apply(screensAndSizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Another reference: ImageMagick reading the same screen and writing a PNG.
void BM_ImportWindowRoot(benchmark::State& state) {
    const fs::path out = scratch() / "import.png";
    timeWholeProcess(state, "import", "import -window root '" + out.string() + "'", out);
}
BENCHMARK(BM_ImportWindowRoot)
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The grab alone: MIT-SHM against a plain GetImage, conversion included.
void BM_GrabRoot(benchmark::State& state) {
    Screen& screen = screenOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    x11::X11ScreenCaptureBackend backend(1);
    const bool shm = state.range(3) != 0;
    // Warm: the first grab into a new segment pays for the server's first touch of it.
    benchmark::DoNotOptimize(backend.grabRoot(0, 0, screen.width, screen.height, shm));
    for (auto _ : state) benchmark::DoNotOptimize(backend.grabRoot(0, 0, screen.width, screen.height, shm));
    state.SetLabel(shm ? "MIT-SHM" : "XGetImage");
}
BENCHMARK(BM_GrabRoot)
    ->Args({1920, 1080, 0, 1})
    ->Args({1920, 1080, 0, 0})
    ->Args({3840, 2160, 0, 1})
    ->Args({3840, 2160, 0, 0})
    ->Unit(benchmark::kMillisecond);

// Pixel conversion: the common 32-bit layout, and 16-bit as the general path.
void BM_ConvertPixels(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const bool standard = state.range(2) != 0;
    x11::PixelFormat format;
    if (!standard) {
        format.bitsPerPixel = 16;
        format.depth = 16;
        format.redMask = 0xF800;
        format.greenMask = 0x07E0;
        format.blueMask = 0x001F;
    }
    const int stride = w * format.bitsPerPixel / 8;
    std::vector<std::uint8_t> src(static_cast<std::size_t>(stride) * h);
    std::mt19937 rng(1);
    for (auto& b : src) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint32_t> dst(static_cast<std::size_t>(w) * h);
    for (auto _ : state) {
        x11::convertPixels(src.data(), stride, w, h, format, dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * w * h * 4);
    state.SetLabel(standard ? "xRGB32" : "RGB565");
}
BENCHMARK(BM_ConvertPixels)
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMillisecond);

// The chord to the PNG against scrot, screen by screen.
void printSummary() {
    // "to name": of the chord's time, the shot writer's part (the encode with the strips written as
    // they come, the journal, the flushes, the rename); on a machine whose disk other work keeps
    // busy the flushes wait for the file system journal's commits, which scrot (no fsync) never
    // does. "before": the same chord to the name with the whole PNG encoded first.
    std::printf("\n%-14s %11s %9s %8s %9s %9s %9s %8s %8s %8s %9s %9s %7s\n", "screen", "size", "chord ms", "to name",
                "before ms", "app ms", "scrot ms", "ratio", "before", "app", "ours kB", "scrot kB", "size");
    for (const auto& [key, chord] : figures()) {
        const auto& [what, w, h, kind] = key;
        if (what != "chord") continue;
        const auto scrot = figures().find({"scrot", w, h, kind});
        if (scrot == figures().end()) continue;
        const auto before = figures().find({"whole-then-write", w, h, kind});
        const auto app = figures().find({"app", w, h, kind});
        const double beforeMs = before == figures().end() ? NAN : before->second.ms;
        const double appMs = app == figures().end() ? NAN : app->second.ms;
        const double s = scrot->second.ms;
        std::printf("%-14s %5d x %4d %9.1f %8.1f %9.1f %9.1f %9.1f %7.3fx %7.3fx %7.3fx %9.0f %9.0f %6.3fx\n",
                    bench::benchScreenName(static_cast<bench::BenchScreen>(kind)), w, h, chord.ms, chord.writeMs,
                    beforeMs, appMs, s, chord.ms / s, beforeMs / s, appMs / s, chord.kB, scrot->second.kB,
                    chord.kB / scrot->second.kB);
    }
}

}  // namespace

#include "WaylandCaptureBench.h"

int main(int argc, char** argv) {
    if (const int child = bench::handleBenchScreenChild(argc, argv); child >= 0) return child;
    // A HOME of the run's own: the shots, the application's settings and its log.
    const fs::path home = scratch();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_PICTURES_DIR", (home / "Pictures").c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    wayland_bench::printWaylandSummary();
    appBus().reset();
    std::error_code ec;
    for (int attempt = 0; attempt < 50 && (fs::remove_all(home, ec), fs::exists(home)); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
