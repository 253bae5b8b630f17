// Comment typing against a 60 Hz frame (16.7 ms).
//
// BM_KeystrokeAmongFiftyComments: one typed character in one of 50 comments on a page (the text
// binding: the acceptance test on the card's measure, the text change and the progress save).
// BM_AcceptHundredKilobytePaste: the acceptance test of a 100 KB paste never measured before (the
// cold measure of a long text is the work; the cache then answers at once).
// BM_CardCachedMeasure: a card's measure answered from the cache (a text measured before).
// BM_KeystrokeFrameAmongFiftyComments (needs an X display: run under Xvfb): the same keystroke in
// a canvas on screen showing the 50 cards, to the end of the frame that shows it (the main
// thread's work of that frame: the cards laid out again and drawn).

#include <benchmark/benchmark.h>
#include <gtkmm/application.h>

#include <memory>
#include <string>

#include "FrameBenchSupport.h"
#include "editor/VelraEditorCanvas.h"
#include "ui/BorderlessKeyWindow.h"

#include "editor/CommentGeometry.h"
#include "editor/EditorFixtures.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {
namespace {

struct Session {
    VelraEditorProgressStore store;
    std::unique_ptr<VelraQuickViewerView> view;
    Size page{800, 450};

    explicit Session(int comments = 50) {
        std::vector<VelraQuickViewerItem> items{velra::testing::page(5120, 2880)};
        VelraQuickViewerViewSeams seams;
        seams.progressStore = &store;
        view = std::make_unique<VelraQuickViewerView>(
            VelraQuickViewerView::Inputs{Uuid::generate(), items, true, {}, {}, {}}, store.progress(Uuid()), 0, seams);
        for (int c = 0; c < comments; ++c) {
            VelraEditorComment comment;
            comment.id = Uuid::generate();
            comment.itemID = items[0].id;
            comment.number = c + 1;
            comment.normalisedRect = {0.02 * (c % 10), 0.1 * (c / 10), 0.05, 0.05};
            comment.text = "A remark about this part of the screen";
            view->editor().editorComments.push_back(comment);
        }
    }
};

std::string paste(int serial) {
    std::string text = std::to_string(serial) + " ";
    while (text.size() < 100 * 1024) text += "Words of a long pasted note, wrapping across many lines. ";
    return text;
}

void BM_KeystrokeAmongFiftyComments(benchmark::State& state) {
    Session session;
    auto& v = *session.view;
    const Uuid id = v.editor().editorComments[25].id;
    auto binding = v.editor().commentTextBinding(id, session.page);
    std::string text = "Typing";
    for (auto _ : state) {
        text += (text.size() % 12 == 0) ? ' ' : 'a';
        if (text.size() > 120) text = "Typing";
        binding.set(text);
    }
    state.counters["goal_ms"] = 16.7;
}
BENCHMARK(BM_KeystrokeAmongFiftyComments)->Unit(benchmark::kMillisecond);

void BM_AcceptHundredKilobytePaste(benchmark::State& state) {
    Session session;
    auto& v = *session.view;
    const Uuid id = v.editor().editorComments[0].id;
    int serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = paste(++serial);
        state.ResumeTiming();
        benchmark::DoNotOptimize(v.editor().commentAcceptsText(text, id, session.page));
    }
    state.counters["goal_ms"] = 16.7;
}
BENCHMARK(BM_AcceptHundredKilobytePaste)->Unit(benchmark::kMillisecond);

void BM_CardCachedMeasure(benchmark::State& state) {
    const std::string text = paste(0).substr(0, 2000);
    commentCardHeight(text);
    for (auto _ : state) benchmark::DoNotOptimize(commentCardHeight(text));
}
BENCHMARK(BM_CardCachedMeasure)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeFrameAmongFiftyComments(benchmark::State& state) {
    if (!Gdk::Display::get_default() && !std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    static auto app = [] {
        auto a = Gtk::Application::create("com.lomex.velra.commentsbench", Gio::Application::Flags::NON_UNIQUE);
        a->register_application();
        a->hold();
        return a;
    }();
    // Argument 1: the 50 comments; 0: the same page with its one typed comment alone (the frame's
    // cost without the other cards, measured in the same run).
    Session session(state.range(0) ? 50 : 26);
    auto& v = *session.view;
    if (!state.range(0)) v.editor().editorComments.erase(v.editor().editorComments.begin(), v.editor().editorComments.begin() + 25);
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    auto* canvas = Gtk::make_managed<VelraEditorCanvas>(v.editor(), v.editorExport().isEditorExportChoiceVisible);
    auto window = std::make_unique<BorderlessKeyWindow>(1440, 900, 0);
    window->set_child(*canvas);
    app->add_window(*window);
    bench::FrameLog frames;
    frames.attach(*window);
    window->present();
    bench::runUntil([&] { return window->get_mapped() && canvas->get_width() == 1440; }, 10);
    bench::runFor(1.0);
    const Uuid id = v.editor().editorComments[state.range(0) ? 25 : 0].id;
    const Size page = v.editor().fittedPageSize(v.editor().editorItems[0], v.editor().canvasSize.get());
    auto binding = v.editor().commentTextBinding(id, page);
    std::string text = "Typing";
    std::vector<double> work;
    for (auto _ : state) {
        text += (text.size() % 12 == 0) ? ' ' : 'a';
        if (text.size() > 60) text = "Typing";
        frames.start();
        binding.set(text);
        bench::runUntil([&] { return !frames.workMs().empty(); }, 2);
        frames.stop();
        if (!frames.workMs().empty()) work.push_back(frames.workMs().front());
        state.SetIterationTime(work.empty() ? 0 : work.back() / 1000);
    }
    state.counters["median_frame_work_ms"] = bench::median(work);
    state.counters["worst_frame_work_ms"] = bench::worst(work);
    state.counters["goal_ms"] = 16.7;
    window.reset();
    bench::runFor(0.1);
}
BENCHMARK(BM_KeystrokeFrameAmongFiftyComments)
    ->Arg(1)
    ->Arg(0)
    ->ArgNames({"fifty"})
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velra

BENCHMARK_MAIN();
