#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "core/PngEncoder.h"

namespace velra {

namespace {

std::uint32_t mul255(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = x * a + 128;
    return (t + (t >> 8)) >> 8;
}

// Screen-like content in bands: flat interface with text-like edges, a gradient and photo-like
// noise, so that every filter and both long and short matches occur. With alpha, the photo band
// is translucent (premultiplied) and one corner fully transparent.
ImageRef picture(int w, int h, bool alpha) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    std::mt19937 rng(static_cast<unsigned>(w * 7919 + h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t r, g, b, a = 255;
            switch ((y * 3 / h + x * 2 / w) % 3) {
            case 0:  // interface and text
                r = g = b = ((x / 3 + y / 5) % 7 == 0) ? 40 : 246;
                break;
            case 1:  // gradient
                r = x * 255 / w, g = y * 255 / h, b = 128;
                break;
            default:  // photo
                r = rng() & 0xFF, g = (x + (rng() & 15)) & 0xFF, b = (y * 2 + (rng() & 7)) & 0xFF;
                if (alpha) a = rng() & 0xFF;
            }
            if (alpha && x <= w / 8 && y <= h / 8) a = 0;
            px[static_cast<std::size_t>(y) * w + x] = a << 24 | mul255(r, a) << 16 | mul255(g, a) << 8 | mul255(b, a);
        }
    return Image::fromPixels(w, h, std::move(px));
}

struct Read {
    std::string error;
    int colorType = -1;
    int idatChunks = 0;
    std::vector<std::uint32_t> pixels;  // premultiplied again, for comparison with the source
};

int countIdat(const std::vector<std::uint8_t>& png) {
    int count = 0;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) ++count;
        at += 12 + length;
    }
    return count;
}

// libpng's own reader with every CRC checked (critical and ancillary chunks: an error, never a
// warning) and zlib's Adler-32 check at the stream's end.
Read readWithLibpng(const std::vector<std::uint8_t>& png) {
    Read read;
    read.idatChunks = countIdat(png);
    png_structp p = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, &read.error,
        [](png_structp s, png_const_charp message) {
            *static_cast<std::string*>(png_get_error_ptr(s)) = message;
            png_longjmp(s, 1);
        },
        [](png_structp s, png_const_charp message) {
            *static_cast<std::string*>(png_get_error_ptr(s)) = std::string("warning: ") + message;
        });
    png_infop info = png_create_info_struct(p);
    struct Source {
        const std::vector<std::uint8_t>* data;
        std::size_t at = 0;
    } source{&png};
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        if (read.error.empty()) read.error = "failed";
        return read;
    }
    png_set_crc_action(p, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_read_fn(p, &source, [](png_structp s, png_bytep out, png_size_t n) {
        auto* src = static_cast<Source*>(png_get_io_ptr(s));
        if (n > src->data->size() - src->at) png_error(s, "read past the end");
        std::memcpy(out, src->data->data() + src->at, n);
        src->at += n;
    });
    png_read_info(p, info);
    const int w = static_cast<int>(png_get_image_width(p, info)), h = static_cast<int>(png_get_image_height(p, info));
    read.colorType = png_get_color_type(p, info);
    if (!(read.colorType & PNG_COLOR_MASK_ALPHA)) png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(p, info);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; ++y) rows[y] = rgba.data() + static_cast<std::size_t>(y) * w * 4;
    png_read_image(p, rows.data());
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    read.pixels.resize(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < read.pixels.size(); ++i) {
        const std::uint8_t* q = &rgba[i * 4];
        const std::uint32_t a = q[3];
        read.pixels[i] = a << 24 | mul255(q[0], a) << 16 | mul255(q[1], a) << 8 | mul255(q[2], a);
    }
    return read;
}

// The first pixel that differs, as text; empty when all are equal.
std::string firstDifference(const Image& image, const std::vector<std::uint32_t>& pixels) {
    if (pixels.size() != static_cast<std::size_t>(image.pixelWidth()) * image.pixelHeight()) return "pixel count";
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] != image.pixels()[i])
            return "pixel " + std::to_string(i % image.pixelWidth()) + "," + std::to_string(i / image.pixelWidth());
    return {};
}

// The filter type byte of each row, from the IDAT data inflated.
std::vector<int> rowFilters(const std::vector<std::uint8_t>& png, int width, int height, int bpp) {
    std::vector<std::uint8_t> stream;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) stream.insert(stream.end(), &png[at + 8], &png[at + 8 + length]);
        at += 12 + length;
    }
    const std::size_t rowBytes = std::size_t(width) * bpp + 1;
    std::vector<std::uint8_t> raw(rowBytes * height);
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, stream.data(), stream.size()) != Z_OK || size != raw.size()) return {};
    std::vector<int> filters;
    for (int y = 0; y < height; ++y) filters.push_back(raw[y * rowBytes]);
    return filters;
}

}  // namespace

TEST(PngEncoderTest, EachRowTakesTheFilterItsContentWantsAndDecodesExactly) {
    // Planes whose residuals vanish under one filter each, and flat interface that repeats.
    struct Case {
        const char* name;
        int expected;  // the PNG filter type the rows should take
        std::function<std::uint32_t(int x, int y)> colour;
    };
    const Case cases[] = {
        {"interface: flat with a few edges", 0, [](int x, int y) { return (x / 7 + y / 5) % 9 == 0 ? 0x303030u : 0xF4F4F4u; }},
        {"rows that change by a step along x", 1,
         [](int x, int y) { return std::uint32_t((x * 3 + y * y * 7) & 0xFF) * 0x010101u; }},
        {"every row the same ramp", 2, [](int x, int) { return std::uint32_t((x * 5) & 0xFF) << 8 | 0x40u; }},
        {"a photograph: smooth shading with grain", 4,
         [](int x, int y) {
             const std::uint32_t grain = (std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u) >> 29;
             const auto v = std::uint32_t(128 + 90 * std::sin(x * 0.05 + y * 0.03) * std::cos(y * 0.04)) + grain;
             return v << 16 | (v / 2 + 20) << 8 | (255 - v);
         }},
    };
    // Widths around the 16-byte steps of the row loops, so that their tails are exercised.
    for (const Case& c : cases)
        for (int width : {1, 6, 17, 31, 1001})
            for (bool alpha : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width) + (alpha ? ", with alpha" : ""));
                const int height = 40;
                std::vector<std::uint32_t> px(std::size_t(width) * height);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) px[std::size_t(y) * width + x] = 0xFF000000u | c.colour(x, y);
                if (alpha) px.back() = 0;  // one clear pixel makes it RGBA
                const ImageRef image = Image::fromPixels(width, height, std::move(px));
                auto png = codec::encodePNG(*image, {.compressionLevel = 6, .strips = 3});
                ASSERT_TRUE(png);
                const Read read = readWithLibpng(*png);
                ASSERT_EQ(read.error, "");
                EXPECT_EQ(firstDifference(*image, read.pixels), "");
                if (width < 1001) continue;  // too short for the filters' costs to differ clearly
                const auto filters = rowFilters(*png, width, height, alpha ? 4 : 3);
                ASSERT_EQ(filters.size(), std::size_t(height));
                // The first row has no row above; the last may hold the clear pixel.
                const int matching = int(std::count(filters.begin() + 1, filters.end() - 1, c.expected));
                EXPECT_GE(matching, height * 3 / 4) << "filter " << filters[height / 2];
            }
}

TEST(PngEncoderTest, StripsDecodeToTheSamePixelsWithEveryChecksumRight) {
    struct Case {
        const char* name;
        int width, height, strips, level;
    };
    const Case cases[] = {
        {"1x1", 1, 1, 0, 3},
        {"odd width, one strip", 333, 77, 1, 3},
        {"odd width, seven strips", 1001, 97, 7, 6},
        {"more strips than rows", 13, 5, 16, 3},
        {"one pixel wide, rows not a multiple of the strips", 1, 301, 7, 4},
        {"one pixel high", 4097, 1, 0, 4},
        {"one pixel wide and high strips", 1, 9, 9, 6},
        {"a strip per row", 40, 9, 9, 1},
        // Dozens of joins, so that a strip's stream ends at every bit of its last byte.
        {"a strip per row, level 6", 333, 64, 64, 6},
        {"stored, several strips", 257, 300, 4, 0},
        {"level 9, several strips", 640, 480, 5, 9},
        {"automatic strips", 1920, 1080, 0, 3},
        {"5120 x 2880", 5120, 2880, 0, 3},
    };
    for (const Case& c : cases)
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (alpha ? ", with alpha" : ", opaque"));
            const ImageRef image = picture(c.width, c.height, alpha);
            ASSERT_EQ(image->isOpaque(), !alpha);
            auto png = codec::encodePNG(*image, {.compressionLevel = c.level, .strips = c.strips});
            ASSERT_TRUE(png);
            const Read read = readWithLibpng(*png);
            ASSERT_EQ(read.error, "");
            EXPECT_EQ(read.colorType, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
            const int expectedStrips =
                c.strips > 0 ? std::min(c.strips, c.height) : codec::automaticPngStripCount(c.width, c.height, !alpha);
            EXPECT_EQ(read.idatChunks, expectedStrips);
            EXPECT_EQ(firstDifference(*image, read.pixels), "");
        }
}

TEST(PngEncoderTest, OneTranslucentPixelAnywhereMakesTheWholeFileRGBA) {
    // Strips pack RGB until one of them meets a pixel that is not opaque; the image is then coded
    // again as RGBA, whichever strip found it and however far the others had got.
    const int width = 523, height = 211;
    struct Case {
        const char* name;
        int x, y;
    };
    const Case places[] = {{"first pixel", 0, 0},
                           {"last pixel", width - 1, height - 1},
                           {"first row of a middle strip", 7, height * 3 / 7},
                           {"row above a strip", width / 2, height * 4 / 7 - 1},
                           {"inside a four-pixel group", 6, 100}};
    for (const Case& c : places)
        for (int strips : {1, 7, 0}) {
            SCOPED_TRACE(std::string(c.name) + ", strips " + std::to_string(strips));
            const ImageRef opaque = picture(width, height, false);
            std::vector<std::uint32_t> px(opaque->pixels(), opaque->pixels() + std::size_t(width) * height);
            px[std::size_t(c.y) * width + c.x] = 0x80402010u;  // premultiplied, half transparent
            const ImageRef image = Image::fromPixels(width, height, std::move(px));
            std::vector<std::uint8_t> out;
            // Once opaque first, so that the kept buffers hold an RGB file's strips.
            ASSERT_TRUE(codec::encodePNG(*opaque, {.compressionLevel = 4, .strips = strips}, out));
            ASSERT_TRUE(codec::encodePNG(*image, {.compressionLevel = 4, .strips = strips}, out));
            const Read read = readWithLibpng(out);
            ASSERT_EQ(read.error, "");
            EXPECT_EQ(read.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
            EXPECT_EQ(firstDifference(*image, read.pixels), "");
        }
}

TEST(PngEncoderTest, AReusedOutputHoldsExactlyTheNextImagesFile) {
    // The shot writer keeps one vector from shot to shot: a smaller image after a larger one must
    // leave nothing of the larger behind.
    const ImageRef large = picture(1500, 900, false), small = picture(97, 31, true);
    const codec::PngEncoderOptions options;
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(codec::encodePNG(*large, options, out));
    ASSERT_TRUE(codec::encodePNG(*small, options, out));
    const auto fresh = codec::encodePNG(*small, options);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(out, *fresh);
    EXPECT_EQ(firstDifference(*small, readWithLibpng(out).pixels), "");
}

TEST(PngEncoderTest, StripsCostNoRatio) {
    // Each strip starts its own window: strips of a few hundred kilobytes still leave the file
    // about as small as one stream.
    const ImageRef image = picture(1440, 900, false);
    auto whole = codec::encodePNG(*image, {.compressionLevel = 3, .strips = 1});
    auto cut = codec::encodePNG(*image, {.compressionLevel = 3, .strips = 12});
    ASSERT_TRUE(whole && cut);
    EXPECT_LE(cut->size(), whole->size() * 101 / 100) << whole->size() << " in one strip";
}

}  // namespace velra

namespace velra {

TEST(PngEncoderTest, ShotLevelStripsRoundTripOnEveryKindOfContentAndShape) {
    // The levels a screenshot uses code strips with the encoder's own matcher (the pixel to the
    // left, the row above and one pixel aside, a hash of four bytes); the file must
    // decode to the same pixels whatever the content and shape, including rows longer than
    // deflate's window, where the row above is out of reach.
    struct Content {
        const char* name;
        std::function<std::uint32_t(int x, int y, std::mt19937& rng)> colour;
    };
    const Content contents[] = {
        {"flat", [](int, int, std::mt19937&) { return 0xF4F4F4u; }},
        {"text", [](int x, int y, std::mt19937&) {
             // Glyph-like marks that repeat along the row and between rows, anti-aliased.
             const int g = (x % 9) * 7 + (y % 13);
             return (g % 11 == 0) ? 0x202020u : (g % 17 == 0) ? 0x8A8A8Au : 0xFFFFFFu;
         }},
        {"photo", [](int x, int y, std::mt19937& rng) {
             const auto v = std::uint32_t(128 + 90 * std::sin(x * 0.05 + y * 0.03)) + (rng() & 7);
             return v << 16 | (v / 2 + 20) << 8 | (255 - v);
         }},
        {"diagonal gradient", [](int x, int y, std::mt19937&) {
             const auto t = std::uint32_t((x + y) / 3 % 256);
             return t << 16 | (255 - t) << 8 | 0x80u;
         }},
        {"noise", [](int, int, std::mt19937& rng) { return std::uint32_t(rng()) & 0xFFFFFFu; }},
        {"runs of one byte in noise", [](int x, int, std::mt19937& rng) {
             return (x / 5) % 2 ? 0x000000u : std::uint32_t(rng()) & 0xFFFFFFu;
         }},
    };
    struct Shape {
        int width, height;
    };
    // 701 x 200: a strip of several blocks, so that a photograph's unsearched run meets a block's end.
    const Shape shapes[] = {{1, 1}, {1, 300}, {300, 1}, {17, 5}, {31, 64}, {1001, 37}, {12000, 4}, {701, 200}};
    for (const Content& c : contents)
        for (const Shape& s : shapes)
            for (bool alpha : {false, true})
                for (int strips : {1, 0}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                                 (alpha ? ", with alpha" : "") + ", strips " + std::to_string(strips));
                    std::mt19937 rng(static_cast<unsigned>(s.width * 31 + s.height));
                    std::vector<std::uint32_t> px(std::size_t(s.width) * s.height);
                    for (int y = 0; y < s.height; ++y)
                        for (int x = 0; x < s.width; ++x) px[std::size_t(y) * s.width + x] = 0xFF000000u | c.colour(x, y, rng);
                    if (alpha) px.back() = 0;
                    const ImageRef image = Image::fromPixels(s.width, s.height, std::move(px));
                    std::vector<std::uint8_t> png;
                    ASSERT_TRUE(codec::encodePNG(*image, {.compressionLevel = 4, .strips = strips}, png));
                    const Read read = readWithLibpng(png);
                    ASSERT_EQ(read.error, "");
                    EXPECT_EQ(firstDifference(*image, read.pixels), "");
                    const std::size_t raw = std::size_t(s.width) * s.height * (alpha ? 4 : 3);
                    if (std::string(c.name) == "flat" && raw > 100000) { EXPECT_LT(png.size(), raw / 100); }
                }
}

// libpng with its defaults (zlib's default level, adaptive filters): how screenshot tools
// commonly write PNG.
std::vector<std::uint8_t> writeWithLibpng(const Image& image) {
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
    std::vector<std::uint8_t> row(std::size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = image.pixels()[std::size_t(y) * w + x];
            row[x * 3] = std::uint8_t(c >> 16), row[x * 3 + 1] = std::uint8_t(c >> 8), row[x * 3 + 2] = std::uint8_t(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(PngEncoderTest, AWebPagesGradientHeroIsNoLargerThanLibpngsDefaultFile) {
    // A landing page's hero: a 135-degree gradient under a soft radial glow, with a grainy photo
    // in it. The gradient's rows are the row above one pixel aside; a coder that sees only the
    // pixel to the left and the row above codes it larger than a general deflate.
    constexpr int w = 1920, h = 640;
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double t = double(x + y) / double(w + h);
            double r = 31 + (224 - 31) * t, g = 28 + (96 - 28) * t, b = 92 + (154 - 92) * t;
            const double glow = std::max(0.0, 1 - std::hypot(x - 0.8 * w, y - 0.2 * h) / (0.45 * w));
            r += (255 - r) * 0.5 * glow, g += (160 - g) * 0.5 * glow, b += (120 - b) * 0.5 * glow;
            if (x > 1000 && x < 1860 && y > 50 && y < 590) {
                const double sky = double(y - 50) / 540;
                r = 60 + 150 * sky + (rng() % 7), g = 90 + 80 * sky + (rng() % 7), b = 180 - 90 * sky + (rng() % 7);
            }
            px[std::size_t(y) * w + x] = 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
        }
    const ImageRef image = Image::fromPixels(w, h, std::move(px));
    const std::vector<std::uint8_t> reference = writeWithLibpng(*image);
    ASSERT_FALSE(reference.empty());
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(codec::encodePNG(*image, {.compressionLevel = 4}, png));
    EXPECT_EQ(firstDifference(*image, readWithLibpng(png).pixels), "");
    EXPECT_LE(png.size(), reference.size()) << "libpng: " << reference.size();
}

}  // namespace velra
