/*
 * Checks the in-memory image and its PNG and JPEG codecs by building known pixels, encoding them
 * and comparing what comes back. Pixels are 32-bit ARGB words with premultiplied colour, so a
 * round trip also covers the conversion to straight colour in PNG and the blending over white in
 * JPEG. Some files are read back with libpng or libjpeg directly, so that a mistake shared by the
 * encoder and the decoder still shows. Opaque PNG must return exactly; translucent PNG and JPEG
 * are held to small tolerances.
 */
#include <gtest/gtest.h>

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>

#include "core/Files.h"
#include "core/Image.h"
#include "support/Pixels.h"
#include "support/TestEnvironment.h"

namespace velra {

using velra::testing::argb;

namespace {

// The channel readers share one signature so that tests can loop over them in a braced list of
// function pointers.
unsigned alphaOf(std::uint32_t p) { return p >> 24; }
unsigned redOf(std::uint32_t p) { return (p >> 16) & 0xFF; }
unsigned greenOf(std::uint32_t p) { return (p >> 8) & 0xFF; }
unsigned blueOf(std::uint32_t p) { return p & 0xFF; }

// The PNG colour type byte of the IHDR chunk.
int pngColorType(const std::vector<std::uint8_t>& png) { return png.at(25); }

// A gradient with text-like hard edges: what screenshots look like.
ImageRef opaqueFixture(int w, int h) {
    // The cast comes before the multiplication so that the pixel count is not computed in int.
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    // Cells of 4 × 4 pixels alternate between the gradient and near-white. Every pixel has alpha
    // 255, which the RGB colour type checks rely on.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<std::size_t>(y) * w + x] =
                ((x / 4 + y / 4) % 2) ? argb(255, x * 255 / w, y * 255 / h, 128) : argb(255, 250, 250, 250);
    return Image::fromPixels(w, h, std::move(px));
}

}  // namespace

TEST(ImageTest, PixelLayoutMatchesCairoArgb32) {
    auto img = Image::filled(2, 1, argb(0x80, 0x40, 0x20, 0x10));
    ASSERT_TRUE(img);
    // Native-endian 32-bit words: on little-endian machines the bytes are B, G, R, A.
    std::uint32_t word;
    // Copying into a word compares in native byte order, so the check holds on big-endian machines
    // too.
    std::memcpy(&word, img->bytes(), 4);
    EXPECT_EQ(word, argb(0x80, 0x40, 0x20, 0x10));
    // Two pixels of four bytes each, with no padding at the row's end.
    EXPECT_EQ(img->stride(), 8);
    EXPECT_FALSE(img->isOpaque());
    EXPECT_TRUE(Image::filled(3, 3, 0xFF000000)->isOpaque());
}

TEST(ImageTest, ConstructionRejectsMismatchedOrEmptyPixels) {
    // Three pixels cannot fill 2 × 2.
    EXPECT_FALSE(Image::fromPixels(2, 2, std::vector<std::uint32_t>(3)));
    EXPECT_FALSE(Image::fromPixels(0, 2, {}));
    EXPECT_FALSE(Image::filled(-1, 1, 0));
    // Each source row holds 8 bytes of pixels and 4 of padding. The copy is packed, so the source
    // byte at 12 has to arrive at 8.
    std::uint8_t rows[2 * 12] = {};
    rows[12] = 0x11;  // first byte of the second row, past a padded first row
    auto img = Image::copyFrom(2, 2, rows, 12);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->bytes()[8], 0x11);
    EXPECT_FALSE(Image::copyFrom(2, 2, rows, 4));  // stride shorter than a row
}

TEST(ImageTest, ScaleAndCrop) {
    // Scale changes the size in points and leaves the pixels alone: 40 × 20 pixels at 2.0 are 20 ×
    // 10 points.
    auto img = opaqueFixture(40, 20)->withScale(2.0);
    EXPECT_EQ(img->pointSize(), (Size{20, 10}));
    EXPECT_EQ(img->pixelWidth(), 40);

    auto c = img->cropped(-5, 15, 10, 100);  // clipped to x 0..5, y 15..20
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pixelWidth(), 5);
    EXPECT_EQ(c->pixelHeight(), 5);
    EXPECT_EQ(c->scale(), 2.0);
    // The clipped crop starts at (0, 15), so its row 2 is row 17 of the source.
    EXPECT_EQ(c->pixelAt(1, 2), img->pixelAt(1, 17));
    // Column 40 is the first one outside, so nothing is left after clipping.
    EXPECT_FALSE(img->cropped(40, 0, 5, 5));
    EXPECT_FALSE(img->cropped(0, 0, 0, 5));
    // Origin plus size is 4294966000, beyond the range of int. Clipping must not let the sum wrap
    // to a negative edge.
    EXPECT_FALSE(img->cropped(2147483000, 2147483000, 2147483000, 2147483000));
}

TEST(ImageTest, OpaquePngIsRgbAndRoundTripsExactly) {
    // Flat interface-like content, a gradient and noise lead the encoder to different row filters.
    std::vector<std::uint32_t> gradient(120 * 90), noise(120 * 90);
    // A fixed seed gives the same noise on every run. Unsigned overflow is well defined, and the
    // shift drops the generator's low bits, which repeat after short periods.
    std::uint32_t seed = 7;
    for (int i = 0; i < 120 * 90; ++i) {
        gradient[i] = argb(255, (i % 120) * 2, (i / 120) * 2, 255 - (i % 120));
        seed = seed * 1103515245 + 12345;
        noise[i] = 0xFF000000 | (seed >> 8);
    }
    struct Case {
        const char* name;
        ImageRef image;
    } cases[] = {
        {"interface", opaqueFixture(67, 31)},
        {"gradient", Image::fromPixels(120, 90, gradient)},
        {"noise", Image::fromPixels(120, 90, noise)},
        {"one pixel", Image::filled(1, 1, argb(255, 1, 2, 3))},
    };
    for (const auto& c : cases) {
        // Level 0 stores without compressing and 9 is the strongest; the pixels must not depend on
        // the level.
        for (int level : {0, 1, 3, 9}) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            auto png = codec::encodePNG(*c.image, level);
            ASSERT_TRUE(png);
            EXPECT_EQ(pngColorType(*png), PNG_COLOR_TYPE_RGB);
            auto back = codec::decode(png->data(), png->size());
            ASSERT_TRUE(back);
            ASSERT_EQ(back->pixelWidth(), c.image->pixelWidth());
            ASSERT_EQ(back->pixelHeight(), c.image->pixelHeight());
            // Opaque colour needs no division by alpha, so there is no rounding to allow for and
            // the bytes must be identical.
            EXPECT_EQ(std::memcmp(back->pixels(), c.image->pixels(), c.image->stride() * c.image->pixelHeight()), 0);
        }
    }
    auto img = opaqueFixture(67, 31);
    auto stored = codec::encodePNG(*img, 0), packed = codec::encodePNG(*img, 9);
    EXPECT_LT(packed->size(), stored->size());
}

TEST(ImageTest, TranslucentPngIsUnpremultipliedOnDiskAndPremultipliedInMemory) {
    // Colours are given premultiplied, so no channel exceeds its alpha. The stored value is
    // channel × 255 / alpha, rounded: 64 at alpha 128 gives 127.5 and is stored as 128.
    std::vector<std::uint32_t> px = {
        argb(255, 10, 20, 30),   // opaque
        argb(128, 64, 32, 0),    // half: stored colour 128, 64, 0
        argb(0, 0, 0, 0),        // clear
        argb(1, 1, 0, 1),        // nearly clear
        argb(200, 200, 100, 3),  // 200/200 -> 255
        argb(51, 51, 10, 20),
    };
    auto img = Image::fromPixels(3, 2, px);
    auto png = codec::encodePNG(*img);
    ASSERT_TRUE(png);
    EXPECT_EQ(pngColorType(*png), PNG_COLOR_TYPE_RGB_ALPHA);

    // What other programs read: straight (unpremultiplied) colour.
    png_image raw{};
    // libpng's simplified reader refuses the structure unless its version is set first.
    raw.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&raw, png->data(), png->size()));
    // The format has to be chosen before the buffer is sized, since PNG_IMAGE_SIZE derives the
    // bytes per pixel from it.
    raw.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(raw));
    ASSERT_TRUE(png_image_finish_read(&raw, nullptr, rgba.data(), 0, nullptr));
    // Offset 4 is the second pixel and 16 the fifth, four bytes each. In the fifth, 3 × 255 / 200
    // = 3.8 is stored as 4.
    EXPECT_EQ((std::vector<int>{rgba[4], rgba[5], rgba[6], rgba[7]}), (std::vector<int>{128, 64, 0, 128}));
    EXPECT_EQ((std::vector<int>{rgba[16], rgba[17], rgba[18], rgba[19]}), (std::vector<int>{255, 128, 4, 200}));

    auto back = codec::decode(png->data(), png->size());
    ASSERT_TRUE(back);
    for (int i = 0; i < 6; ++i) {
        std::uint32_t want = px[i], got = back->pixels()[i];
        EXPECT_EQ(alphaOf(got), alphaOf(want)) << i;
        // Premultiplied, within the rounding a straight 8-bit file allows.
        for (auto channel : {redOf, greenOf, blueOf}) {
            // Colour above alpha would be invalid as premultiplied data.
            EXPECT_LE(channel(got), alphaOf(got)) << i;
            EXPECT_NEAR(channel(got), channel(want), 1) << i;
        }
    }
    // With alpha 0 the whole word must be zero, with no colour left behind.
    EXPECT_EQ(back->pixels()[2], 0u);
}

TEST(ImageTest, JpegRoundTripIsCloseAndCompositesAlphaOverWhite) {
    // A smooth gradient: JPEG is lossy, so only photographic content comes back close.
    std::vector<std::uint32_t> px(64 * 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) px[y * 64 + x] = argb(255, x * 4, y * 5, 255 - x * 2);
    auto img = Image::fromPixels(64, 48, std::move(px));
    auto jpeg = codec::encodeJPEG(*img, 92);
    ASSERT_TRUE(jpeg);
    // FF D8 is the marker every JPEG starts with.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    auto back = codec::decode(jpeg->data(), jpeg->size());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->pixelWidth(), 64);
    ASSERT_EQ(back->pixelHeight(), 48);
    EXPECT_TRUE(back->isOpaque());
    double error = 0;
    for (int i = 0; i < 64 * 48; ++i)
        for (auto channel : {redOf, greenOf, blueOf})
            error += std::abs(int(channel(back->pixels()[i])) - int(channel(img->pixels()[i])));
    // The mean difference over all 9216 channel values has to stay below 3 of 255.
    EXPECT_LT(error / (64 * 48 * 3), 3.0);

    // Clear pixels become white, half-covered black becomes mid grey.
    auto clear = codec::encodeJPEG(*Image::filled(16, 16, 0x00000000));
    // Black at alpha 128 leaves 255 - 128 = 127 of the white showing through.
    auto half = codec::encodeJPEG(*Image::filled(16, 16, argb(128, 0, 0, 0)));
    auto clearBack = codec::decode(clear->data(), clear->size());
    auto halfBack = codec::decode(half->data(), half->size());
    EXPECT_NEAR(redOf(clearBack->pixelAt(8, 8)), 255, 2);
    EXPECT_NEAR(greenOf(halfBack->pixelAt(8, 8)), 127, 3);
}

namespace {

// libjpeg's own reading of a file as RGB, with the warnings it met (a misnumbered or missing
// restart marker is a warning that libjpeg resynchronises past).
struct JpegRead {
    int width = 0, height = 0;
    long warnings = 0;
    std::vector<std::uint8_t> rgb;
};
JpegRead readJpeg(const std::vector<std::uint8_t>& data) {
    JpegRead read;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager must be in place before the decompressor is created, because creation can
    // already report errors.
    cinfo.err = jpeg_std_error(&err);
    // Silences the printed messages only; libjpeg still counts warnings in num_warnings.
    err.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from this memory without copying it, so data has to outlive the
    // decompression.
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Reading the header sets a default output colour space, so the override belongs after it and
    // before decompression starts.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    read.width = int(cinfo.output_width), read.height = int(cinfo.output_height);
    read.rgb.resize(std::size_t(read.width) * read.height * 3);
    // jpeg_read_scanlines advances output_scanline itself, which moves the row pointer and ends
    // the loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = read.rgb.data() + std::size_t(cinfo.output_scanline) * read.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    // Taken after finishing, so that warnings met at the end of the file are counted as well.
    read.warnings = err.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    return read;
}

}  // namespace

TEST(ImageTest, JpegStripsJoinIntoOneStandardFileWithTheSinglePassPixels) {
    struct Case {
        const char* name;
        int width, height, strips;
        bool alpha;
    } cases[] = {
        {"opaque, sides not whole MCUs", 1001, 357, 5, false},
        {"translucent, over white", 640, 480, 3, true},
        {"more strips than MCU rows", 200, 40, 9, false},
        {"automatic", 2000, 1200, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> px(std::size_t(c.width) * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // In the translucent case the left third is half covered and the rest opaque, so
                // every strip contains both kinds of pixel.
                const unsigned a = c.alpha && x < c.width / 3 ? 128 : 255;
                const unsigned r = (x * 3 + y) & 0xFF, g = (y * 5) & 0xFF, b = ((x / 7 + y / 9) % 2) * 200;
                px[std::size_t(y) * c.width + x] = argb(a, r * a / 255, g * a / 255, b * a / 255);
            }
        const ImageRef image = Image::fromPixels(c.width, c.height, std::move(px));
        // One strip is the reference that the joined file is measured against.
        const auto single = codec::encodeJPEG(*image, 92, 1);
        const auto cut = codec::encodeJPEG(*image, 92, c.strips);
        ASSERT_TRUE(single && cut);
        const JpegRead one = readJpeg(*single), joined = readJpeg(*cut);
        EXPECT_EQ(joined.warnings, 0);
        EXPECT_EQ(joined.width, c.width);
        EXPECT_EQ(joined.height, c.height);
        // Exact equality is fair although JPEG is lossy: cutting into strips may change how
        // coefficients are coded, not their values.
        EXPECT_TRUE(joined.rgb == one.rgb);
        // Joining may add at most one percent to the size.
        EXPECT_LE(cut->size(), single->size() * 101 / 100);
    }
}

TEST(ImageTest, DecodeReportsDamagedAndUnknownData) {
    auto png = codec::encodePNG(*opaqueFixture(20, 20));
    ASSERT_TRUE(png);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"truncated png", std::vector<std::uint8_t>(png->begin(), png->begin() + png->size() / 2)},
        {"png signature only", std::vector<std::uint8_t>(png->begin(), png->begin() + 8)},
        {"jpeg header only", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so that a message left by an earlier one cannot satisfy
        // the check.
        std::string error;
        EXPECT_FALSE(codec::decode(c.data.data(), c.data.size(), &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // A corrupted pixel stream (CRC mismatch) fails too.
    auto damaged = *png;
    // The IEND chunk takes the last 12 bytes and the preceding chunk's CRC 4 more, so the byte 20
    // from the end is chunk data, not a length or type.
    damaged[damaged.size() - 20] ^= 0xFF;
    EXPECT_FALSE(codec::decode(damaged.data(), damaged.size()));
}

TEST(ImageTest, WritePngGoesThroughAnAtomicFile) {
    auto path = velra::testing::testHome() / "Pictures" / "shot.png";
    std::string error;
    ASSERT_TRUE(codec::writePNG(*opaqueFixture(10, 10), path, 3, &error)) << error;
    auto back = codec::decodeFile(path, &error);
    ASSERT_TRUE(back) << error;
    // The fixture is deterministic, so building it again gives the expected pixel.
    EXPECT_EQ(back->pixelAt(3, 7), opaqueFixture(10, 10)->pixelAt(3, 7));
    // A folder that does not exist must be reported as a failure.
    EXPECT_FALSE(codec::writePNG(*opaqueFixture(10, 10), velra::testing::testHome() / "nowhere" / "x.png", 3, &error));
    EXPECT_FALSE(codec::decodeFile(velra::testing::testHome() / "missing.png", &error));
}

}  // namespace velra
