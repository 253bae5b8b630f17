// What filing a full-screen capture costs: encoding the PNG (done off the main thread) at the
// level screenshots use against the codec's default level, and the atomic write of the encoded
// file that stays on the main thread. Reference: encoding at the default level 3.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "capture/ShotDelivery.h"
#include "core/Files.h"
#include "core/Image.h"

using namespace velra;

namespace {

// A presentation-like screen: a title bar, a page with lines of "text", a gradient backdrop.
ImageRef screen(int w, int h) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t c;
            if (y < h / 30)
                c = 0xFF2D2F33;
            else if (x > w / 10 && x < w * 9 / 10 && y > h / 9 && y < h * 8 / 9)
                c = ((y / 24) % 2 == 0 && x % 9 < 5 && rng() % 3 == 0) ? 0xFF333333 : 0xFFFFFFFF;
            else
                c = 0xFF000000 | ((x * 255 / w) << 16) | ((y * 255 / h) << 8) | 0x80;
            px[static_cast<std::size_t>(y) * w + x] = c;
        }
    return Image::fromPixels(w, h, std::move(px));
}

const ImageRef& retinaScreen() {
    static ImageRef image = screen(2880, 1800);
    return image;
}

void BM_EncodeDefaultLevel(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(codec::encodePNG(*retinaScreen(), 3));
}
BENCHMARK(BM_EncodeDefaultLevel)->Unit(benchmark::kMillisecond);

void BM_EncodeShotLevel(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = codec::encodePNG(*retinaScreen(), BackgroundShotWriter::kCompressionLevel);
        bytes = png->size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeShotLevel)->Unit(benchmark::kMillisecond);

// The main thread's share: the atomic write (with its fsync) of an encoded capture.
void BM_MainThreadWrite(benchmark::State& state) {
    auto png = codec::encodePNG(*retinaScreen(), BackgroundShotWriter::kCompressionLevel);
    const auto dir = std::filesystem::temp_directory_path() / "velra-shot-bench";
    std::filesystem::create_directories(dir);
    for (auto _ : state) files::writeAtomically(dir / "Bench \u2013 Screenshot 1.png", std::span<const std::uint8_t>(*png));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MainThreadWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
