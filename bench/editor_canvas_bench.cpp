// The editor's history and progress store: undo then redo of 1,000 steps, each saving the
// progress, against the save alone; and one save of 30 annotated pages (40 strokes of 300 points
// and 5 comments each), time and bytes held, against a deep copy of the same state.
//
//   build/bench/editor_canvas_bench --benchmark_counters_tabular=true
//
// The canvas's frame times under Xvfb (pan and zoom over 30 large pages, a long stroke on a busy
// page) are not measured here yet.

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "editor/EditorFixtures.h"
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

}  // namespace

BENCHMARK_MAIN();
