// What filing a full-screen capture costs: encoding the PNG (done off the main thread) at the
// level screenshots use against the codec's default level, and the atomic write of the encoded
// file that stays on the main thread. Reference: encoding at the default level 3.
// The bench screens (BenchScreens.h, rendered by WebKit) are also encoded at the shot level against
// libpng with zlib's default level and its adaptive filters, which is how screenshot tools commonly
// write PNG (goal: no larger a file, at a tenth of the time or less).

#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "BenchScreens.h"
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

// libpng with its defaults (zlib level 6, adaptive filters), opaque RGB as a screen is.
std::vector<std::uint8_t> libpngDefault(const Image& image) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + size);
        },
        nullptr);
    const int w = image.pixelWidth(), h = image.pixelHeight();
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* src = image.pixels() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            row[x * 3] = static_cast<std::uint8_t>(src[x] >> 16);
            row[x * 3 + 1] = static_cast<std::uint8_t>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<std::uint8_t>(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Each bench screen at the shot level against libpng's defaults: the size ratio and the time ratio
// (wall time of the encode on this machine, all threads).
void BM_BenchScreenAgainstLibpng(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto kind = static_cast<bench::BenchScreen>(state.range(2));
    const ImageRef image = bench::benchScreenImage(kind, w, h);
    if (!image) {
        state.SkipWithError("the screen could not be rendered");
        return;
    }
    state.SetLabel(bench::benchScreenName(kind));
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::uint8_t> reference = libpngDefault(*image);
    const double referenceMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = codec::encodePNG(*image, BackgroundShotWriter::kCompressionLevel);
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_kB"] = static_cast<double>(bytes) / 1024.0;
    state.counters["libpng_kB"] = static_cast<double>(reference.size()) / 1024.0;
    state.counters["size_ratio"] = static_cast<double>(bytes) / static_cast<double>(reference.size());
    state.counters["libpng_ms"] = referenceMs;
}
BENCHMARK(BM_BenchScreenAgainstLibpng)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int size : {1080, 2160})
            for (int kind = 0; kind < bench::kBenchScreenCount; ++kind) b->Args({size * 16 / 9, size, kind});
    })
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    if (const int child = bench::handleBenchScreenChild(argc, argv); child >= 0) return child;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
