// Decoding of the PNG and JPEG variants found in the wild, and refusal of sizes we cannot hold.
// Fixtures are written here with libpng and libjpeg; they are fixed and valid, so a writer error
// ends the run with the library's own message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/Image.h"
#include "support/ImageFixtures.h"
#include "support/Memory.h"
#include "support/Pixels.h"

namespace velra {

using velra::testing::argb;
using velra::testing::jpegClaiming;
using velra::testing::peakResidentKiB;
using velra::testing::pngClaiming;

namespace {

// Alpha is 255, so the straight and the premultiplied value are the same and the result can stand
// directly as an expected pixel.
std::uint32_t rgb(unsigned r, unsigned g, unsigned b) { return argb(255, r, g, b); }
// The channels lie from alpha in the top byte down to blue: shift 24 gives alpha, 16 red, 8 green
// and 0 blue. For 0xFF102030, shift 16 gives 0x10.
unsigned channel(std::uint32_t p, int shift) { return (p >> shift) & 0xFF; }

// Every pixel against premultiplied ARGB `expected` (row by row), each channel within `tolerance`.
void expectPixels(const Image& image, const std::vector<std::uint32_t>& expected, int width, int tolerance) {
    // The two assertions guard the loop's indexing: without them a picture of the wrong size would
    // be read past its end. An ASSERT in a void helper leaves only the helper, so the calling test
    // goes on to its next check.
    ASSERT_EQ(image.pixelWidth(), width);
    ASSERT_EQ(static_cast<std::size_t>(image.pixelWidth()) * image.pixelHeight(), expected.size());
    int reported = 0;
    // Stops after five differing pixels, so that a wholly wrong picture does not flood the log.
    for (std::size_t i = 0; i < expected.size() && reported < 5; ++i) {
        std::uint32_t got = image.pixels()[i], want = expected[i];
        for (int shift : {24, 16, 8, 0}) {
            // The channels are unsigned and must become int before the subtraction; otherwise 3 -
            // 5 would wrap to a huge number.
            if (std::abs(int(channel(got, shift)) - int(channel(want, shift))) > tolerance) {
                // The index is turned back into column and row before std::hex takes effect, so
                // the position prints in decimal and the pixels in hex. The break below then gives
                // one report per pixel, however many channels differ.
                ADD_FAILURE() << "pixel (" << i % width << ", " << i / width << "): got " << std::hex << got
                              << ", want " << want;
                ++reported;
                break;
            }
        }
    }
}

// ---- PNG ----

struct PngFixture {
    int width, height, colorType, bitDepth;
    // There must be `height` rows, each holding a full stored row: libpng takes bare pointers and
    // works out the length from width, type and depth. Four pixels of two bits fill one byte; two
    // RGB pixels of 16 bits fill twelve.
    std::vector<std::vector<std::uint8_t>> rows;  // samples as stored: packed below 8 bits, big-endian at 16
    std::vector<png_color> palette = {};
    // It may be shorter than the palette; entries beyond its end are opaque.
    std::vector<png_byte> paletteAlpha = {};       // tRNS of a palette image
    std::optional<png_color_16> transparent = {};  // tRNS of a grey or RGB image
    bool interlaced = false;
};

// Builds the whole file in memory. Width, height, type and depth go to libpng first, because it
// checks the palette's length against them: at two bits it takes at most 4 entries, just what
// kPalette has.
std::vector<std::uint8_t> writePng(const PngFixture& f) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The flush callback does nothing but must be given: with a null one libpng falls back to its
    // own, which treats the user pointer as a FILE*.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            // A callback passed to a C library cannot capture, so the output vector travels as
            // libpng's user pointer and is fetched back here.
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + length);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, f.width, f.height, f.bitDepth, f.colorType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
    if (!f.paletteAlpha.empty())
        png_set_tRNS(png, info, f.paletteAlpha.data(), static_cast<int>(f.paletteAlpha.size()), nullptr);
    // For grey and RGB, tRNS names one colour that is fully transparent, not a list of alphas,
    // hence the null list and the zero count.
    if (f.transparent) png_set_tRNS(png, info, nullptr, 0, &*f.transparent);
    // Writes the chunks that precede the pixels, so the palette and the transparency have to be
    // set by now.
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    // libpng's signature wants non-const rows though writing only reads them. The pointers borrow
    // from the fixture, which outlives the call.
    for (const auto& row : f.rows) rows.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, rows.data());  // runs the seven passes when interlaced
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Splits a 16-bit sample into the two bytes PNG stores, high byte first: 0x1234 becomes 0x12,
// 0x34.
std::uint8_t hi(unsigned v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t lo(unsigned v) { return static_cast<std::uint8_t>(v); }

// x * a / 255 rounded: what premultiplication should give.
unsigned premul(unsigned x, unsigned a) { return (x * a * 2 + 255) / 510; }

// The order matters, since the cases refer to these colours by index: 0 is red, 3 is the dark (10,
// 20, 30).
const std::vector<png_color> kPalette = {{255, 0, 0}, {0, 128, 0}, {0, 0, 255}, {10, 20, 30}};

// A 9 × 9 image runs every Adam7 pass, including the partial last column and row of each.
constexpr int kInterlacedSide = 9;

// Fills `expected` in row order next to the samples, so the vector must come in empty. Red follows
// the column and green the row, which makes each pixel unique, and one put in the wrong place by
// deinterlacing shows.
PngFixture interlacedRgb(std::vector<std::uint32_t>& expected) {
    PngFixture f{kInterlacedSide, kInterlacedSide, PNG_COLOR_TYPE_RGB, 8, {}};
    f.interlaced = true;
    for (int y = 0; y < kInterlacedSide; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < kInterlacedSide; ++x) {
            // With x and y at most 8, red and green reach 224 and blue 56 + 104 = 160, so the
            // casts to a byte below lose nothing.
            unsigned r = x * 28, g = y * 28, b = (x * 7 + y * 13) % 256;
            row.insert(row.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
            expected.push_back(rgb(r, g, b));
        }
        f.rows.push_back(row);
    }
    return f;
}

// The same scheme as interlacedRgb, with transparency: grey rises from 30 to 230 along a row and
// alpha falls from 255 to 15 down the rows. The file holds straight grey while `expected` holds it
// premultiplied.
PngFixture interlacedGreyAlpha(std::vector<std::uint32_t>& expected) {
    PngFixture f{kInterlacedSide, kInterlacedSide, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {}};
    f.interlaced = true;
    for (int y = 0; y < kInterlacedSide; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < kInterlacedSide; ++x) {
            unsigned grey = 30 + x * 25, alpha = 255 - y * 30;
            row.insert(row.end(), {std::uint8_t(grey), std::uint8_t(alpha)});
            // At (1, 1) grey is 55 and alpha 225: 55 * 225 / 255 is 48.5, which rounds to 49.
            unsigned c = premul(grey, alpha);
            expected.push_back(argb(alpha, c, c, c));
        }
        f.rows.push_back(row);
    }
    return f;
}

// ---- JPEG ----

// 16 × 8 pixels: two flat 8 × 8 blocks, so that at quality 100 with full-resolution colour
// only colour conversion rounding remains.
struct JpegFixture {
    // The layout of the samples handed to libjpeg, which converts them to `stored` where the two
    // differ.
    J_COLOR_SPACE input;
    int components;
    J_COLOR_SPACE stored;  // the file's colour space
    bool progressive;
    bool adobeMarker;
    std::vector<std::uint8_t> left, right;  // one pixel's input samples for each block
};

// The order of the settings matters. The input colour space must be known before
// jpeg_set_defaults, which picks a stored space from it; jpeg_set_colorspace then replaces that
// choice and with it the sampling factors and the Adobe flag. Those two are therefore set
// afterwards, and the progressive script last, as it depends on the number of components.
std::vector<std::uint8_t> writeJpeg(const JpegFixture& f) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates one itself and enlarges it as needed. `buffer` and
    // `size` hold their final values only after jpeg_finish_compress, and freeing the memory is
    // left to the caller.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 16;
    cinfo.image_height = 8;
    cinfo.input_components = f.components;
    cinfo.in_color_space = f.input;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, f.stored);
    cinfo.write_Adobe_marker = f.adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&cinfo, 100, TRUE);
    // The default for YCbCr halves the colour resolution; factors of 1 keep every component at
    // full size, so the two blocks do not bleed into each other.
    for (int i = 0; i < cinfo.num_components; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    if (f.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row;
    for (int x = 0; x < 16; ++x) {
        // Columns 0 to 7 take the left colour and 8 to 15 the right, so the edge falls exactly
        // between two blocks. The same row serves all eight lines.
        const auto& px = x < 8 ? f.left : f.right;
        row.insert(row.end(), px.begin(), px.end());
    }
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rowPtr = row.data();
        jpeg_write_scanlines(&cinfo, &rowPtr, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}


}  // namespace

// Each case is written with libpng and decoded twice, whole from memory and as a region from a
// file, and both results are held against the same table of expected pixels.
TEST(ImageDecodeTest, PngColourTypesAndDepthsDecodeToPremultipliedArgb) {
    struct Case {
        const char* name;
        PngFixture png;
        std::vector<std::uint32_t> expected;
        // Zero demands exact pixels. The cases with 16-bit samples allow 1, because reducing to
        // eight bits can be rounded in more than one way.
        int tolerance = 0;
    };
    // In the two-bit palette case the byte 0b00011011 holds the indices 0, 1, 2, 3; blue at alpha
    // 128 premultiplies to 128, and alpha 0 clears the whole pixel. At 16 bits a sample divided by
    // 257 gives its eight-bit value: 0xFF00 gives 254, 0x00FF about 1 and 0xABCD about 171.
    std::vector<Case> cases = {
        {"palette",
         {4, 2, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1, 2, 3}, {3, 2, 1, 0}}, kPalette},
         {rgb(255, 0, 0), rgb(0, 128, 0), rgb(0, 0, 255), rgb(10, 20, 30),  //
          rgb(10, 20, 30), rgb(0, 0, 255), rgb(0, 128, 0), rgb(255, 0, 0)}},
        // Two bits an index; entry 3 has no alpha in tRNS, so it stays opaque.
        {"palette with tRNS",
         {4, 1, PNG_COLOR_TYPE_PALETTE, 2, {{0b00'01'10'11}}, kPalette, {255, 0, 128}},
         {rgb(255, 0, 0), 0, argb(128, 0, 0, 128), rgb(10, 20, 30)}},
        {"grey",
         {4, 1, PNG_COLOR_TYPE_GRAY, 8, {{0, 64, 200, 255}}},
         {rgb(0, 0, 0), rgb(64, 64, 64), rgb(200, 200, 200), rgb(255, 255, 255)}},
        {"grey, one bit",
         {8, 1, PNG_COLOR_TYPE_GRAY, 1, {{0b1011'0001}}},
         {rgb(255, 255, 255), rgb(0, 0, 0), rgb(255, 255, 255), rgb(255, 255, 255), rgb(0, 0, 0), rgb(0, 0, 0),
          rgb(0, 0, 0), rgb(255, 255, 255)}},
        {"grey with tRNS",
         {3, 1, PNG_COLOR_TYPE_GRAY, 8, {{10, 64, 200}}, {}, {}, png_color_16{0, 0, 0, 0, 64}},
         {rgb(10, 10, 10), 0, rgb(200, 200, 200)}},
        {"grey and alpha",
         {3, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{200, 128, 50, 255, 255, 0}}},
         {argb(128, 100, 100, 100), rgb(50, 50, 50), 0}},
        // High and low bytes differ, so a decoder reading the wrong byte is far off.
        {"RGB, 16 bits",
         {2, 1, PNG_COLOR_TYPE_RGB, 16,
          {{hi(0xFF00), lo(0xFF00), hi(0x00FF), lo(0x00FF), hi(0x8000), lo(0x8000),  //
            hi(0x1234), lo(0x1234), hi(0xABCD), lo(0xABCD), 0xFF, 0xFF}}},
         {rgb(254, 1, 128), rgb(18, 171, 255)},
         1},
        {"RGBA, 16 bits",
         {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16,
          {{0xFF, 0xFF, hi(0x8000), lo(0x8000), 0, 0, hi(0x8000), lo(0x8000),  //
            hi(0x1000), lo(0x1000), hi(0x2000), lo(0x2000), hi(0x3000), lo(0x3000), 0xFF, 0xFF}}},
         {argb(128, 128, 64, 0), rgb(16, 32, 48)},
         1},
        {"grey, 16 bits",
         {2, 1, PNG_COLOR_TYPE_GRAY, 16, {{0xFF, 0xFF, hi(0x0100), lo(0x0100)}}},
         {rgb(255, 255, 255), rgb(1, 1, 1)},
         1},
        {"grey and alpha, 16 bits",
         {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {{hi(0xC8FF), lo(0xC8FF), hi(0x8000), lo(0x8000)}}},
         {argb(128, 100, 100, 100)},
         1},
    };
    // The interlaced cases are built outside the table because their generators produce the
    // samples and the expected pixels together.
    Case rgbInterlaced{"RGB, Adam7 interlaced", {}, {}};
    rgbInterlaced.png = interlacedRgb(rgbInterlaced.expected);
    cases.push_back(rgbInterlaced);
    Case greyAlphaInterlaced{"grey and alpha, Adam7 interlaced", {}, {}, 1};
    greyAlphaInterlaced.png = interlacedGreyAlpha(greyAlphaInterlaced.expected);
    cases.push_back(greyAlphaInterlaced);

    const auto file = std::filesystem::path(::testing::TempDir()) / "region.png";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = writePng(c.png);
        std::string error;
        auto image = codec::decode(data.data(), data.size(), &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->pixelHeight(), c.png.height);
        expectPixels(*image, c.expected, c.png.width, c.tolerance);

        // A region of the same picture from its file: the rows read one at a time, or for an
        // interlaced file the whole decoded and cut.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        // The region starts one pixel in from the left and top, and stops one short of the right
        // edge, as far as the size allows; it always reaches the last row. A 9 × 9 picture gives x
        // 1, y 1, 7 × 8; a 4 × 1 gives x 1, y 0, 2 × 1; a 1 × 1 stays whole.
        const int x = c.png.width > 1 ? 1 : 0, y = c.png.height > 1 ? 1 : 0;
        const int w = c.png.width - x - (c.png.width > 2 ? 1 : 0), h = c.png.height - y;
        // The temporary stream above was closed at the end of its statement, so the file is
        // complete when it is opened here.
        auto region = codec::decodePNGFileRegion(file, x, y, w, h, &error);
        ASSERT_TRUE(region) << error;
        std::vector<std::uint32_t> part;
        for (int r = y; r < y + h; ++r)
            for (int k = x; k < x + w; ++k) part.push_back(c.expected[std::size_t(r) * std::size_t(c.png.width) + std::size_t(k)]);
        EXPECT_EQ(region->pixelHeight(), h);
        expectPixels(*region, part, w, c.tolerance);
        // Starting at column 1 with the full width ends one column too far, while the rows are
        // valid; the next check does the same for the rows alone. Each refusal thus has a single
        // cause.
        EXPECT_FALSE(codec::decodePNGFileRegion(file, 1, y, c.png.width, h)) << "a region past the right edge";
        EXPECT_FALSE(codec::decodePNGFileRegion(file, 0, 0, 1, c.png.height + 1)) << "a region past the bottom";
    }
    std::filesystem::remove(file);
}

TEST(ImageDecodeTest, JpegColourSpacesAndProgressiveDecodeToRgb) {
    // Adobe writes CMYK and YCCK with every ink inverted (255 is none); files without the Adobe
    // marker hold plain ink amounts.
    const std::vector<std::uint8_t> cyanInverted = {0, 255, 255, 255}, olive50Inverted = {255, 255, 0, 127};
    // The same two inks as the inverted pair, each sample being 255 minus the other: a black of
    // 128 here is 127 there. Both must come out as the same RGB.
    const std::vector<std::uint8_t> cyan = {255, 0, 0, 0}, olive50 = {0, 0, 255, 128};
    // Ink and black multiply: red is (255 - cyan) * (255 - black) / 255. For the olive that is 255
    // * 127 / 255 = 127 in red and green, and full yellow leaves no blue.
    const std::uint32_t cyanRgb = rgb(0, 255, 255), oliveRgb = rgb(127, 127, 0);
    struct Case {
        const char* name;
        JpegFixture jpeg;
        std::uint32_t left, right;
    } cases[] = {
        {"baseline RGB", {JCS_RGB, 3, JCS_YCbCr, false, false, {200, 30, 60}, {10, 220, 90}}, rgb(200, 30, 60),
         rgb(10, 220, 90)},
        {"progressive RGB", {JCS_RGB, 3, JCS_YCbCr, true, false, {200, 30, 60}, {10, 220, 90}}, rgb(200, 30, 60),
         rgb(10, 220, 90)},
        {"greyscale", {JCS_GRAYSCALE, 1, JCS_GRAYSCALE, false, false, {40}, {230}}, rgb(40, 40, 40),
         rgb(230, 230, 230)},
        {"CMYK, Adobe inverted", {JCS_CMYK, 4, JCS_CMYK, false, true, cyanInverted, olive50Inverted}, cyanRgb,
         oliveRgb},
        {"YCCK, Adobe inverted", {JCS_CMYK, 4, JCS_YCCK, false, true, cyanInverted, olive50Inverted}, cyanRgb,
         oliveRgb},
        {"progressive CMYK, Adobe inverted", {JCS_CMYK, 4, JCS_CMYK, true, true, cyanInverted, olive50Inverted},
         cyanRgb, oliveRgb},
        {"CMYK without an Adobe marker", {JCS_CMYK, 4, JCS_CMYK, false, false, cyan, olive50}, cyanRgb, oliveRgb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = writeJpeg(c.jpeg);
        std::string error;
        auto image = codec::decode(data.data(), data.size(), &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->pixelHeight(), 8);
        std::vector<std::uint32_t> expected;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) expected.push_back(x < 8 ? c.left : c.right);
        // Three levels leave room for rounding in the transform and the colour conversion, far
        // less than a wrong inversion or colour space would cause.
        expectPixels(*image, expected, 16, 3);
    }
}

TEST(ImageDecodeTest, TinyFilesClaimingHugeSizesAreRefusedBeforeAnyPixelMemory) {
    // The sources are small and valid, so a refusal below comes from the claimed size and not from
    // other damage.
    const auto png = codec::encodePNG(*Image::filled(8, 8, rgb(1, 2, 3)));
    ASSERT_TRUE(png);
    const auto progressive = writeJpeg({JCS_RGB, 3, JCS_YCbCr, true, false, {1, 2, 3}, {4, 5, 6}});
    const auto baseline = writeJpeg({JCS_RGB, 3, JCS_YCbCr, false, false, {1, 2, 3}, {4, 5, 6}});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    } cases[] = {
        {"PNG 20000 × 20000", pngClaiming(*png, 20000, 20000)},
        {"PNG 65500 × 4096", pngClaiming(*png, 65500, 4096)},
        // One row past 2^27 pixels.
        {"PNG 16384 × 8193", pngClaiming(*png, 16384, 8193)},
        // Few pixels, but far too wide.
        {"PNG 70000 × 2", pngClaiming(*png, 70000, 2)},
        // Progressive files need buffers for the whole image as soon as decompression starts.
        {"progressive JPEG 20000 × 20000", jpegClaiming(progressive, 20000, 20000)},
        {"progressive JPEG 65500 × 4096", jpegClaiming(progressive, 65500, 4096)},
        {"JPEG 65500 × 65500", jpegClaiming(baseline, 65500, 65500)},
    };
    // Taken after the fixtures are built, so that their memory does not count against the decoder.
    const long peakBefore = peakResidentKiB();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.data.size(), 2000u);
        std::string error;
        EXPECT_FALSE(codec::decode(c.data.data(), c.data.size(), &error));
        // The wording is checked too: a decoder that merely ran out of data would also fail, but
        // not for the size.
        EXPECT_THAT(error, ::testing::HasSubstr("too large"));
    }
    // At four bytes a pixel, 16384 × 8193 would need just over 512 MiB, so a limit of 64 MiB tells
    // a refusal from an allocation that was filled.
    EXPECT_LT(peakResidentKiB() - peakBefore, 64 * 1024) << "memory was touched for an image that was refused";
}

// Tall full-page designs decode; sides past 65535 do not.
TEST(ImageDecodeTest, SizeCapLeavesRoomForTallPages) {
    // 1440 × 40000 is 57.6 million pixels, well below 2^27, so only its height is unusual. 65535
    // is the last side accepted and 65536 the first refused.
    struct Case {
        int width, height;
        bool accepted;
        bool jpeg;  // JPEG itself stops at 65500 a side
    } cases[] = {{1440, 40000, true, true}, {60000, 2, true, true}, {2, 65535, true, false}, {65536, 2, false, false}};
    for (const auto& c : cases) {
        auto source = Image::filled(c.width, c.height, rgb(0, 0, 0));
        std::vector<std::vector<std::uint8_t>> files;
        // The PNG always goes in first; the trace below tells the formats apart by that position.
        files.push_back(*codec::encodePNG(*source));
        if (c.jpeg) files.push_back(*codec::encodeJPEG(*source));
        for (const auto& data : files) {
            SCOPED_TRACE(std::to_string(c.width) + " × " + std::to_string(c.height) +
                         (&data == &files.front() ? " PNG" : " JPEG"));
            std::string error;
            auto image = codec::decode(data.data(), data.size(), &error);
            EXPECT_EQ(bool(image), c.accepted) << error;
            if (image) {
                EXPECT_EQ(image->pixelAt(c.width - 1, c.height - 1), rgb(0, 0, 0));
            } else {
                EXPECT_THAT(error, ::testing::HasSubstr("too large"));
            }
        }
    }
}

// libjpeg would fill the missing rows with grey and report success.
TEST(ImageDecodeTest, AJpegCutOffEarlyIsRefused) {
    // Red and green are ramps, and blue is their product modulo 256, which gives enough detail
    // that half the file ends well inside the picture data.
    std::vector<std::uint32_t> pixels;
    for (unsigned y = 0; y < 256; ++y)
        for (unsigned x = 0; x < 256; ++x) pixels.push_back(rgb(x, y, (x * y) & 0xFF));
    auto source = Image::fromPixels(256, 256, std::move(pixels));
    auto jpeg = codec::encodeJPEG(*source);
    ASSERT_TRUE(jpeg);
    // The complete file has to decode first, or the refusal below would prove nothing about the
    // cut.
    ASSERT_TRUE(codec::decode(jpeg->data(), jpeg->size()));
    std::string error;
    EXPECT_FALSE(codec::decode(jpeg->data(), jpeg->size() / 2, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace velra

namespace velra {

namespace {

// The process's peak resident size since it was last reset, in KiB; -1 where it cannot be read.
long highWaterKiB() {
    // Where /proc does not exist the stream fails to open, the loop never runs and the result is
    // -1.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
        // Skips the rest of the line, so that the next word read is again the name at the start of
        // a line and not part of a value.
        status.ignore(4096, '\n');
    }
    return -1;
}

// On Linux, writing 5 to clear_refs sets the peak back to the current resident size. The flush
// pushes the write to the kernel now, so a refusal shows in the returned value.
bool resetHighWater() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear.flush());
}

}  // namespace

TEST(DecodeAtLongSide, ScalesWhileDecodingAsTheFullDecodeAreaAveragedWould) {
    // Noise, partly transparent, in a size no level divides.
    const int w = 1003, h = 601;
    PngFixture plain{w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, {}};
    // A fixed seed gives the same noise in each run, and unsigned overflow wraps by definition.
    std::uint32_t seed = 7;
    for (int y = 0; y < h; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top bit of the seed decides: set means opaque, clear takes the alpha from bits 8
            // to 15, so averaging has to deal with mixed transparency.
            const std::uint8_t a = (seed >> 31) ? 255 : std::uint8_t(seed >> 8);
            row.insert(row.end(), {std::uint8_t(seed), std::uint8_t(seed >> 12), std::uint8_t(seed >> 20), a});
        }
        plain.rows.push_back(row);
    }
    // The interlaced copy holds the same samples, so both ways of reading the rows must lead to
    // the same picture.
    PngFixture interlaced = plain;
    interlaced.interlaced = true;
    for (const auto* fixture : {&plain, &interlaced}) {
        const auto png = writePng(*fixture);
        const ImageRef full = codec::decode(png.data(), png.size());
        ASSERT_TRUE(full);
        // 1002 is one below the real width and 501 about half of it; 1003, 4000 and 0 must all
        // return the full size, as pictures are never enlarged and 0 sets no limit.
        for (int longSide : {100, 256, 501, 1002, 1003, 4000, 0}) {
            SCOPED_TRACE(std::to_string(longSide) + (fixture->interlaced ? " interlaced" : ""));
            const ImageRef scaled = codec::decodeAtLongSide(png.data(), png.size(), longSide);
            ASSERT_TRUE(scaled);
            const auto [sw, sh] = scaledToLongSide(w, h, longSide);
            ASSERT_EQ(scaled->pixelWidth(), sw);
            ASSERT_EQ(scaled->pixelHeight(), sh);
            // Checks the size helper itself, which both sides of the comparison otherwise rely on.
            EXPECT_EQ(std::max(sw, sh), longSide > 0 && longSide < w ? longSide : w);
            const ImageRef expected = sw == w ? full : areaDownscaled(*full, sw, sh);
            ASSERT_TRUE(expected);
            const std::vector<std::uint32_t> want(expected->pixels(), expected->pixels() + std::size_t(sw) * sh);
            // No tolerance: scaling during the decode has to round exactly as averaging the
            // finished picture does.
            expectPixels(*scaled, want, sw, 0);
        }
    }

    // A JPEG: the decoder's n/8 first, then the area average; as the full decode averaged, within
    // what the coarser transform changes.
    std::vector<std::uint32_t> smooth(std::size_t(w) * h);
    // Smooth ramps, unlike the noise above, keep the loss from JPEG and from its reduced transform
    // small enough for a tight tolerance.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) smooth[std::size_t(y) * w + x] = rgb(x * 255 / w, y * 255 / h, (x + y) * 255 / (w + h));
    const auto jpeg = codec::encodeJPEG(*Image::fromPixels(w, h, std::move(smooth)), 95);
    ASSERT_TRUE(jpeg);
    const ImageRef fullJpeg = codec::decode(jpeg->data(), jpeg->size());
    ASSERT_TRUE(fullJpeg);
    // None of these is an n/8 size of 1003: 300 lies between about 251 and 376, 640 between 627
    // and 752, and 1000 just below the full width. An averaging step is therefore needed each
    // time.
    for (int longSide : {300, 640, 1000}) {
        SCOPED_TRACE("JPEG " + std::to_string(longSide));
        const ImageRef scaled = codec::decodeAtLongSide(jpeg->data(), jpeg->size(), longSide);
        ASSERT_TRUE(scaled);
        const auto [sw, sh] = scaledToLongSide(w, h, longSide);
        const ImageRef expected = areaDownscaled(*fullJpeg, sw, sh);
        ASSERT_TRUE(expected);
        expectPixels(*scaled, std::vector<std::uint32_t>(expected->pixels(), expected->pixels() + std::size_t(sw) * sh), sw, 4);
    }

    // Files cut short are refused as the full decode refuses them.
    const auto png = writePng(plain);
    for (const auto* bytes : {&png, &*jpeg}) {
        std::string error;
        // Half the file still has a valid header, so the failure has to be noticed while the rows
        // are read.
        EXPECT_FALSE(codec::decodeAtLongSide(bytes->data(), bytes->size() / 2, 256, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(DecodeAtLongSide, ALargePictureMadeSmallNeverTakesItsFullSize) {
    // 6000 × 4000 is 96 MB of pixels; its level of 1024 is under 3 MB. The file is written a row at
    // a time, so the test never holds the full size either.
    const int w = 6000, h = 4000;
    std::vector<std::uint8_t> png;
    {
        png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(writer);
        png_set_write_fn(
            writer, &png,
            [](png_structp p, png_bytep data, png_size_t length) {
                auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
                v->insert(v->end(), data, data + length);
            },
            [](png_structp) {});
        png_set_IHDR(writer, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                     PNG_FILTER_TYPE_BASE);
        png_write_info(writer, info);
        std::vector<std::uint8_t> row(std::size_t(w) * 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Red and green step every 40 pixels and reach 149 and 99; blue alternates between
                // 0 and 255 in squares of 200. Pixel (10, 10) of the level covers source pixels
                // from about 58 to 65 each way, where x / 40 and y / 40 are 1 and blue is 0, hence
                // the (1, 1, 0) expected below.
                row[std::size_t(x) * 3] = std::uint8_t(x / 40);
                row[std::size_t(x) * 3 + 1] = std::uint8_t(y / 40);
                row[std::size_t(x) * 3 + 2] = std::uint8_t((x / 200 + y / 200) % 2 * 255);
            }
            png_write_row(writer, row.data());
        }
        png_write_end(writer, nullptr);
        png_destroy_write_struct(&writer, &info);
    }
    // The reset comes after the file is written, so that the encoder's own peak is not measured.
    if (!resetHighWater() || highWaterKiB() < 0) GTEST_SKIP() << "the peak resident size cannot be reset here";
    const long before = highWaterKiB();
    const ImageRef level = codec::decodeAtLongSide(png.data(), png.size(), 1024);
    // Read while the level is still held, so the growth includes the result as well as the working
    // memory.
    const long grown = highWaterKiB() - before;
    ASSERT_TRUE(level);
    EXPECT_EQ(level->pixelWidth(), 1024);
    // 4000 * 1024 / 6000 is 682.67, rounded to 683.
    EXPECT_EQ(level->pixelHeight(), 683);
    // The tiles' colours come through the averaging.
    EXPECT_EQ(level->pixelAt(10, 10), rgb(1, 1, 0));
    // The level takes about 2.8 MB, so 24 MiB leaves ample room for working buffers yet stays far
    // below the full picture.
    EXPECT_LT(grown, 24 * 1024) << "the full size was held while decoding";
}

}  // namespace velra
