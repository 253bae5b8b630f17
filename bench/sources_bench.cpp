// What accepting a chosen image file costs. The decode runs on a worker (the content sniff, then
// the codec); the main thread only takes the finished bitmap and builds the source record, names and
// state, which touches no pixel. Reference: codec::decodeFile on the same file.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>

#include "core/Files.h"
#include "core/Image.h"
#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"

using namespace velra;

namespace {

// A photo-like picture: gradients with some texture, so the codecs do real work.
ImageRef picture(int w, int h) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<std::size_t>(y) * w + x] =
                0xFF000000u | ((x * 255 / w) << 16) | ((y * 255 / h) << 8) | ((x ^ y) & 0x3F);
    return Image::fromPixels(w, h, std::move(px));
}

const std::filesystem::path& file(int side, int height, bool jpeg) {
    static std::map<std::tuple<int, int, bool>, std::filesystem::path> files;
    auto& path = files[{side, height, jpeg}];
    if (path.empty()) {
        path = std::filesystem::temp_directory_path() /
               ("velra-sources-bench-" + std::to_string(side) + "x" + std::to_string(height) + (jpeg ? ".jpg" : ".png"));
        auto image = picture(side, height);
        auto bytes = jpeg ? codec::encodeJPEG(*image) : codec::encodePNG(*image);
        files::writeAtomically(path, std::span<const std::uint8_t>(*bytes));
    }
    return path;
}

void args(benchmark::internal::Benchmark* b) {
    for (int jpeg : {0, 1}) {
        b->Args({2880, 1800, jpeg});
        b->Args({5120, 2880, jpeg});
        b->Args({8192, 8192, jpeg});
    }
    b->ArgNames({"w", "h", "jpeg"})->Unit(benchmark::kMillisecond);
}

// Reference: the codec alone.
void BM_DecodeFile(benchmark::State& state) {
    const auto& path = file(state.range(0), state.range(1), state.range(2));
    for (auto _ : state) benchmark::DoNotOptimize(codec::decodeFile(path));
}
BENCHMARK(BM_DecodeFile)->Apply(args);

// The worker's share of an acceptance: the content sniff and the decode.
void BM_DecodeChosenImageFile(benchmark::State& state) {
    const auto& path = file(state.range(0), state.range(1), state.range(2));
    for (auto _ : state) benchmark::DoNotOptimize(codec::decodeImageFile(path));
}
BENCHMARK(BM_DecodeChosenImageFile)->Apply(args);

// The main thread's share: the record of a decoded image (names, pixel size), no pixel work.
void BM_MainThreadRecord(benchmark::State& state) {
    const ImageRef image = codec::decodeFile(file(state.range(0), state.range(1), state.range(2)));
    const std::filesystem::path path = "/home/user/Pictures/Launch_Poster-final-v2.png";
    for (auto _ : state) {
        SelectedImage record{image, HomeSourceOptionsModel::imageDisplayName(path), image->pixelWidth(),
                             image->pixelHeight(), path};
        benchmark::DoNotOptimize(record);
    }
    state.SetLabel("main thread");
}
BENCHMARK(BM_MainThreadRecord)->Apply(args);

}  // namespace

BENCHMARK_MAIN();
