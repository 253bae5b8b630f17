// From the screenshot chord to the PNG on disk, at 1920 x 1080 and 3840 x 2160, on private Xvfb
// servers showing screens of real work rendered by WebKit (a documentation page, a photo grid, a
// dark code editor; BenchScreens.h). The chord is injected with XTest
// and travels through the RECORD tap like a real key press; the time to the detection is the
// grab (tap, SHM read and pixel conversion), then the PNG encode at the delivery's level and the
// atomic write. `scrot` (whole process) on the same screen is the reference, `import -window root`
// another. The grab and the pixel conversion are also timed alone.
//
// After the run a table gives, per screen, the chord to the PNG against scrot's whole process and
// the files' sizes (the goal: a tenth of scrot's time at no larger a file).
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
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>

#include "BenchScreens.h"
#include "capture/ShotDelivery.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "core/Files.h"
#include "core/PngEncoder.h"
#include "platform/X11ScreenCapture.h"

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
    double writeMs = 0;  // of ms: the flushed write (its fsyncs wait for the file system's journal)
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
        for (int kind = 0; kind < 3; ++kind) b->Args({size * 16 / 9, size, kind});
}

fs::path scratch() {
    static fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "velra-capture-bench-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()));
    }();
    return dir;
}

// The chord, through the tap, to the PNG on disk.
void BM_ChordToPng(benchmark::State& state) {
    Screen* shown = shownScreen(state);
    if (!shown) return;
    Screen& screen = *shown;
    auto captures = std::make_shared<x11::X11ScreenCaptureBackend>(1);
    SystemScreenshotSessionTracker tracker(captures, systemEventTapFactory());
    ImageRef received;
    Clock::time_point arrived;
    tracker.beginTracking(Uuid::generate(), captures->mainDisplayID(), false,
                          [&](const SystemScreenshotSessionTracker::Detection& d) {
                              received = d.capturedImage;
                              arrived = Clock::now();
                          });
    if (!tracker.hasEventTap()) {
        state.SkipWithError("no RECORD tap");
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
    double grab = 0, encode = 0, write = 0, encodeCpu = 0;
    std::size_t bytes = 0;
    int n = 0;
    std::vector<std::uint8_t> png;  // kept from shot to shot, as the shot writer's thread keeps it
    for (auto _ : state) {
        received.reset();
        const auto start = Clock::now();
        screen.chord3();
        if (!pumpUntil([&] { return received != nullptr; })) {
            state.SkipWithError("no detection");
            return;
        }
        const double g = std::chrono::duration<double, std::milli>(arrived - start).count();
        const auto e0 = Clock::now();
        const double c0 = processMs();
        if (!encodeShotPNG(*received, png)) {
            state.SkipWithError("encode failed");
            return;
        }
        encodeCpu += processMs() - c0;
        const double e = msSince(e0);
        const auto w0 = Clock::now();
        files::writeAtomically(scratch() / "Deck \u2013 Screenshot 1.png", std::span<const std::uint8_t>(png));
        const double w = msSince(w0);
        state.SetIterationTime((g + e + w) / 1000);
        grab += g;
        encode += e;
        write += w;
        bytes = png.size();
        ++n;
        pump(0.02);  // the key releases leave the tap
    }
    state.counters["grab_ms"] = grab / n;
    state.counters["encode_ms"] = encode / n;
    const int strips = codec::automaticPngStripCount(screen.width, screen.height, true);
    state.counters["strips"] = strips;
    state.counters["encode_cpu_ms"] = encodeCpu / n;
    state.counters["encode_cpu_per_strip_ms"] = encodeCpu / n / strips;
    state.counters["write_ms"] = write / n;
    state.counters["png_kB"] = bytes / 1024.0;
    keep("chord", state, (grab + encode + write) / n, bytes / 1024.0, write / n);
    tracker.endTracking();
}
BENCHMARK(BM_ChordToPng)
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
    // The write's share is shown apart: on a machine whose disk other work keeps busy, its fsyncs
    // wait for the journal's commits, which scrot (no fsync) never does.
    std::printf("\n%-15s %11s %10s %8s %10s %7s %10s %10s %7s\n", "screen", "size", "chord ms", "write", "scrot ms",
                "ratio", "ours kB", "scrot kB", "size");
    for (const auto& [key, chord] : figures()) {
        const auto& [what, w, h, kind] = key;
        if (what != "chord") continue;
        const auto scrot = figures().find({"scrot", w, h, kind});
        if (scrot == figures().end()) continue;
        std::printf("%-15s %5d x %4d %10.1f %8.1f %10.1f %6.3fx %10.0f %10.0f %6.3fx\n",
                    bench::benchScreenName(static_cast<bench::BenchScreen>(kind)), w, h, chord.ms, chord.writeMs,
                    scrot->second.ms,
                    chord.ms / scrot->second.ms, chord.kB, scrot->second.kB, chord.kB / scrot->second.kB);
    }
}

}  // namespace

#include "WaylandCaptureBench.h"

int main(int argc, char** argv) {
    if (const int child = bench::handleBenchScreenChild(argc, argv); child >= 0) return child;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
