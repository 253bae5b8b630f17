// From the screenshot chord to the PNG on disk, at 1920 x 1080 and 3840 x 2160, on private Xvfb
// servers showing a desktop-like screen (text, panels, a photo). The chord is injected with XTest
// and travels through the RECORD tap like a real key press; the time to the detection is the
// grab (tap, SHM read and pixel conversion), then the PNG encode at the delivery's level and the
// atomic write. `scrot` (whole process) on the same screen is the reference, `import -window root`
// another. The grab and the pixel conversion are also timed alone.
//
//   build-capture/bench/capture_bench --benchmark_counters_tabular=true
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

// A desktop-like screen: gradient, a window full of text, panels and a photo-like block.
std::vector<std::uint32_t> desktopPixels(int w, int h) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(px.data()),
                                                             CAIRO_FORMAT_RGB24, w, h, w * 4);
    cairo_t* cr = cairo_create(s);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.16, 0.20, 0.33);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.45, 0.30, 0.42);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    const double k = w / 1920.0;
    // A window with text.
    cairo_set_source_rgb(cr, 0.98, 0.98, 0.97);
    cairo_rectangle(cr, 120 * k, 90 * k, 1100 * k, 860 * k);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.90, 0.90, 0.92);
    cairo_rectangle(cr, 120 * k, 90 * k, 1100 * k, 40 * k);
    cairo_fill(cr);
    std::mt19937 rng(7);
    const char* words[] = {"capture", "the", "presentation", "window",  "session", "review", "design", "of",
                           "screen",  "and", "quarterly",    "numbers", "layout",  "pixels", "shadow", "corner"};
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 15 * k);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.18);
    for (double y = 160 * k; y < 930 * k; y += 22 * k) {
        std::string line;
        while (line.size() < 120) line += std::string(words[rng() % 16]) + " ";
        cairo_move_to(cr, 140 * k, y);
        cairo_show_text(cr, line.c_str());
    }
    // Panels.
    for (int i = 0; i < 6; ++i) {
        cairo_set_source_rgb(cr, 0.2 + 0.1 * i, 0.5, 0.8 - 0.1 * i);
        cairo_rectangle(cr, 1300 * k, (90 + i * 70) * k, 520 * k, 56 * k);
        cairo_fill(cr);
    }
    cairo_surface_flush(s);
    // A photo: smooth shapes with grain.
    const int px0 = static_cast<int>(1300 * k), py0 = static_cast<int>(540 * k);
    const int pw = static_cast<int>(520 * k), ph = static_cast<int>(400 * k);
    std::uniform_int_distribution<int> grain(-6, 6);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            auto c = [&](double a, double b) {
                return std::clamp(static_cast<int>(128 + 90 * std::sin(x * a / k) * std::cos(y * b / k)) + grain(rng),
                                  0, 255);
            };
            px[static_cast<std::size_t>(py0 + y) * w + px0 + x] =
                (static_cast<std::uint32_t>(c(0.011, 0.017)) << 16) | (c(0.007, 0.013) << 8) | c(0.019, 0.005);
        }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return px;
}

// One private Xvfb of a size, with the desktop painted on it and a client injecting input.
struct Screen {
    GSubprocess* server = nullptr;
    std::string display;
    Display* injector = nullptr;
    int width = 0, height = 0;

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
        ::Window win = XCreateWindow(injector, RootWindow(injector, scr), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &attrs);
        XMapWindow(injector, win);
        auto pixels = desktopPixels(w, h);
        XImage* image = XCreateImage(injector, DefaultVisual(injector, scr), 24, ZPixmap, 0,
                                     reinterpret_cast<char*>(pixels.data()), w, h, 32, w * 4);
        GC gc = XCreateGC(injector, win, 0, nullptr);
        XSync(injector, False);
        XPutImage(injector, win, gc, image, 0, 0, 0, 0, w, h);
        XSync(injector, False);
        image->data = nullptr;
        XDestroyImage(image);
        XFreeGC(injector, gc);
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

fs::path scratch() {
    static fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "velra-capture-bench-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()));
    }();
    return dir;
}

// The chord, through the tap, to the PNG on disk.
void BM_ChordToPng(benchmark::State& state) {
    Screen& screen = screenOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!screen.injector) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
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
    tracker.endTracking();
}
BENCHMARK(BM_ChordToPng)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Another program writing the PNG of the same screen, as a whole process from its start to its
// exit; `command` writes `out`.
void timeWholeProcess(benchmark::State& state, const std::string& command, const fs::path& out) {
    Screen& screen = screenOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!screen.injector) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
        state.SetIterationTime(msSince(start) / 1000);
    }
    state.counters["png_kB"] = fs::file_size(out) / 1024.0;
}

// The reference: scrot (Debian package scrot) with its defaults: start, grab, PNG encode, write.
// The goal for the chord to the PNG above is a tenth of its time, at no larger a file.
void BM_ScrotWholeProcess(benchmark::State& state) {
    const fs::path out = scratch() / "scrot.png";
    timeWholeProcess(state, "scrot --overwrite --silent '" + out.string() + "'", out);
}
BENCHMARK(BM_ScrotWholeProcess)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Another reference: ImageMagick reading the same screen and writing a PNG.
void BM_ImportWindowRoot(benchmark::State& state) {
    const fs::path out = scratch() / "import.png";
    timeWholeProcess(state, "import -window root '" + out.string() + "'", out);
}
BENCHMARK(BM_ImportWindowRoot)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The grab alone: MIT-SHM against a plain GetImage, conversion included.
void BM_GrabRoot(benchmark::State& state) {
    Screen& screen = screenOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    x11::X11ScreenCaptureBackend backend(1);
    const bool shm = state.range(2) != 0;
    // Warm: the first grab into a new segment pays for the server's first touch of it.
    benchmark::DoNotOptimize(backend.grabRoot(0, 0, screen.width, screen.height, shm));
    for (auto _ : state) benchmark::DoNotOptimize(backend.grabRoot(0, 0, screen.width, screen.height, shm));
    state.SetLabel(shm ? "MIT-SHM" : "XGetImage");
}
BENCHMARK(BM_GrabRoot)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 0})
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

}  // namespace

#include "WaylandCaptureBench.h"

BENCHMARK_MAIN();
