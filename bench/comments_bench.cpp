// Comment typing against a 60 Hz frame (16.7 ms).
//
// BM_KeystrokeAmongFiftyComments: one typed character in one of 50 comments on a page (the text
// binding: the acceptance test on the card's measure, the text change and the progress save).
// BM_AcceptHundredKilobytePaste: the acceptance test of a 100 KB paste never measured before (the
// cold measure of a long text is the work; the cache then answers at once).
// BM_CardCachedMeasure: a card's measure answered from the cache (a text measured before).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editor/CommentGeometry.h"
#include "editor/EditorFixtures.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {
namespace {

struct Session {
    VelraEditorProgressStore store;
    std::unique_ptr<VelraQuickViewerView> view;
    Size page{800, 450};

    Session() {
        std::vector<VelraQuickViewerItem> items{velra::testing::page(5120, 2880)};
        VelraQuickViewerViewSeams seams;
        seams.progressStore = &store;
        view = std::make_unique<VelraQuickViewerView>(
            VelraQuickViewerView::Inputs{Uuid::generate(), items, true, {}, {}, {}}, store.progress(Uuid()), 0, seams);
        for (int c = 0; c < 50; ++c) {
            VelraEditorComment comment;
            comment.id = Uuid::generate();
            comment.itemID = items[0].id;
            comment.number = c + 1;
            comment.normalisedRect = {0.02 * (c % 10), 0.1 * (c / 10), 0.05, 0.05};
            comment.text = "A remark about this part of the screen";
            view->editorComments.push_back(comment);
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
    const Uuid id = v.editorComments[25].id;
    auto binding = v.commentTextBinding(id, session.page);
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
    const Uuid id = v.editorComments[0].id;
    int serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = paste(++serial);
        state.ResumeTiming();
        benchmark::DoNotOptimize(v.commentAcceptsText(text, id, session.page));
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

}  // namespace
}  // namespace velra

BENCHMARK_MAIN();
