// Frame times of the viewer's switch between Quick Look and the editor under the test display
// (Xvfb): the body of a session of five 2880 × 1800 screenshots in the application's viewer window, resized by the landed
// window sizer over 0.82 s on the shared curve while the surfaces cross-fade, the header's glass, tints and mode
// switch blend, and the editor toolbar
// (pens, sections, hover labels) slides in, widens and reveals its sections (or folds and leaves).
// The toolbar folding to its round button and unfolding again in the editor is measured too, and
// the export panel opening over the editor (its spring, then the page previews made for it) and
// closing. The
// same window's resize alone, with no switch, is measured in the same run as the reference, and so
// is its idle frame interval.
//
// Reported per switch: the median, 95th percentile and worst interval between displayed frames
// against the 16.7 ms budget of a 60 Hz display, the main loop's stalls over 50 ms, and the main
// thread's processor time per frame.
#include <benchmark/benchmark.h>
#include <gtkmm/application.h>

#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include "app/Launch.h"
#include "editor/VelraEditorProgressStore.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/WindowSizeManager.h"
#include "viewer/VelraQuickViewerLayout.h"
#include "viewer/VelraQuickViewerView.h"
#include "viewer/VelraQuickViewerWindow.h"

#include "FrameBenchSupport.h"

namespace {

using namespace velra;
using namespace velra::bench;

constexpr int kPages = 5, kPageWidth = 2880, kPageHeight = 1800;
constexpr double kQuickLookHeight = 620, kEditorHeight = 860;

ImageRef screenshot(int k) {
    std::vector<std::uint32_t> px(std::size_t(kPageWidth) * kPageHeight);
    for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x)
            px[std::size_t(y) * kPageWidth + x] =
                ((x / 64 + y / 64) % 2) ? 0xFFE8E8E8 : (0xFF203040 + std::uint32_t(k) * 0x00101010);
    return Image::fromPixels(kPageWidth, kPageHeight, std::move(px));
}

struct Fixture {
    Glib::RefPtr<Gtk::Application> app;
    VelraWindowMotionCoordinator motion;
    VelraCursorCoordinator cursors;
    WindowSizeManager sizer{motion, cursors};
    VelraEditorProgressStore store;
    std::unique_ptr<VelraQuickViewerView> viewer;
    // The application's own viewer window: its style, and a toplevel the toolkit lets resize.
    std::unique_ptr<VelraQuickViewerWindow> host;
    BorderlessKeyWindow* window = nullptr;
    FrameLog frames;
    MainLoopWatchdog watchdog;

    bool open() {
        if (!Gdk::Display::get_default() && !std::getenv("DISPLAY")) return false;
        keepCoresBusyFromEnvironment();
        keepCairoFramePoolAttached();  // as the application does at launch
        app = Gtk::Application::create("com.lomex.velra.viewerbench", Gio::Application::Flags::NON_UNIQUE);
        app->register_application();
        app->hold();
        std::vector<VelraQuickViewerItem> items;
        for (int k = 0; k < kPages; ++k)
            items.push_back({Uuid::generate(), ImageSource::bitmap(screenshot(k)), std::nullopt, "Bench"});
        VelraQuickViewerViewSeams seams;
        seams.progressStore = &store;
        viewer = std::make_unique<VelraQuickViewerView>(
            VelraQuickViewerView::Inputs{Uuid::generate(), items, false, {}, {}, {}}, store.progress(Uuid()), 2, seams);
        host = std::make_unique<VelraQuickViewerWindow>(*viewer, Rect{300, 60, 1100, kQuickLookHeight}, kViewerCornerRadius);
        window = &host->window();
        app->add_window(*window);
        window->present();
        runUntil([&] { return window->get_mapped(); }, 10);
        sizer.setWindow(&window->port());
        frames.attach(*window);
        runFor(1.0);  // the renderer and the first picture level settle before anything is timed
        return true;
    }

    std::vector<double> idle(double seconds) {
        return frames.record([&] { runFor(seconds); });
    }
    std::vector<double> resize(double height) {
        return frames.record([&] {
            bool done = false;
            sizer.resizeToHeight(height, 0.82, true, [&] { done = true; });
            runUntil([&] { return done; }, 10);
        });
    }
    // One switch with the window's resize; recorded until the sequence and the surface removal end.
    std::vector<double> modeSwitch(bool toEditor) {
        return frames.record([&] {
            bool done = false;
            sizer.resizeToHeight(toEditor ? kEditorHeight : kQuickLookHeight, 0.82, true, [&] { done = true; });
            if (toEditor)
                viewer->enterEditorMode();
            else
                viewer->leaveEditorMode();
            runUntil([&] { return done && !viewer->editorTransitionTask && !viewer->surfaceTransitionTask; }, 15);
        });
    }
    void ensureEditor() {
        if (viewer->editor().isEditorMode.get()) return;
        sizer.resizeToHeight(kEditorHeight, 0.82, true, {});
        viewer->enterEditorMode();
        runUntil([&] { return !viewer->editorTransitionTask && !viewer->surfaceTransitionTask; }, 15);
        runFor(0.5);
    }
    // The toolbar's export button, in the editor: the panel's spring and, 0.48 s in, the page
    // previews made for it; or the panel leaving.
    std::vector<double> exportPanel(bool open) {
        ensureEditor();
        return frames.record([&] {
            if (open != viewer->editorExport().isEditorExportChoiceVisible.get()) viewer->editorExport().toggleExportChoice();
            runFor(open ? 1.2 : 0.9);
        });
    }
    // The toolbar's round button, in the editor: the fold ends with the 0.82 s narrowing.
    std::vector<double> toolbarFold() {
        ensureEditor();
        return frames.record([&] {
            viewer->toggleEditorToolbarExpansion();
            runUntil([&] { return !viewer->editorTransitionTask; }, 10);
            runFor(0.85);
        });
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool ready(benchmark::State& state) {
    auto& f = fixture();
    if (f.window || f.open()) return true;
    state.SkipWithError("needs an X display (run under Xvfb)");
    return false;
}

// Iterations alternate between the two directions; each one's frame intervals join the report.
void recordAlternating(benchmark::State& state, const char* title, const std::function<std::vector<double>(bool forward)>& run) {
    if (!ready(state)) return;
    auto& f = fixture();
    const auto idle = f.idle(0.8);
    f.frames.clearSlowest();
    std::vector<double> all, stalls, cpu, layouts, drawMs;
    f.frames.keepDrawings(true);
    bool forward = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        f.watchdog.start();
        auto intervals = run(forward);
        f.watchdog.stop();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        all.insert(all.end(), intervals.begin(), intervals.end());
        stalls.insert(stalls.end(), f.watchdog.stallsMs().begin(), f.watchdog.stallsMs().end());
        cpu.insert(cpu.end(), f.frames.cpuMs().begin(), f.frames.cpuMs().end());
        layouts.insert(layouts.end(), f.frames.layoutPasses().begin(), f.frames.layoutPasses().end());
        const auto drawn = f.frames.cairoDrawMsOfFrames();
        drawMs.insert(drawMs.end(), drawn.begin(), drawn.end());
        forward = !forward;
    }
    f.frames.printSlowest(title);
    reportFrameIntervals(state, all, idle);
    reportStalls(state, stalls);
    state.counters["median_cpu_ms"] = median(cpu);
    state.counters["p95_cpu_ms"] = percentile(cpu, 0.95);
    state.counters["worst_cpu_ms"] = worst(cpu);
    f.frames.keepDrawings(false);
    // The frames' drawings alone under cairo, redrawn after the run: their cost with the least load.
    state.counters["median_cairo_draw_ms"] = median(drawMs);
    state.counters["p95_cairo_draw_ms"] = percentile(drawMs, 0.95);
    // Every layout pass asks the X server where the window is: a round trip each, long under load.
    state.counters["layout_passes_per_frame"] =
        layouts.empty() ? 0 : std::accumulate(layouts.begin(), layouts.end(), 0.0) / double(layouts.size());
}

void BM_ViewerWindowResizeAlone(benchmark::State& state) {
    recordAlternating(state, "viewer resize", [](bool grow) { return fixture().resize(grow ? kEditorHeight : kQuickLookHeight); });
}
BENCHMARK(BM_ViewerWindowResizeAlone)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_ViewerModeSwitch(benchmark::State& state) {
    recordAlternating(state, "mode switch", [](bool toEditor) { return fixture().modeSwitch(toEditor); });
}
BENCHMARK(BM_ViewerModeSwitch)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_EditorToolbarFoldAndUnfold(benchmark::State& state) {
    recordAlternating(state, "toolbar fold", [](bool) { return fixture().toolbarFold(); });
}
BENCHMARK(BM_EditorToolbarFoldAndUnfold)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_ExportPanelOpenAndClose(benchmark::State& state) {
    recordAlternating(state, "export panel", [](bool open) { return fixture().exportPanel(open); });
}
BENCHMARK(BM_ExportPanelOpenAndClose)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture().host.reset();
    return 0;
}
