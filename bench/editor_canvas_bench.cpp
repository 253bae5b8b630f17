// The editor's history and progress store: undo then redo of 1,000 steps, each saving the
// progress, against the save alone; and one save of 30 annotated pages (40 strokes of 300 points
// and 5 comments each), time and bytes held, against a deep copy of the same state.
//
//   build/bench/editor_canvas_bench --benchmark_counters_tabular=true
//
// And, on the CPU alone, what a frame of a long stroke costs the canvas as the stroke grows: the
// finished strokes come from their texture and only the new segments of the stroke in progress are
// drawn into its coverage, composited within its box, against drawing every stroke of the page
// again each frame.
//
// On an X display (run under Xvfb: `DISPLAY=:N build/bench/editor_canvas_bench`), the canvas in a
// 1440 x 900 borderless window over 30 pages of 5120 x 2880, pinched from 1 to 5 and down to 0.75
// and panned along the row, one step per frame: the main thread's work per frame (the frame clock's
// before-paint to after-paint), median and 95th percentile, with the renderer GTK picked named in
// the label. The same run then starts itself again with cairo drawing (GSK_RENDERER=cairo: the
// renderer is picked once per process; GDK_DEBUG=gl-disable, as Velra's launch keeps the OpenGL
// driver out of a process that draws with cairo) for the reference. VELRA_CANVAS_BENCH_DUMP=<file> writes
// each frame's work (ms) there (the cairo reference's to <file>.cairo), one a line, in order, to see which gestures cost, with at that
// tick the process's resident memory (MiB), the gesture's number, the zoom, the level cache's
// pixels (MiB), the main thread's own processor time in the frame (ms: far below the frame's
// time, the thread waited), its time since the last tick waiting for a processor (ms: the
// machine was busy) and the tick's time on the monotonic clock (µs: `perf record -k
// CLOCK_MONOTONIC` stamps its samples on that clock), the time the hypervisor took from the
// processors the bench runs on since the last tick (ms, in the kernel's ticks: a host's stall shows
// there), and prints the slowest frames (their drawings by node with VELRA_CANVAS_BENCH_SLOWEST=1, which
// keeps them to the end: their levels stay uploaded). VELRA_CANVAS_BENCH_PROFILE=<n> prints
// every n-th frame's drawing, drawn again with cairo, by node.

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sched.h>
#include <gtkmm/application.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <memory>
#include <iostream>
#include <string>
#include <unordered_set>

#include <unistd.h>

#include "app/Launch.h"
#include "editor/EditorFixtures.h"
#include "editor/EditorPageRenderer.h"
#include "editor/VelraEditorCanvas.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/VelraCanvasImageLevelCache.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraQuickViewerView.h"

#include "FrameBenchSupport.h"

using namespace velra;

namespace {

// Resident set size of the process now, in MiB.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    statm >> size >> resident;
    return resident * double(sysconf(_SC_PAGESIZE)) / 1048576;
}

// How long the main thread has been runnable without running, in ms (the scheduler's run delay).
double mainThreadRunDelayMs() {
    std::ifstream schedstat("/proc/self/task/" + std::to_string(getpid()) + "/schedstat");
    double running = 0, waiting = 0;
    schedstat >> running >> waiting;
    return waiting / 1e6;
}

// The time the hypervisor took from the processors this process may run on, in ms (the kernel
// counts it in ticks, usually of 10 ms): a virtual machine's host stalls every thread at once.
double stolenMs() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    std::ifstream stat("/proc/stat");
    std::string line;
    double ticks = 0;
    while (std::getline(stat, line)) {
        int cpu = -1;
        unsigned long long user, nice, system, idle, iowait, irq, softirq, steal;
        if (std::sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system,
                        &idle, &iowait, &irq, &softirq, &steal) == 9 &&
            cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed))
            ticks += double(steal);
    }
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Peak resident set size of the process, in MiB.
double peakRSSMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

struct Session {
    VelraEditorProgressStore store;
    std::unique_ptr<VelraQuickViewerView> view;

    Session(int pages, int strokesPerPage, int pointsPerStroke, int commentsPerPage) {
        std::vector<VelraQuickViewerItem> items;
        for (int i = 0; i < pages; ++i) items.push_back(velra::testing::page(5120, 2880));
        VelraQuickViewerViewSeams seams;
        seams.progressStore = &store;
        view = std::make_unique<VelraQuickViewerView>(
            VelraQuickViewerView::Inputs{Uuid::generate(), items, true, {}, {}, {}}, store.progress(Uuid()), 0, seams);
        auto& v = *view;
        for (const auto& item : items) {
            for (int s = 0; s < strokesPerPage; ++s) {
                VelraEditorStroke stroke;
                stroke.id = Uuid::generate();
                stroke.itemID = item.id;
                for (int p = 0; p < pointsPerStroke; ++p)
                    stroke.normalisedPoints.push_back({p / double(pointsPerStroke), 0.5});
                stroke.lineWidth = 16;
                v.editor().editorStrokes.push_back(std::make_shared<const VelraEditorStroke>(std::move(stroke)));
                v.editor().editorUndoActions.push_back(VelraEditorHistoryAction::stroke(v.editor().editorStrokes.back()->id));
            }
            for (int c = 0; c < commentsPerPage; ++c) {
                VelraEditorComment comment;
                comment.id = Uuid::generate();
                comment.itemID = item.id;
                comment.number = int(v.editor().editorComments.size()) + 1;
                comment.text = "A remark about this part of the screen";
                v.editor().editorComments.push_back(comment);
                v.editor().editorUndoActions.push_back(VelraEditorHistoryAction::comment(comment.id));
            }
        }
    }
};

// Undo then redo of 1,000 strokes, every step saving the progress (a step: the time / 2,000).
void BM_UndoRedoEachSaving(benchmark::State& state) {
    Session session(1, 1000, 20, 0);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) session.view->editor().undoEditorAction();
        for (int i = 0; i < 1000; ++i) session.view->editor().redoEditorAction();
    }
    state.counters["peak_rss_MiB"] = peakRSSMiB();
}
BENCHMARK(BM_UndoRedoEachSaving)->Unit(benchmark::kMillisecond);

// The reference: the 2,000 saves alone, at the history's middle size.
void BM_SavesAlone(benchmark::State& state) {
    Session session(1, 1000, 20, 0);
    for (int i = 0; i < 500; ++i) session.view->editor().undoEditorAction();
    for (auto _ : state)
        for (int i = 0; i < 2000; ++i) session.view->editor().saveEditorProgress();
}
BENCHMARK(BM_SavesAlone)->Unit(benchmark::kMillisecond);

// One save of 30 annotated pages: strokes are shared, so it copies pointers.
void BM_SaveThirtyAnnotatedPages(benchmark::State& state) {
    Session session(30, 40, 300, 5);
    for (auto _ : state) session.view->editor().saveEditorProgress();
    const auto saved = session.store.progress(session.view->sessionID);
    double bytes = double(saved.strokes.capacity() * sizeof(VelraEditorStrokeRef)) +
                   double(saved.comments.capacity() * sizeof(VelraEditorComment)) +
                   double(saved.undoActions.capacity() * sizeof(VelraEditorHistoryAction));
    for (const auto& c : saved.comments) bytes += double(c.text.capacity());
    state.counters["bytes_held"] = bytes;
    state.counters["peak_rss_MiB"] = peakRSSMiB();
}
BENCHMARK(BM_SaveThirtyAnnotatedPages)->Unit(benchmark::kMicrosecond);

// The reference: the same state copied deeply, every point with it.
void BM_DeepCopyThirtyAnnotatedPages(benchmark::State& state) {
    Session session(30, 40, 300, 5);
    double bytes = 0;
    for (auto _ : state) {
        std::vector<VelraEditorStroke> strokes;
        strokes.reserve(session.view->editor().editorStrokes.size());
        for (const auto& s : session.view->editor().editorStrokes) strokes.push_back(*s);
        auto comments = session.view->editor().editorComments;
        auto undo = session.view->editor().editorUndoActions;
        benchmark::DoNotOptimize(strokes.data());
        benchmark::DoNotOptimize(comments.data());
        bytes = double(strokes.capacity() * sizeof(VelraEditorStroke)) +
                double(comments.capacity() * sizeof(VelraEditorComment)) +
                double(undo.capacity() * sizeof(VelraEditorHistoryAction));
        for (const auto& s : strokes) bytes += double(s.normalisedPoints.capacity() * sizeof(Point));
        for (const auto& c : comments) bytes += double(c.text.capacity());
    }
    state.counters["bytes_held"] = bytes;
}
BENCHMARK(BM_DeepCopyThirtyAnnotatedPages)->Unit(benchmark::kMicrosecond);

// A 2,000-point marker stroke on a page of 200 strokes, one point per frame: the mean frame of the
// first and the last 100 frames, for the canvas's way and for a full redraw of the page's strokes.
void BM_LongStrokeFrames(benchmark::State& state) {
    const bool fullRedraw = state.range(0) == 1;
    const Size page{840, 525};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> at(0.05, 0.95);
    std::vector<VelraEditorStroke> finished(200);
    for (auto& s : finished) {
        s.lineWidth = 6;
        s.colour = {0.6, 0.8, 1, 1};
        Point p{at(rng), at(rng)};
        for (int i = 0; i < 50; ++i) {
            s.normalisedPoints.push_back(p);
            p = {std::clamp(p.x + (at(rng) - 0.5) * 0.02, 0.0, 1.0), std::clamp(p.y + (at(rng) - 0.5) * 0.02, 0.0, 1.0)};
        }
    }
    std::vector<const VelraEditorStroke*> all;
    for (const auto& s : finished) all.push_back(&s);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(page.width), int(page.height));
    cairo_surface_t* texture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(page.width), int(page.height));
    {
        cairo_t* cr = cairo_create(texture);
        drawPageStrokes(cr, {page, 1, nullptr, all});
        cairo_destroy(cr);
    }
    double first = 0, last = 0;
    for (auto _ : state) {
        IncrementalStrokeMask mask;
        VelraEditorStroke active;
        active.lineWidth = 16;
        active.colour = {0.73, 0.86, 1, 1};
        std::vector<double> frames;
        for (int i = 0; i < 2000; ++i) {
            // A spiral, so the stroke's box grows slowly, as a hand's does.
            const double t = i * 0.01;
            active.normalisedPoints.push_back({0.5 + 0.4 * t / 20 * std::cos(t * 3), 0.5 + 0.4 * t / 20 * std::sin(t * 3)});
            const auto start = std::chrono::steady_clock::now();
            cairo_t* cr = cairo_create(target);
            if (fullRedraw) {
                cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
                cairo_paint(cr);
                cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                auto strokes = all;
                strokes.push_back(&active);
                drawPageStrokes(cr, {page, 1, nullptr, strokes});
            } else {
                cairo_set_source_surface(cr, texture, 0, 0);  // what GSK composites from the texture
                cairo_paint(cr);
                mask.update(active, page, 1);
                mask.draw(cr, active);
            }
            cairo_destroy(cr);
            cairo_surface_flush(target);
            frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        first = 0;
        last = 0;
        for (int i = 0; i < 100; ++i) {
            first += frames[std::size_t(i)] / 100;
            last += frames[frames.size() - 1 - std::size_t(i)] / 100;
        }
    }
    state.counters["first100_ms"] = first;
    state.counters["last100_ms"] = last;
    state.counters["last_over_first"] = last / first;
    cairo_surface_destroy(target);
    cairo_surface_destroy(texture);
}
BENCHMARK(BM_LongStrokeFrames)->Arg(0)->Arg(1)->ArgNames({"full_redraw"})->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- On screen ----

constexpr int kScreenWidth = 1440, kScreenHeight = 900;
constexpr int kPages = 30, kStrokesPerPage = 20;

double fixturePeakMiB = 0;  // the process's peak while it wrote the picture

struct ScreenFixture {
    Glib::RefPtr<Gtk::Application> app;
    std::filesystem::path home;
    std::filesystem::path picture;  // one 5120 x 2880 PNG that every page shows

    bool open() {
        if (app) return true;
        if (!Gdk::Display::get_default() && !std::getenv("DISPLAY")) return false;
        home = bench::makeBenchHome("velra-canvas-bench");
        if (home.empty()) return false;
        picture = home / "page.png";
        if (!bench::writeTiledPicture(picture, 5120, 2880)) return false;
        // The encoder's buffers go back to the system: what is measured is the canvas's.
        malloc_trim(0);
        fixturePeakMiB = peakRSSMiB();
        // The peak counted from here: the picture's encoding is the bench's, not the canvas's.
        std::ofstream("/proc/self/clear_refs") << "5";
        keepCairoFramePoolAttached();  // as the application does at launch
        app = Gtk::Application::create("com.lomex.velra.canvasbench", Gio::Application::Flags::NON_UNIQUE);
        app->register_application();
        app->hold();
        return true;
    }
    ~ScreenFixture() {
        std::error_code ec;
        if (!home.empty()) std::filesystem::remove_all(home, ec);
    }
};

ScreenFixture& screenFixture() {
    static ScreenFixture f;
    return f;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// The renderer's type, and for GL its driver's renderer string.
std::string rendererName(Gtk::Window& window) {
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window.gobj()));
    if (!renderer) return "none";
    std::string name = G_OBJECT_TYPE_NAME(renderer);
    GdkGLContext* context = gdk_gl_context_get_current();
    if (!context) return name;
    gdk_gl_context_make_current(context);
    using GetString = const unsigned char* (*)(unsigned);
    for (const char* lib : {"libGL.so.1", "libOpenGL.so.0", "libGLESv2.so.2"}) {
        void* handle = dlopen(lib, RTLD_LAZY | RTLD_NOLOAD);
        if (!handle) continue;
        auto getString = reinterpret_cast<GetString>(dlsym(handle, "glGetString"));
        const unsigned char* text = getString ? getString(0x1F01 /* GL_RENDERER */) : nullptr;
        dlclose(handle);
        if (text) return name + " (" + reinterpret_cast<const char*>(text) + ")";
    }
    return name;
}

// The viewer of 30 large pages with strokes, its canvas filling the window, the move tool chosen.
struct CanvasWindow {
    VelraEditorProgressStore store;
    std::unique_ptr<VelraQuickViewerView> viewer;
    std::unique_ptr<BorderlessKeyWindow> window;
    VelraEditorCanvas* canvas = nullptr;
    bench::FrameLog frames;

    CanvasWindow(Gtk::Application& app, const std::filesystem::path& picture) {
        std::vector<VelraQuickViewerItem> items;
        for (int i = 0; i < kPages; ++i)
            items.push_back({Uuid::generate(), ImageSource::file(picture, 5120, 2880), std::nullopt, "Session"});
        VelraQuickViewerViewSeams seams;
        seams.progressStore = &store;
        viewer = std::make_unique<VelraQuickViewerView>(
            VelraQuickViewerView::Inputs{Uuid::generate(), items, true, {}, {}, {}}, store.progress(Uuid()), 0, seams);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> at(0.05, 0.95);
        for (const auto& item : items)
            for (int s = 0; s < kStrokesPerPage; ++s) {
                VelraEditorStroke stroke;
                stroke.id = Uuid::generate();
                stroke.itemID = item.id;
                stroke.lineWidth = 8;
                Point p{at(rng), at(rng)};
                for (int i = 0; i < 60; ++i) {
                    stroke.normalisedPoints.push_back(p);
                    p = {std::clamp(p.x + (at(rng) - 0.5) * 0.03, 0.0, 1.0), std::clamp(p.y + (at(rng) - 0.5) * 0.03, 0.0, 1.0)};
                }
                viewer->editor().editorStrokes.push_back(std::make_shared<const VelraEditorStroke>(std::move(stroke)));
            }
        viewer->editor().selectedEditorTool = VelraEditorTool::move;
        canvas = Gtk::make_managed<VelraEditorCanvas>(viewer->editor(), viewer->editorExport().isEditorExportChoiceVisible);
        window = std::make_unique<BorderlessKeyWindow>(kScreenWidth, kScreenHeight, 0);
        window->set_child(*canvas);
        app.add_window(*window);
        // The slowest frames' drawings would hold the levels they showed to the end of the run, in
        // the peak measured and spared their uploads when shown again: they are kept only on request.
        frames.keepSlowestDrawings(std::getenv("VELRA_CANVAS_BENCH_SLOWEST") != nullptr);
        frames.attach(*window);
        window->present();
        bench::runUntil([&] { return window->get_mapped() && canvas->get_width() == kScreenWidth; }, 10);
        bench::runFor(1.5);  // the first levels decoded
    }
    ~CanvasWindow() {
        window.reset();
        bench::runFor(0.1);
    }
};

// One gesture a frame at a time: a pinch to `zoom` about a point right of centre, or a drag by `pan`;
// then the settle's frames.
struct Gesture {
    double zoom = 0;  // 0: a pan
    Size pan;
    int frames = 0;
};

bool panZoomRan = false;

void BM_CanvasPanZoom(benchmark::State& state) {
    auto& f = screenFixture();
    if (!f.open()) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    panZoomRan = true;
    CanvasWindow w(*f.app, f.picture);
    const std::vector<Gesture> script = {
        {5, {}, 120},      {0, {-4000, -600}, 120}, {0.75, {}, 120}, {0, {-9000, 0}, 180}, {2.5, {}, 90},
        {0, {3000, 400}, 120}, {0.75, {}, 90},     {0, {-9000, 0}, 180}, {5, {}, 120},    {0, {2500, 0}, 90},
    };
    constexpr int kSettleFrames = 30;
    std::unordered_set<Uuid> shown;
    std::vector<double> work, intervals;
    struct Tick {
        double resident;
        std::size_t gesture;
        double zoom, levelCache;
        double waitingMs;  // the main thread's time runnable but not running since the last tick
        gint64 at;         // the tick, on the monotonic clock
        double stolenMs;   // taken by the hypervisor from our processors since the last tick
    };
    std::vector<Tick> resident;  // at each tick
    double lastRunDelay = mainThreadRunDelayMs();
    double lastStolen = stolenMs();
    std::string renderer;
    for (auto _ : state) {
        std::size_t step = 0;
        int frame = 0;
        double startZoom = 1;
        const auto tick = w.canvas->add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
            if (step >= script.size()) return true;
            // Read from /proc inside the frame measured: only for the dump.
            static const bool dumping = std::getenv("VELRA_CANVAS_BENCH_DUMP") != nullptr;
            if (dumping) {
                const double waited = mainThreadRunDelayMs(), stolen = stolenMs();
                resident.push_back({residentMiB(), step, w.viewer->editor().committedZoom.get(),
                                    double(VelraCanvasImageLevelCache::shared().totalCost()) / 1048576,
                                    waited - lastRunDelay, g_get_monotonic_time(), stolen - lastStolen});
                lastRunDelay = waited;
                lastStolen = stolen;
            }
            const Gesture& g = script[step];
            ++frame;
            if (frame == 1) startZoom = w.viewer->editor().committedZoom.get();
            if (frame <= g.frames) {
                const double u = double(frame) / g.frames;
                if (g.zoom > 0)
                    w.viewer->editor().handleCanvasMagnifyChanged(std::pow(g.zoom / startZoom, u), {0.6, 0.45});
                else
                    w.viewer->editor().handleCanvasDragChanged({u * g.pan.width, u * g.pan.height});
                if (frame == g.frames) {
                    if (g.zoom > 0)
                        w.viewer->editor().handleCanvasMagnifyEnded();
                    else
                        w.viewer->editor().handleCanvasDragEnded(g.pan);
                }
            } else if (frame >= g.frames + kSettleFrames) {
                frame = 0;
                ++step;
            }
            for (const auto& id : w.canvas->builtPages()) shown.insert(id);
            // VELRA_CANVAS_BENCH_PROFILE=<n>: every n-th frame's drawing, drawn again with cairo, by node.
            static const int profileEvery = std::getenv("VELRA_CANVAS_BENCH_PROFILE") ? std::atoi(std::getenv("VELRA_CANVAS_BENCH_PROFILE")) : 0;
            if (profileEvery > 0 && frame % profileEvery == 0) {
                GdkPaintable* image = gtk_widget_paintable_new(GTK_WIDGET(w.window->gobj()));
                GtkSnapshot* s = gtk_snapshot_new();
                gdk_paintable_snapshot(image, s, w.window->get_width(), w.window->get_height());
                if (GskRenderNode* node = gtk_snapshot_free_to_node(s)) {
                    std::fprintf(stderr, "profile gesture %zu frame %d zoom %.2f: %.1f ms: %s\n    %s\n", step, frame,
                                 w.viewer->editor().committedZoom.get(), bench::cairoDrawMs(node),
                                 bench::costliestPath(node).c_str(), bench::leafCosts(node).c_str());
                    gsk_render_node_unref(node);
                } else {
                    // nothing drawn
                }
                g_object_unref(image);
            }
            return true;
        });
        const auto start = std::chrono::steady_clock::now();
        auto run = w.frames.record([&] { bench::runUntil([&] { return step >= script.size(); }, 120); });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        gtk_widget_remove_tick_callback(GTK_WIDGET(w.canvas->gobj()), tick);
        intervals.insert(intervals.end(), run.begin(), run.end());
        work.insert(work.end(), w.frames.workMs().begin(), w.frames.workMs().end());
        if (const char* dump = std::getenv("VELRA_CANVAS_BENCH_DUMP")) {
            std::ofstream out(dump);
            const auto& ms = w.frames.workMs();
            const auto& cpu = w.frames.cpuMs();
            for (std::size_t i = 0; i < std::max(ms.size(), resident.size()); ++i) {
                out << (i < ms.size() ? ms[i] : 0);
                if (i < resident.size())
                    out << " " << resident[i].resident << " " << resident[i].gesture << " " << resident[i].zoom << " "
                        << resident[i].levelCache;
                out << " " << (i < cpu.size() ? cpu[i] : 0);
                if (i < resident.size())
                    out << " " << resident[i].waitingMs << " " << resident[i].at << " " << resident[i].stolenMs;
                out << "\n";
            }
            w.frames.printSlowest("slowest");
        }
        if (renderer.empty()) renderer = rendererName(*w.window);
        // Back to the start for the next run.
        withoutViewAnimation([&] {
            w.viewer->editor().committedZoom = 1;
            w.viewer->editor().committedOffset = Size{};
        });
        bench::runFor(0.5);
    }
    state.SetLabel(renderer);
    state.counters["frames"] = double(work.size());
    state.counters["median_work_ms"] = bench::median(work);
    state.counters["p95_work_ms"] = percentile(work, 0.95);
    state.counters["worst_work_ms"] = bench::worst(work);
    state.counters["median_interval_ms"] = bench::median(intervals);
    state.counters["p95_interval_ms"] = percentile(intervals, 0.95);
    state.counters["pages_shown"] = double(shown.size());
    state.counters["peak_rss_MiB"] = peakRSSMiB();
    state.counters["fixture_peak_MiB"] = fixturePeakMiB;
}
BENCHMARK(BM_CanvasPanZoom)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The pan and zoom again in a process of its own drawing with cairo.
void runCairoReference(const char* self) {
    std::cout.flush();
    gchar** env = g_environ_setenv(g_get_environ(), "GSK_RENDERER", "cairo", TRUE);
    // As Velra opens its display when it draws with cairo: GDK sets up no OpenGL, so the driver
    // is not part of the peak.
    env = g_environ_setenv(env, "GDK_DEBUG", "gl-disable", TRUE);
    env = g_environ_setenv(env, "VELRA_CANVAS_BENCH_REFERENCE", "1", TRUE);
    // Its frames beside the first run's, not over them.
    if (const char* dump = std::getenv("VELRA_CANVAS_BENCH_DUMP"))
        env = g_environ_setenv(env, "VELRA_CANVAS_BENCH_DUMP", (std::string(dump) + ".cairo").c_str(), TRUE);
    const char* argv[] = {self, "--benchmark_filter=BM_CanvasPanZoom", "--benchmark_counters_tabular=true", nullptr};
    GError* error = nullptr;
    int status = 0;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                      &status, &error)) {
        std::cerr << "cairo reference: " << error->message << "\n";
        g_error_free(error);
    }
    g_strfreev(env);
}

}  // namespace

int main(int argc, char** argv) {
    keepLargeBlocksOffTheHeap();  // as Velra's launch does
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (panZoomRan && !std::getenv("VELRA_CANVAS_BENCH_REFERENCE")) {
        std::cout << "\nReference: the same pan and zoom drawn with cairo\n";
        runCairoReference("/proc/self/exe");
    }
    return 0;
}
