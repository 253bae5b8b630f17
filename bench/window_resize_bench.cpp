// Frame times of the main window's animated resize: the real borderless window with the root view,
// resized by WindowSizeManager over 0.82 s on the shared curve, under the test display (Xvfb).
//
// Reported per resize: the median and the worst interval between displayed frames, against the
// 16.7 ms budget of a 60 Hz display, and the same window's idle frame interval measured in the
// same run (frame clock running, nothing resizing) as the reference. With VELRA_BENCH_HOME_STATE set
// the root view shows the home pane (black backdrop) instead of the onboarding column (gradient).
#include <benchmark/benchmark.h>
#include <gtkmm/application.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <thread>
#include <vector>

#include "app/Launch.h"
#include "app/ContentView.h"
#include "capture/VelraPermissionSnapshot.h"
#include "core/UserDefaults.h"
#include "platform/X11Window.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/WindowSizeManager.h"

#include "FrameBenchSupport.h"

namespace {

using namespace velra;
using namespace velra::bench;

struct Fixture {
    Glib::RefPtr<Gtk::Application> app;
    VelraWindowMotionCoordinator motion;
    VelraCursorCoordinator cursors;
    WindowSizeManager idleSizer{motion, cursors};
    WindowSizeManager sizer{motion, cursors};
    std::unique_ptr<BorderlessKeyWindow> window;
    FrameLog frames;
    std::filesystem::path home;

    bool open() {
        if (!Gdk::Display::get_default() && !std::getenv("DISPLAY")) return false;
        keepCoresBusyFromEnvironment();
        home = makeBenchHome("velra-resize-bench");
        if (home.empty()) return false;
        if (std::getenv("VELRA_BENCH_HOME_STATE")) UserDefaults::standard().setBool("velra.didEnterHome", true);
        setPermissionProbeExecutableForTesting(std::nullopt);
        keepCairoFramePoolAttached();  // as the application does at launch
        app = Gtk::Application::create("com.lomex.velra.resizebench", Gio::Application::Flags::NON_UNIQUE);
        app->register_application();
        app->hold();
        window = std::make_unique<BorderlessKeyWindow>(420, 232);
        auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        frame->add_css_class("velra-window-frame");
        frame->append(*Gtk::make_managed<ContentView>(std::make_unique<ContentViewState>(nullptr, &idleSizer)));
        window->set_child(*frame);
        app->add_window(*window);
        window->present();
        runUntil([&] { return window->get_mapped(); }, 10);
        x11::moveTo(*window, {700, 80});
        sizer.setWindow(&window->port());
        frames.attach(*window);
        // Let the renderer set itself up before anything is timed.
        runUntil([] { return false; }, 1.0);
        return true;
    }

    std::vector<double> idleIntervals(double seconds) {
        return frames.record([&] { runFor(seconds); });
    }

    // One resize; the intervals between its frames.
    std::vector<double> resize(double height) {
        return frames.record([&] {
            bool done = false;
            sizer.resizeToHeight(height, 0.82, true, [&] { done = true; });
            runUntil([&] { return done; }, 10);
        });
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void closeFixture() {
    auto& f = fixture();
    f.window.reset();
    std::error_code ec;
    if (!f.home.empty()) std::filesystem::remove_all(f.home, ec);
}

void BM_MainWindowResize(benchmark::State& state) {
    auto& f = fixture();
    if (!f.window && !f.open()) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    const auto idle = f.idleIntervals(0.8);

    std::vector<double> all;
    std::size_t frames = 0;
    MainLoopWatchdog watchdog;
    watchdog.start();
    f.frames.clearSlowest();
    bool grow = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto intervals = f.resize(grow ? 700 : 232);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        frames += intervals.size() + 1;
        all.insert(all.end(), intervals.begin(), intervals.end());
        grow = !grow;
    }
    watchdog.stop();
    f.frames.printSlowest("resize");
    reportFrameIntervals(state, all, idle);
    state.counters["worst_stall_ms"] = watchdog.worstMs();
    state.counters["busy_cores"] = keepCoresBusyFromEnvironment();
    state.counters["stalls_over_50ms"] = double(watchdog.stallsMs().size());
    state.counters["frames_per_resize"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MainWindowResize)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closeFixture();
    return 0;
}
