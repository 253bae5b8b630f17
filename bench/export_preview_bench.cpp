// An export preview of a 5120 × 2880 page with strokes of each kind and three comment cards, at
// the strip's pixels on a 2× screen (608 × 342): drawn at that size, against the full render
// shrunk to it (what the previews cost before). Run: build/bench/export_preview_bench

#include <benchmark/benchmark.h>

#include <random>

#include "export/VelraEditorExportCanvas.h"
#include "ui/ImageResampling.h"

using namespace velra;

namespace {

constexpr int kWidth = 5120, kHeight = 2880;
// The width is the limit for this 16:9 page: 608 × 2880 / 5120 = 342, well under the 756 allowed.
constexpr Size kStripBox{608, 756};

// Built on the first call and shared by both benchmarks, so they draw the same page.
const VelraEditorExportCanvas& page() {
    static const VelraEditorExportCanvas canvas = [] {
        std::vector<std::uint32_t> px(std::size_t(kWidth) * kHeight);
        // The fixed seed gives the same pixels in every run, so timings can be compared between
        // runs.
        std::mt19937 rng{7};
        // Bands of 48 rows alternate: rows 0 to 47 get dark pixels at random, about one in three
        // within the first 9 of every 17 columns, and rows 48 to 95 stay white.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                px[std::size_t(y) * kWidth + x] = ((y / 48) % 2 == 0 && x % 17 < 9 && rng() % 3 == 0) ? 0xFF333333 : 0xFFFFFFFF;
        VelraEditorExportCanvas c;
        c.image = ImageSource::bitmap(Image::fromPixels(kWidth, kHeight, std::move(px)));
        // 5120 / 1280 = 4, matching the strokes' fitted page width of 1280 below.
        c.annotationScale = kWidth / 1280.0;
        const VelraEditorStrokeKind kinds[] = {VelraEditorStrokeKind::marker, VelraEditorStrokeKind::highlighter,
                                               VelraEditorStrokeKind::blur};
        for (int k = 0; k < 3; ++k) {
            auto stroke = std::make_shared<VelraEditorStroke>();
            stroke->kind = kinds[k];
            stroke->lineWidth = 14;
            stroke->fittedPageWidth = 1280;
            stroke->colour = {0.7, 1, 1, 1};
            // The strokes start at heights 0.2, 0.45 and 0.7; the lowest bends to 0.8, still
            // inside the page.
            stroke->normalisedPoints = {{0.1, 0.2 + 0.25 * k}, {0.5, 0.3 + 0.25 * k}, {0.9, 0.2 + 0.25 * k}};
            c.strokes.push_back(stroke);
        }
        for (int k = 0; k < 3; ++k) {
            VelraEditorComment comment;
            comment.normalisedRect = {0.1 + 0.25 * k, 0.35, 0.1, 0.1};
            comment.text = "The spacing under the header is off by a few points on this screen.";
            comment.theme = static_cast<VelraEditorCommentTheme>(k);
            c.comments.push_back(comment);
        }
        return c;
    }();
    return canvas;
}

void BM_PreviewDrawnAtStripSize(benchmark::State& state) {
    // Fetched before the loop so that building the page is not timed.
    const auto& canvas = page();
    for (auto _ : state) benchmark::DoNotOptimize(renderAnnotatedImage(canvas, kStripBox));
}
BENCHMARK(BM_PreviewDrawnAtStripSize)->Unit(benchmark::kMillisecond);

void BM_PreviewShrunkFromFullRender(benchmark::State& state) {
    const auto& canvas = page();
    for (auto _ : state) {
        // Rendered inside the loop: the old way's cost is the full render plus the shrinking.
        const ImageRef full = renderAnnotatedImage(canvas);
        benchmark::DoNotOptimize(resampleImage(*full, {0, 0, double(kWidth), double(kHeight)}, 608, 342));
    }
}
BENCHMARK(BM_PreviewShrunkFromFullRender)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
