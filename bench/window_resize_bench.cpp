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

#include "app/BorderlessKeyWindow.h"
#include "app/ContentView.h"
#include "app/WindowSizeManager.h"
#include "capture/VelraPermissionSnapshot.h"
#include "core/UserDefaults.h"
#include "platform/X11Window.h"

namespace {

using namespace velra;

constexpr double kBudgetMs = 1000.0 / 60.0;

void runUntil(const std::function<bool()>& done, double seconds) {
    auto context = Glib::MainContext::get_default();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        if (!context->iteration(false)) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Fixture {
    Glib::RefPtr<Gtk::Application> app;
    VelraWindowMotionCoordinator motion;
    VelraCursorCoordinator cursors;
    WindowSizeManager idleSizer{motion, cursors};
    WindowSizeManager sizer{motion, cursors};
    std::unique_ptr<BorderlessKeyWindow> window;
    std::vector<double> frameTimes;  // seconds, monotonic
    std::filesystem::path home;
    bool recording = false;

    bool open() {
        if (!Gdk::Display::get_default() && !std::getenv("DISPLAY")) return false;
        // A home of its own: the root view reads the defaults store, which must not be the user's.
        char pattern[] = "/tmp/velra-resize-bench-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        home = pattern;
        setenv("HOME", pattern, 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        if (std::getenv("VELRA_BENCH_HOME_STATE")) UserDefaults::standard().setBool("velra.didEnterHome", true);
        setPermissionProbeExecutableForTesting(std::nullopt);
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
        window->add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            if (recording) frameTimes.push_back(static_cast<double>(g_get_monotonic_time()) / 1e6);
            return true;
        });
        // Let the renderer set itself up before anything is timed.
        runUntil([] { return false; }, 1.0);
        return true;
    }

    std::vector<double> intervalsMs() const {
        std::vector<double> out;
        for (std::size_t i = 1; i < frameTimes.size(); ++i) out.push_back((frameTimes[i] - frameTimes[i - 1]) * 1000);
        return out;
    }

    std::vector<double> idleIntervals(double seconds) {
        frameTimes.clear();
        recording = true;
        runUntil([] { return false; }, seconds);
        recording = false;
        return intervalsMs();
    }

    // One resize; the intervals between its frames.
    std::vector<double> resize(double height) {
        frameTimes.clear();
        bool done = false;
        recording = true;
        sizer.resizeToHeight(height, 0.82, true, [&] { done = true; });
        runUntil([&] { return done; }, 10);
        recording = false;
        return intervalsMs();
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
    bool grow = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto intervals = f.resize(grow ? 700 : 232);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        frames += intervals.size() + 1;
        all.insert(all.end(), intervals.begin(), intervals.end());
        grow = !grow;
    }
    const double worst = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    const double med = median(all);
    const double idleMedian = median(idle);
    state.counters["frames_per_resize"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["median_frame_ms"] = med;
    state.counters["worst_frame_ms"] = worst;
    state.counters["budget_ms"] = kBudgetMs;
    state.counters["frames_over_budget_pct"] =
        all.empty() ? 0 : 100.0 * static_cast<double>(std::count_if(all.begin(), all.end(), [](double ms) { return ms > kBudgetMs * 1.5; })) /
                              static_cast<double>(all.size());
    state.counters["idle_median_frame_ms"] = idleMedian;
    state.counters["median_vs_idle"] = idleMedian > 0 ? med / idleMedian : 0;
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
