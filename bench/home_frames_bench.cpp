// Frame times of the home screen under the test display (Xvfb): the real borderless main window
// with the root view, restored for a returning user, so the home runs its entrance (greeting,
// question, window growing to 470, the three rows entering); and the profile page opening (the
// panel growing over the pane, the rows fading, the window growing to 660).
//
// Reported per phase: the median and the worst interval between displayed frames against the 16.7
// ms budget of a 60 Hz display, and the median and worst main-thread work of a frame (from the
// frame clock's before-paint to its after-paint: layout and drawing), with the idle frame interval
// of the same window as the reference.
#include <benchmark/benchmark.h>
#include <gtkmm/application.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/BorderlessKeyWindow.h"
#include "app/ContentView.h"
#include "app/WindowSizeManager.h"
#include "capture/VelraPermissionSnapshot.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomeView.h"
#include "platform/X11Window.h"

#include "FrameBenchSupport.h"

namespace {

using namespace velra;
using namespace velra::bench;

// A main window with the root view of a returning user, made afresh for every run so that the home
// runs its entrance again.
struct HomeWindow {
    VelraWindowMotionCoordinator motion;
    VelraCursorCoordinator cursors;
    WindowSizeManager sizer{motion, cursors};
    std::unique_ptr<BorderlessKeyWindow> window;
    ContentView* root = nullptr;
    FrameLog frames;
    MainLoopWatchdog watchdog;
    std::vector<double> stalls;

    explicit HomeWindow(Gtk::Application& app) {
        sizer.automaticSizingPaused = true;
        window = std::make_unique<BorderlessKeyWindow>(420, 260);
        auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        frame->add_css_class("velra-window-frame");
        root = Gtk::make_managed<ContentView>(std::make_unique<ContentViewState>(nullptr, &sizer));
        frame->append(*root);
        window->set_child(*frame);
        app.add_window(*window);
        frames.attach(*window);
        window->present();
        runUntil([&] { return window->get_mapped(); }, 10);
        x11::moveTo(*window, {700, 80});
        sizer.setWindow(&window->port());
    }
    ~HomeWindow() {
        window.reset();
        runFor(0.1);
    }

    FreeHomeView* home() const { return root->state().homeView(); }
    // Records until `done` holds and the window's resize has ended; the frames go to the lists.
    double record(const std::function<bool()>& done, std::vector<double>& intervals, std::vector<double>& work) {
        const auto start = std::chrono::steady_clock::now();
        watchdog.start();
        auto shown = frames.record([&] {
            runUntil(done, 10);
            runUntil([&] { return !sizer.hasRunningResize(); }, 3);
        });
        watchdog.stop();
        stalls.insert(stalls.end(), watchdog.stallsMs().begin(), watchdog.stallsMs().end());
        intervals.insert(intervals.end(), shown.begin(), shown.end());
        work.insert(work.end(), frames.workMs().begin(), frames.workMs().end());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

struct Fixture {
    Glib::RefPtr<Gtk::Application> app;
    std::filesystem::path dir;

    bool open() {
        if (app) return true;
        if (!Gdk::Display::get_default() && !std::getenv("DISPLAY")) return false;
        keepCoresBusyFromEnvironment();
        dir = makeBenchHome("velra-home-bench");
        if (dir.empty()) return false;
        // The start-up preload of the fallback photo stays on this machine: a closed loopback port.
        setenv("VELRA_PLACEHOLDER_PHOTO_URL", "http://127.0.0.1:9/id/10/2400/1500.jpg", 0);
        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setString("velra.homeUserName", "Ada Lovelace");
        setPermissionProbeExecutableForTesting(std::nullopt);
        app = Gtk::Application::create("com.lomex.velra.homebench", Gio::Application::Flags::NON_UNIQUE);
        app->register_application();
        app->hold();
        return true;
    }
    void close() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void report(benchmark::State& state, const std::vector<double>& intervals, const std::vector<double>& work,
            const std::vector<double>& idle, std::size_t runs, const std::vector<double>& stalls) {
    reportFrameIntervals(state, intervals, idle);
    state.counters["worst_stall_ms"] = worst(stalls);
    state.counters["busy_cores"] = keepCoresBusyFromEnvironment();
    state.counters["stalls_over_50ms"] = double(stalls.size());
    state.counters["frames_per_run"] =
        runs ? static_cast<double>(intervals.size() + runs) / static_cast<double>(runs) : 0;
    state.counters["median_work_ms"] = median(work);
    state.counters["worst_work_ms"] = worst(work);
}

// From the home's appearance to the end of its entrance: the greeting, the question, the window
// growing to 470 and the rows entering (about 2.8 s).
void BM_HomeEntrance(benchmark::State& state) {
    auto& f = fixture();
    if (!f.open()) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    std::vector<double> intervals, work, idle, stalls;
    std::size_t runs = 0;
    for (auto _ : state) {
        HomeWindow w(*f.app);
        state.SetIterationTime(
            w.record([&] { return w.home() && w.home()->hasCompletedOptionsEntrance.get(); }, intervals, work));
        // The same window at rest, before the greeting's retirement moves it again.
        auto rest = w.frames.record([] { runFor(0.8); });
        idle.insert(idle.end(), rest.begin(), rest.end());
        stalls.insert(stalls.end(), w.stalls.begin(), w.stalls.end());
        w.frames.printSlowest("home entrance");
        ++runs;
    }
    report(state, intervals, work, idle, runs, stalls);
}
BENCHMARK(BM_HomeEntrance)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The profile page opening from the resting home: the panel growing over the pane, the rows
// fading, the window growing to 660, the page's stages (about 1.4 s); then it closes again.
void BM_ProfileOpen(benchmark::State& state) {
    auto& f = fixture();
    if (!f.open()) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    HomeWindow w(*f.app);
    // Past the entrance and the greeting's retirement: the home at rest.
    runUntil([&] { return w.home() && w.home()->captionStage.get() == 3 && !w.home()->isGreetingRetiring.get(); }, 15);
    runUntil([&] { return !w.sizer.hasRunningResize(); }, 3);
    const auto idle = w.frames.record([] { runFor(0.8); });
    w.frames.clearSlowest();
    w.stalls.clear();

    std::vector<double> intervals, work;
    std::size_t runs = 0;
    for (auto _ : state) {
        FreeHomeView& home = *w.home();
        home.openProfilePage(false);
        state.SetIterationTime(
            w.record([&] { return home.isShowingProfilePage.get() && !home.isProfilePageTransitioning.get(); },
                     intervals, work));
        ++runs;
        home.closeProfilePage();
        runUntil([&] { return !home.isShowingProfilePage.get() && !home.isProfilePageTransitioning.get(); }, 5);
        runUntil([&] { return !w.sizer.hasRunningResize(); }, 3);
        runFor(0.3);
    }
    w.frames.printSlowest("profile open");
    report(state, intervals, work, idle, runs, w.stalls);
}
BENCHMARK(BM_ProfileOpen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture().close();
    return 0;
}
