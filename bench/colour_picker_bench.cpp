// Frame times of a drag in the colour picker's field under the test display (Xvfb): the viewer's
// body in the editor over a session of three 2880 × 1800 screenshots, the picker open, and the
// field's point moved once per displayed frame for 120 frames, as a pointer drag would; each step
// redraws the field, its knob, the opacity slider's ramp and knob. The same window's idle frame
// interval is measured in the same run as the reference.
//
// Reported: the median and the worst interval between displayed frames against the 16.7 ms budget
// of a 60 Hz display, and the median and worst main-thread work per frame (layout and drawing).
#include <benchmark/benchmark.h>
#include <gtkmm/application.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/BorderlessKeyWindow.h"
#include "editor/VelraEditorProgressStore.h"
#include "platform/X11Window.h"
#include "viewer/VelraQuickViewerBody.h"
#include "viewer/VelraQuickViewerLayout.h"
#include "viewer/VelraQuickViewerView.h"

#include "FrameBenchSupport.h"

namespace {

using namespace velra;
using namespace velra::bench;

constexpr int kPageWidth = 2880, kPageHeight = 1800, kSteps = 120;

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
    VelraEditorProgressStore store;
    std::unique_ptr<VelraQuickViewerView> viewer;
    std::unique_ptr<BorderlessKeyWindow> window;
    FrameLog frames;

    bool open() {
        if (!Gdk::Display::get_default() && !std::getenv("DISPLAY")) return false;
        app = Gtk::Application::create("com.lomex.velra.pickerbench", Gio::Application::Flags::NON_UNIQUE);
        app->register_application();
        app->hold();
        std::vector<VelraQuickViewerItem> items;
        for (int k = 0; k < 3; ++k)
            items.push_back({Uuid::generate(), ImageSource::bitmap(screenshot(k)), std::nullopt, "Bench"});
        VelraQuickViewerViewSeams seams;
        seams.progressStore = &store;
        viewer = std::make_unique<VelraQuickViewerView>(
            VelraQuickViewerView::Inputs{Uuid::generate(), items, true, {}, {}, {}}, store.progress(Uuid()), 0, seams);
        window = std::make_unique<BorderlessKeyWindow>(1280, 860, kViewerCornerRadius);
        window->set_child(*Gtk::make_managed<VelraQuickViewerBody>(*viewer));
        app->add_window(*window);
        window->present();
        runUntil([&] { return window->get_mapped(); }, 10);
        x11::moveTo(*window, {200, 60});
        frames.attach(*window);
        viewer->isEditorColourPickerVisible = true;
        runFor(1.5);  // the editor's reveal, the pages' levels and the renderer settle first
        return true;
    }

    // One drag: the field's point circles once around its middle, one step per frame.
    std::vector<double> drag() {
        int step = 0;
        const guint tick = window->add_tick_callback([this, &step](const Glib::RefPtr<Gdk::FrameClock>&) {
            if (step >= kSteps) return false;
            const double a = 2 * M_PI * step / kSteps;
            viewer->setColourFromField({108 + 95 * std::cos(a), 83 + 70 * std::sin(a)});
            ++step;
            return true;
        });
        auto intervals = frames.record([&] { runUntil([&] { return step >= kSteps; }, 20); });
        window->remove_tick_callback(tick);
        return intervals;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ColourFieldDrag(benchmark::State& state) {
    auto& f = fixture();
    if (!f.window && !f.open()) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    const auto idle = f.frames.record([] { runFor(0.8); });
    std::vector<double> intervals, work;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto one = f.drag();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        intervals.insert(intervals.end(), one.begin(), one.end());
        work.insert(work.end(), f.frames.workMs().begin(), f.frames.workMs().end());
    }
    reportFrameIntervals(state, intervals, idle);
    state.counters["median_work_ms"] = median(work);
    state.counters["worst_work_ms"] = worst(work);
}
BENCHMARK(BM_ColourFieldDrag)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
