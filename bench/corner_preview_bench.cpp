// The corner preview's redraw per slider step: a 5120 × 2880 source drawn 1450
// points wide into the 390 × 60 preview at 2 pixels per point, the radius
// moving one step each redraw, against the same redraw of a ready 390 × 60 crop
// (the path, the clip and one paint). Goal: at most 1.5 × the reference, i.e. a
// drag never goes back to the large source.
//
// Also reported: the first draw of a new source, which makes the crop once.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "home/HardClippedCornerPreview.h"
#include "ui/ImageResampling.h"

namespace {

using namespace velra;

constexpr Size kPreview{390, 60};
constexpr int kScale = 2;
constexpr double kRenderedWidth = 1450;

ImageRef largeSource() {
    static const ImageRef source = [] {
        std::vector<std::uint32_t> pixels(std::size_t(5120) * 2880);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0xFF000000u | std::uint32_t((i * 2654435761u) >> 8 & 0x00FFFFFF);
        return Image::fromPixels(5120, 2880, std::move(pixels));
    }();
    return source;
}

struct Target {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kPreview.width) * kScale, int(kPreview.height) * kScale);
    cairo_t* cr = cairo_create(surface);
    Target() { cairo_scale(cr, kScale, kScale); }
    ~Target() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void clear() {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
    }
};

double radiusAt(std::int64_t step) { return double(step % 17); }

void BM_RedrawPerSliderStep_5120x2880Source(benchmark::State& state) {
    HardClippedCornerPreviewRenderer renderer;
    Target target;
    renderer.update(largeSource(), 12, kRenderedWidth);
    renderer.draw(target.cr, kPreview,
                  kScale);  // the crop is made once, before the drag
    std::int64_t step = 0;
    for (auto _ : state) {
        target.clear();
        renderer.update(largeSource(), radiusAt(++step), kRenderedWidth);
        renderer.draw(target.cr, kPreview, kScale);
        cairo_surface_flush(target.surface);
    }
    state.counters["crops"] = renderer.cropCount();
}
BENCHMARK(BM_RedrawPerSliderStep_5120x2880Source)->Unit(benchmark::kMicrosecond);

// The reference: a ready crop of the preview's size, clipped and painted.
void BM_RedrawReadyCrop_Reference(benchmark::State& state) {
    const ImageRef source = largeSource();
    const double k = source->pixelWidth() / kRenderedWidth;
    const ImageRef crop = resampleImage(*source, {0, 0, kPreview.width * k, kPreview.height * k},
                                        int(kPreview.width) * kScale, int(kPreview.height) * kScale);
    cairo_surface_t* pixels =
        cairo_image_surface_create_for_data(const_cast<unsigned char*>(crop->bytes()), CAIRO_FORMAT_ARGB32,
                                            crop->pixelWidth(), crop->pixelHeight(), crop->stride());
    Target target;
    std::int64_t step = 0;
    for (auto _ : state) {
        target.clear();
        cairo_save(target.cr);
        HardClippedCornerPreviewModel::addMaskPath(target.cr, kPreview, std::min(radiusAt(++step), 30.0));
        cairo_clip(target.cr);
        cairo_scale(target.cr, 1.0 / kScale, 1.0 / kScale);
        cairo_set_source_surface(target.cr, pixels, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(target.cr), CAIRO_FILTER_GOOD);
        cairo_paint_with_alpha(target.cr, 1.0);
        cairo_restore(target.cr);
        cairo_surface_flush(target.surface);
    }
    cairo_surface_destroy(pixels);
}
BENCHMARK(BM_RedrawReadyCrop_Reference)->Unit(benchmark::kMicrosecond);

// A new source: the first draw scales its visible corner once.
void BM_FirstDrawOfANewSource_5120x2880(benchmark::State& state) {
    Target target;
    for (auto _ : state) {
        HardClippedCornerPreviewRenderer renderer;
        renderer.update(largeSource(), 12, kRenderedWidth);
        renderer.draw(target.cr, kPreview, kScale);
        cairo_surface_flush(target.surface);
    }
}
BENCHMARK(BM_FirstDrawOfANewSource_5120x2880)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
