// What a preview level of a full-screen screenshot costs on the level worker, against the reference
// of one full decode of the same file; and which filter makes levels: the time of each on a
// 2880 × 1800 screenshot and its quality as PSNR against an exact area average.
//
//   build/bench/level_cache_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "core/Files.h"
#include "core/Image.h"
#include "core/ImageSource.h"
#include "ui/ImageResampling.h"
#include "ui/VelraCanvasImageLevelCache.h"

using namespace velra;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 2880, kHeight = 1800;

// A designer's screenshot: a window bar, a sidebar of rows, a page of 1-pixel text strokes and
// hairline rules, a photo (smooth colour with grain) and a gradient backdrop. The hairlines are
// what a poor filter drops or turns to moiré.
ImageRef screenshot() {
    std::vector<std::uint32_t> px(std::size_t(kWidth) * kHeight);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> grain(-12, 12);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint32_t c;
            if (y < 56) {
                c = 0xFF2B2D31;
            } else if (x < 480) {
                c = (y / 64) % 2 ? 0xFF1E1F22 : 0xFF232428;
                if ((y % 64) > 24 && (y % 64) < 40 && x > 48 && x < 48 + ((y / 64) * 37) % 300 + 60 && (x / 3) % 4)
                    c = 0xFFB5BAC1;
            } else if (x > 560 && x < 1700 && y > 140 && y < 1700) {
                c = 0xFFFFFFFF;
                const int line = (y - 140) % 34;
                if (line >= 8 && line < 22 && ((x * 7 + (y / 34) * 13) % 11 < 6) && rng() % 5 != 0) c = 0xFF202124;
                if ((y - 140) % 340 == 0) c = 0xFFD0D0D0;  // hairline rule
            } else if (x >= 1780 && x < 2800 && y > 200 && y < 1000) {
                const double u = (x - 1780) / 1020.0, v = (y - 200) / 800.0;
                auto channel = [&](double base) {
                    return std::uint32_t(std::clamp(int(base) + grain(rng), 0, 255));
                };
                c = 0xFF000000 | channel(90 + 140 * u) << 16 | channel(120 + 90 * std::sin(6 * v + 3 * u)) << 8 |
                    channel(200 - 150 * v);
            } else {
                c = 0xFF000000 | std::uint32_t(x * 255 / kWidth) << 16 | std::uint32_t(y * 255 / kHeight) << 8 | 0x90;
            }
            px[std::size_t(y) * kWidth + x] = c;
        }
    return Image::fromPixels(kWidth, kHeight, std::move(px));
}

struct Fixture {
    ImageRef image = screenshot();
    fs::path dir = fs::temp_directory_path() / "velra-level-cache-bench";
    fs::path png = dir / "screenshot.png", jpeg = dir / "screenshot.jpg";
    Fixture() {
        fs::create_directories(dir);
        files::writeAtomically(png, std::span<const std::uint8_t>(*codec::encodePNG(*image)));
        files::writeAtomically(jpeg, std::span<const std::uint8_t>(*codec::encodeJPEG(*image, 92)));
    }
    ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// ---- the reference: one full decode of the file ----

void BM_FullDecode(benchmark::State& state, bool jpeg) {
    const fs::path& path = jpeg ? fixture().jpeg : fixture().png;
    for (auto _ : state) benchmark::DoNotOptimize(codec::decodeFile(path));
}
BENCHMARK_CAPTURE(BM_FullDecode, png, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullDecode, jpeg, true)->Unit(benchmark::kMillisecond);

// ---- a level as the worker makes it: decode (JPEG scaled by the decoder) and downsample ----

// Seconds of one full decode of the same file, the best of five, measured in this run.
double fullDecodeSeconds(const fs::path& path) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(codec::decodeFile(path));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_Level(benchmark::State& state, bool jpeg) {
    const fs::path& path = jpeg ? fixture().jpeg : fixture().png;
    const auto source = ImageSource::file(path, kWidth, kHeight);
    const int size = int(state.range(0));
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(makeLevel(source, size));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The level's cost in full decodes (best against best, so load on the machine cancels out).
    state.counters["full_decodes"] = best / fullDecodeSeconds(path);
}
BENCHMARK_CAPTURE(BM_Level, png, false)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Level, jpeg, true)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// ---- the filters ----

// Exact area average (each output pixel the mean of the source area it covers, partial pixels by
// their share), in floating point: the quality reference.
std::vector<float> areaAverage(const Image& image, int w, int h) {
    const int iw = image.pixelWidth(), ih = image.pixelHeight();
    const double sx = double(iw) / w, sy = double(ih) / h;
    std::vector<float> rows(std::size_t(w) * ih * 3);
    for (int y = 0; y < ih; ++y)
        for (int x = 0; x < w; ++x) {
            const double from = x * sx, to = (x + 1) * sx;
            double sum[3] = {0, 0, 0};
            for (int i = int(from); i < std::min(iw, int(std::ceil(to))); ++i) {
                const double weight = std::min(to, i + 1.0) - std::max(from, double(i));
                const std::uint32_t p = image.pixelAt(i, y);
                sum[0] += weight * ((p >> 16) & 0xFF), sum[1] += weight * ((p >> 8) & 0xFF), sum[2] += weight * (p & 0xFF);
            }
            for (int c = 0; c < 3; ++c) rows[(std::size_t(y) * w + x) * 3 + c] = float(sum[c] / sx);
        }
    std::vector<float> out(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const double from = y * sy, to = (y + 1) * sy;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int j = int(from); j < std::min(ih, int(std::ceil(to))); ++j)
                    sum += (std::min(to, j + 1.0) - std::max(from, double(j))) * rows[(std::size_t(j) * w + x) * 3 + c];
                out[(std::size_t(y) * w + x) * 3 + c] = float(sum / sy);
            }
    }
    return out;
}

double psnr(const Image& level, const std::vector<float>& reference) {
    double squared = 0;
    const int w = level.pixelWidth(), h = level.pixelHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = level.pixelAt(x, y);
            const float* r = &reference[(std::size_t(y) * w + x) * 3];
            const double d[3] = {((p >> 16) & 0xFF) - r[0], ((p >> 8) & 0xFF) - r[1], (p & 0xFF) - r[2]};
            squared += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    const double mse = squared / (double(w) * h * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// cairo with another filter than resampleImage's GOOD.
ImageRef cairoScaled(const Image& image, int w, int h, cairo_filter_t filter) {
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    cairo_surface_t* target = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(px.data()),
                                                                  CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_surface_t* source =
        cairo_image_surface_create_for_data(const_cast<unsigned char*>(image.bytes()), CAIRO_FORMAT_ARGB32,
                                            image.pixelWidth(), image.pixelHeight(), image.stride());
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, double(w) / image.pixelWidth(), double(h) / image.pixelHeight());
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_destroy(target);
    return Image::fromPixels(w, h, std::move(px));
}

// Halves by 2 × 2 means while the result still covers the target, then the box filter for the rest.
ImageRef halveThenBox(const Image& image, int w, int h) {
    ImageRef current;
    const Image* from = &image;
    while (from->pixelWidth() / 2 >= w && from->pixelHeight() / 2 >= h) {
        const int hw = from->pixelWidth() / 2, hh = from->pixelHeight() / 2;
        std::vector<std::uint32_t> px(std::size_t(hw) * hh);
        for (int y = 0; y < hh; ++y) {
            const std::uint32_t* a = from->pixels() + std::size_t(2 * y) * from->pixelWidth();
            const std::uint32_t* b = a + from->pixelWidth();
            for (int x = 0; x < hw; ++x) {
                const std::uint32_t p[4] = {a[2 * x], a[2 * x + 1], b[2 * x], b[2 * x + 1]};
                std::uint32_t lo = 0x00020002, hi = 0x00020002;  // rounding
                for (std::uint32_t q : p) lo += q & 0x00FF00FF, hi += (q >> 8) & 0x00FF00FF;
                px[std::size_t(y) * hw + x] = ((lo >> 2) & 0x00FF00FF) | (((hi >> 2) & 0x00FF00FF) << 8);
            }
        }
        current = Image::fromPixels(hw, hh, std::move(px));
        from = current.get();
    }
    return resampleImage(*from, {0, 0, double(from->pixelWidth()), double(from->pixelHeight())}, w, h);
}

enum Filter { box, best, bilinear, halving, area };

void BM_Filter(benchmark::State& state, Filter filter) {
    const Image& image = *fixture().image;
    const int w = int(state.range(0)), h = int(std::lround(kHeight * double(w) / kWidth));
    ImageRef level;
    for (auto _ : state) {
        switch (filter) {
            case box: level = resampleImage(image, {0, 0, double(kWidth), double(kHeight)}, w, h); break;
            case best: level = cairoScaled(image, w, h, CAIRO_FILTER_BEST); break;
            case bilinear: level = cairoScaled(image, w, h, CAIRO_FILTER_BILINEAR); break;
            case halving: level = halveThenBox(image, w, h); break;
            case area: level = downsampleImage(fixture().image, w); break;
        }
        benchmark::DoNotOptimize(level);
    }
    state.counters["psnr_dB"] = psnr(*level, areaAverage(image, w, h));
}
BENCHMARK_CAPTURE(BM_Filter, box_cairo_good, box)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, cairo_best, best)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, cairo_bilinear, bilinear)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, halve_then_box, halving)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
// downsampleImage: the cache's own area average in fixed point.
BENCHMARK_CAPTURE(BM_Filter, area_fixed_point, area)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
