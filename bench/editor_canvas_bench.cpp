// The editor's history and progress store: undo then redo of 1,000 steps, each saving the
// progress, against the save alone; and one save of 30 annotated pages (40 strokes of 300 points
// and 5 comments each), time and bytes held, against a deep copy of the same state.
//
//   build/bench/editor_canvas_bench --benchmark_counters_tabular=true
//
// And, on the CPU alone, what a frame of a long stroke costs the canvas as the stroke grows: the
// finished strokes come from their texture and only the new segments of the stroke in progress are
// drawn into its coverage, composited within its box, against drawing every stroke of the page
// again each frame. The canvas's frame times under
// Xvfb (before-paint to after-paint, pan and zoom over 30 large pages) are not measured here yet.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <memory>
#include <string>

#include "editor/EditorFixtures.h"
#include "editor/EditorPageRenderer.h"
#include "viewer/VelraQuickViewerView.h"

using namespace velra;

namespace {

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
                v.editorStrokes.push_back(std::make_shared<const VelraEditorStroke>(std::move(stroke)));
                v.editorUndoActions.push_back(VelraEditorHistoryAction::stroke(v.editorStrokes.back()->id));
            }
            for (int c = 0; c < commentsPerPage; ++c) {
                VelraEditorComment comment;
                comment.id = Uuid::generate();
                comment.itemID = item.id;
                comment.number = int(v.editorComments.size()) + 1;
                comment.text = "A remark about this part of the screen";
                v.editorComments.push_back(comment);
                v.editorUndoActions.push_back(VelraEditorHistoryAction::comment(comment.id));
            }
        }
    }
};

// Undo then redo of 1,000 strokes, every step saving the progress (a step: the time / 2,000).
void BM_UndoRedoEachSaving(benchmark::State& state) {
    Session session(1, 1000, 20, 0);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) session.view->undoEditorAction();
        for (int i = 0; i < 1000; ++i) session.view->redoEditorAction();
    }
    state.counters["peak_rss_MiB"] = peakRSSMiB();
}
BENCHMARK(BM_UndoRedoEachSaving)->Unit(benchmark::kMillisecond);

// The reference: the 2,000 saves alone, at the history's middle size.
void BM_SavesAlone(benchmark::State& state) {
    Session session(1, 1000, 20, 0);
    for (int i = 0; i < 500; ++i) session.view->undoEditorAction();
    for (auto _ : state)
        for (int i = 0; i < 2000; ++i) session.view->saveEditorProgress();
}
BENCHMARK(BM_SavesAlone)->Unit(benchmark::kMillisecond);

// One save of 30 annotated pages: strokes are shared, so it copies pointers.
void BM_SaveThirtyAnnotatedPages(benchmark::State& state) {
    Session session(30, 40, 300, 5);
    for (auto _ : state) session.view->saveEditorProgress();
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
        strokes.reserve(session.view->editorStrokes.size());
        for (const auto& s : session.view->editorStrokes) strokes.push_back(*s);
        auto comments = session.view->editorComments;
        auto undo = session.view->editorUndoActions;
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

}  // namespace

BENCHMARK_MAIN();
