// Saving an annotated page into its session folder: a 5120 × 2880 screenshot with 20 marker and
// highlighter strokes, 3 blur strokes and 10 comments. Its three steps (decode and draw, PNG
// encode, the write under the next free name) are timed apart, and the whole against the
// reference: encoding and writing the plain bitmap alone, in the same run. Goal: whole ≤ 1.5 ×
// reference.
//
//   ninja -C build bench && build/bench/save_to_velra_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "FrameBenchSupport.h"
#include "capture/ShotDelivery.h"
#include "capture/VelraShotsStorage.h"
#include "core/Files.h"
#include "export/VelraEditorExportCanvas.h"

using namespace velra;
using namespace velra::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 5120, kHeight = 2880;

struct Setup {
    fs::path home, folder, picture;
    VelraShotsStorage storage;
    VelraEditorExportCanvas canvas;
    ImageRef bitmap;

    Setup()
        : home(makeBenchHome("save-to-velra-bench")),
          storage(VelraShotsStorage::Environment{home / "Pictures", {}, {}, {}}) {
        folder = home / "Pictures" / "My Velra Shots" / "Bench \u2014 1 Dec 2026, 9.00 AM";
        fs::create_directories(folder);
        picture = folder / "Bench \u2013 Screenshot 1.png";
        writeTiledPicture(picture, kWidth, kHeight);
        bitmap = codec::decodeFile(picture);
        canvas.image = ImageSource::file(picture, kWidth, kHeight);
        const double fitted = 1600;  // a page fitted 1600 points wide on a large display
        canvas.annotationScale = exportAnnotationScale(kWidth, fitted);
        for (int i = 0; i < 23; ++i) {
            VelraEditorStroke s;
            s.id = Uuid::generate();
            s.kind = i >= 20 ? VelraEditorStrokeKind::blur
                             : (i % 3 == 0 ? VelraEditorStrokeKind::highlighter : VelraEditorStrokeKind::marker);
            for (int k = 0; k <= 60; ++k) {
                const double t = k / 60.0;
                s.normalisedPoints.push_back({0.05 + 0.9 * t, 0.1 + 0.04 * i + 0.03 * std::sin(t * 12 + i)});
            }
            s.lineWidth = i >= 20 ? 28 : 12;
            s.fittedPageWidth = fitted;
            s.colour = {i / 23.0, 0.8, 0.9, 1};
            canvas.strokes.push_back(std::make_shared<const VelraEditorStroke>(std::move(s)));
        }
        for (int i = 0; i < 10; ++i) {
            VelraEditorComment c;
            c.id = Uuid::generate();
            c.number = i + 1;
            c.normalisedRect = {0.05 + 0.08 * i, 0.1 + 0.07 * i, 0.06, 0.05};
            c.text = "A comment about this part of the screen, long enough to wrap onto a second line.";
            c.theme = static_cast<VelraEditorCommentTheme>(i % 4);
            canvas.comments.push_back(std::move(c));
        }
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void removeWritten(const Setup& s) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(s.folder, ec))
        if (e.path() != s.picture) fs::remove(e.path(), ec);
}

// The reference: the plain bitmap encoded and written under the next free name.
void BM_PlainEncodeAndWrite(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        auto png = codec::encodePNG(*s.bitmap, BackgroundShotWriter::kCompressionLevel);
        benchmark::DoNotOptimize(s.storage.writeNextScreenshot(s.folder, "Bench", "png", *png));
        state.PauseTiming();
        removeWritten(s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainEncodeAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The save as the page action runs it, with its steps apart.
void BM_SaveAnnotatedPage(benchmark::State& state) {
    auto& s = setup();
    double render = 0, encode = 0, write = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        ImageRef image = renderAnnotatedImage(s.canvas);
        render += msSince(t);
        t = Clock::now();
        auto png = codec::encodePNG(*image, BackgroundShotWriter::kCompressionLevel);
        encode += msSince(t);
        t = Clock::now();
        benchmark::DoNotOptimize(s.storage.writeNextScreenshot(s.folder, "Bench", "png", *png));
        write += msSince(t);
        state.PauseTiming();
        removeWritten(s);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["render_ms"] = render / n;
    state.counters["encode_ms"] = encode / n;
    state.counters["write_ms"] = write / n;
}
BENCHMARK(BM_SaveAnnotatedPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// What the render spends on reading the screenshot: the decode of its full-size PNG.
void BM_DecodePage(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(codec::decodeImageFile(s.picture));
}
BENCHMARK(BM_DecodePage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The drawing alone, on a picture already in memory.
void BM_DrawAnnotations(benchmark::State& state) {
    auto& s = setup();
    VelraEditorExportCanvas inMemory = s.canvas;
    inMemory.image = ImageSource::bitmap(s.bitmap);
    for (auto _ : state) benchmark::DoNotOptimize(renderAnnotatedImage(inMemory));
}
BENCHMARK(BM_DrawAnnotations)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
