// Frame times of a drag in the colour picker's field under the test display (Xvfb): the viewer's
// body in the editor over a session of three 2880 × 1800 screenshots, the picker open, and the
// field's point moved once per displayed frame for 120 frames, as a pointer drag would; each step
// redraws the field, its knob, the opacity slider's ramp and knob. Measured in the same run as the
// references: the same window's idle frame interval, and the same 120 frames with the picker's parts
// redrawn each frame unchanged (what the window costs to present a redrawn picker at all; under
// Xvfb, GTK's renderer repaints the whole window on the CPU).
//
// Reported: the median and the worst interval between displayed frames against the 16.7 ms budget
// of a 60 Hz display, and the median and worst main-thread work per frame (layout and drawing).
#include <benchmark/benchmark.h>
#include <gtkmm/application.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "editor/VelraEditorProgressStore.h"
#include "platform/X11Window.h"
#include "ui/BorderlessKeyWindow.h"
#include "viewer/VelraColourPickerPanel.h"
#include "viewer/VelraQuickViewerBody.h"
#include "viewer/VelraQuickViewerLayout.h"
#include "viewer/VelraQuickViewerView.h"

#include "FrameBenchSupport.h"

namespace {

using namespace velra;
using namespace velra::bench;

constexpr int kPageWidth = 2880, kPageHeight = 1800, kSteps = 120;

struct Fixture {
    Glib::RefPtr<Gtk::Application> app;
    std::filesystem::path home;
    VelraEditorProgressStore store;
    std::unique_ptr<VelraQuickViewerView> viewer;
    std::unique_ptr<BorderlessKeyWindow> window;
    VelraQuickViewerBody* body = nullptr;
    FrameLog frames;

    bool open() {
        if (!Gdk::Display::get_default() && !std::getenv("DISPLAY")) return false;
        app = Gtk::Application::create("com.lomex.velra.pickerbench", Gio::Application::Flags::NON_UNIQUE);
        app->register_application();
        app->hold();
        home = makeBenchHome("velra-picker-bench");
        const auto picture = home / "Screenshot 1.png";
        if (home.empty() || !writeTiledPicture(picture, kPageWidth, kPageHeight)) return false;
        std::vector<VelraQuickViewerItem> items;
        for (int k = 0; k < 3; ++k)
            items.push_back({Uuid::generate(), ImageSource::file(picture, kPageWidth, kPageHeight), picture, "Bench"});
        VelraQuickViewerViewSeams seams;
        seams.progressStore = &store;
        viewer = std::make_unique<VelraQuickViewerView>(
            VelraQuickViewerView::Inputs{Uuid::generate(), items, true, {}, {}, {}}, store.progress(Uuid()), 0, seams);
        window = std::make_unique<BorderlessKeyWindow>(1280, 860, kViewerCornerRadius);
        body = Gtk::make_managed<VelraQuickViewerBody>(*viewer);
        window->set_child(*body);
        app->add_window(*window);
        window->present();
        runUntil([&] { return window->get_mapped(); }, 10);
        x11::moveTo(*window, {200, 60});
        frames.attach(*window);
        viewer->editor().isEditorColourPickerVisible = true;
        runFor(1.5);  // the editor's reveal, the pages' levels and the renderer settle first
        return true;
    }

    ~Fixture() {
        std::error_code ec;
        if (!home.empty()) std::filesystem::remove_all(home, ec);
    }

    // One drag: the field's point circles once around its middle, one step per frame. Unchanged:
    // the same frames with the parts redrawn as they are.
    std::vector<double> drag(bool changes) {
        int step = 0;
        const guint tick = window->add_tick_callback([this, &step, changes](const Glib::RefPtr<Gdk::FrameClock>&) {
            if (step >= kSteps) return false;
            const double a = 2 * M_PI * step / kSteps;
            if (changes) {
                viewer->setColourFromField({108 + 95 * std::cos(a), 83 + 70 * std::sin(a)});
            } else {
                auto& picker = body->colourPicker();
                for (auto part : {VelraColourPickerPanel::Part::field, VelraColourPickerPanel::Part::hue,
                                  VelraColourPickerPanel::Part::opacity})
                    picker.part(part).queue_draw();
            }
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

void recordDrags(benchmark::State& state, bool changes) {
    auto& f = fixture();
    if (!f.window && !f.open()) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    const auto idle = f.frames.record([] { runFor(0.8); });
    std::vector<double> intervals, work;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto one = f.drag(changes);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        intervals.insert(intervals.end(), one.begin(), one.end());
        work.insert(work.end(), f.frames.workMs().begin(), f.frames.workMs().end());
    }
    reportFrameIntervals(state, intervals, idle);
    state.counters["median_work_ms"] = median(work);
    state.counters["worst_work_ms"] = worst(work);
}

void BM_ColourPickerRedrawnUnchanged(benchmark::State& state) { recordDrags(state, false); }
BENCHMARK(BM_ColourPickerRedrawnUnchanged)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_ColourFieldDrag(benchmark::State& state) { recordDrags(state, true); }
BENCHMARK(BM_ColourFieldDrag)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

// The picker's own share of such a frame: its panel and three parts drawn by cairo at 2 pixels per
// point into an image, one drag step each time (no display needed).
void BM_ColourPickerDrawnAlone(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * 232, 2 * 268);
    int step = 0;
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        drawColourPickerBackground(cr);
        const double a = 2 * M_PI * (step++ % kSteps) / kSteps;
        const double s = 0.5 + 0.45 * std::cos(a), b = 0.5 + 0.45 * std::sin(a);
        for (auto part : {VelraColourPickerPanel::Part::field, VelraColourPickerPanel::Part::hue,
                          VelraColourPickerPanel::Part::opacity}) {
            cairo_save(cr);
            cairo_translate(cr, 8, 8 + 171 * (part != VelraColourPickerPanel::Part::field));
            drawColourPickerPart(cr, part, 0.73, s, b, 0.8);
            cairo_restore(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_surface_destroy(surface);
    state.counters["budget_ms"] = kFrameBudgetMs;
}
BENCHMARK(BM_ColourPickerDrawnAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
