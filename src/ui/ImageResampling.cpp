/*
 * Makes new bitmaps from part of an image in two ways, both into a pixel vector that is finally
 * moved into the result. The filtered way lets cairo draw into that vector, walking the output in
 * tiles and wrapping just the image pixels each tile needs. The whole-factor way skips cairo and
 * copies pixels directly, so it accepts only whole-pixel rectangles inside the image. Neither
 * keeps state between calls.
 */
#include "ui/ImageResampling.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velra {

namespace {

// cairo refuses surfaces wider or taller than this.
constexpr int kCairoMaxSide = 32767;
// Image pixels one band reads each way, well inside cairo's limit with the filter's margin added.
constexpr double kBandSpan = 8192;

}  // namespace

ImageRef resampleImage(const Image& image, const Rect& source, int width, int height, double scale) {
    if (source.isEmpty() || width < 1 || height < 1 || width > kCairoMaxSide || height > kCairoMaxSide) return nullptr;
    // Cairo draws straight into this vector without owning it, so it must outlive the target
    // surface. ARGB32 takes four bytes a pixel, hence the row length of width * 4.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0);
    cairo_surface_t* target = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                  CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cr = cairo_create(target);
    // Image pixels per output pixel.
    const double stepX = source.width / width, stepY = source.height / height;
    // Band sizes count output pixels. Shrinking 20000 image columns to 1000 gives a step of 20 and
    // floor(8192 / 20) = 409 columns a band, so the bands are 409, 409 and 182 wide. The lower
    // bound of 1 keeps the loops advancing when one step exceeds the span.
    const int bandWidth = static_cast<int>(std::clamp(std::floor(kBandSpan / stepX), 1.0, double(width)));
    const int bandHeight = static_cast<int>(std::clamp(std::floor(kBandSpan / stepY), 1.0, double(height)));
    // Rows and columns past a band's edge that the filter still reads.
    const int marginX = static_cast<int>(std::ceil(stepX)) + 2, marginY = static_cast<int>(std::ceil(stepY)) + 2;
    const int imageWidth = image.pixelWidth(), imageHeight = image.pixelHeight();
    for (int bandY = 0; bandY < height; bandY += bandHeight) {
        const int rows = std::min(bandHeight, height - bandY);
        const double fromY = source.y + bandY * stepY, toY = source.y + (bandY + rows) * stepY;
        // The clamps keep the band inside the image and at least one row high, even where the
        // source or the margin reaches past an edge.
        const int y0 = std::clamp(static_cast<int>(std::floor(fromY)) - marginY, 0, imageHeight - 1);
        const int y1 = std::clamp(static_cast<int>(std::ceil(toY)) + marginY, y0 + 1, imageHeight);
        for (int bandX = 0; bandX < width; bandX += bandWidth) {
            const int columns = std::min(bandWidth, width - bandX);
            const double fromX = source.x + bandX * stepX, toX = source.x + (bandX + columns) * stepX;
            const int x0 = std::clamp(static_cast<int>(std::floor(fromX)) - marginX, 0, imageWidth - 1);
            const int x1 = std::clamp(static_cast<int>(std::ceil(toX)) + marginX, x0 + 1, imageWidth);
            // The band is a view into the image's own memory, so it keeps the full stride. The
            // const_cast only satisfies cairo's signature: the band serves as a source and is not
            // drawn on.
            auto* first = const_cast<unsigned char*>(image.bytes()) + static_cast<std::size_t>(y0) * image.stride() +
                          static_cast<std::size_t>(x0) * 4;
            cairo_surface_t* band =
                cairo_image_surface_create_for_data(first, CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0, image.stride());
            cairo_save(cr);
            // Clipped before scaling, so the rectangle is in whole output pixels and neighbouring
            // bands meet without overlap or seam.
            cairo_rectangle(cr, bandX, bandY, columns, rows);
            cairo_clip(cr);
            // Together these map image pixel p to (p - source.x) / stepX: with source.x 100 and
            // stepX 4, pixel 180 lands on column 20.
            cairo_scale(cr, 1 / stepX, 1 / stepY);
            cairo_translate(cr, -source.x, -source.y);
            cairo_set_source_surface(cr, band, x0, y0);
            // GOOD downsamples with a box filter, unlike the bilinear filter of a plain texture
            // draw; PAD keeps the image's own edge pixels at its edges.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(band);
        }
    }
    // A cairo context keeps its first error, so one check covers all bands; it must be read before
    // the context is destroyed.
    const bool failed = cairo_status(cr) != CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    if (failed) return nullptr;
    return Image::fromPixels(width, height, std::move(pixels), scale);
}

ImageRef enlargeByWholeFactor(const Image& image, const Rect& source, int factor, double scale) {
    const bool whole = source.x == std::floor(source.x) && source.y == std::floor(source.y) &&
                       source.width == std::floor(source.width) && source.height == std::floor(source.height);
    // The size limits are tested as doubles, before the casts to int, so the products below cannot
    // overflow.
    if (!whole || factor < 1 || source.isEmpty() || source.x < 0 || source.y < 0 ||
        source.maxX() > image.pixelWidth() || source.maxY() > image.pixelHeight() ||
        source.width * factor > kCairoMaxSide || source.height * factor > kCairoMaxSide)
        return nullptr;
    const int x0 = int(source.x), y0 = int(source.y), w = int(source.width), h = int(source.height);
    const std::size_t outWidth = static_cast<std::size_t>(w) * factor;
    std::vector<std::uint32_t> pixels(outWidth * h * factor);
    for (int y = 0; y < h; ++y) {
        // First output row of image row y: with w 3 and factor 2, outWidth is 6 and row 1 starts
        // at index 12. It is widened once, then copied to the factor - 1 rows below.
        auto row = pixels.begin() + static_cast<std::ptrdiff_t>(outWidth * y * factor);
        for (int x = 0; x < w; ++x) std::fill_n(row + std::ptrdiff_t(x) * factor, factor, image.pixelAt(x0 + x, y0 + y));
        for (int copy = 1; copy < factor; ++copy) std::copy_n(row, outWidth, row + std::ptrdiff_t(outWidth) * copy);
    }
    return Image::fromPixels(w * factor, h * factor, std::move(pixels), scale);
}

}  // namespace velra
