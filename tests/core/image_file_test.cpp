// Image files judged by their content: a GIF whose frame is larger than its own screen is refused
// before gdk-pixbuf allocates the frame; a file that is no regular file, or too large, before any
// of it is read; an embedded orientation is applied whatever the format and the road.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Image.h"
#include "support/ImageFixtures.h"
#include "support/TestEnvironment.h"

namespace velra {

namespace {

std::vector<char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path written(const std::vector<char>& bytes, const std::string& name) {
    const auto path = velra::testing::testHome() / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::filesystem::path written(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    return written(std::vector<char>(bytes.begin(), bytes.end()), name);
}

// Four quadrants of their own colour, so any turn or mirror shows.
ImageRef quadrants(int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = y < height / 2 ? (x < width / 2 ? 0xFFFF0000 : 0xFF00FF00)
                                                                             : (x < width / 2 ? 0xFF0000FF : 0xFFFFFFFF);
    return Image::fromPixels(width, height, std::move(pixels));
}

// What gdk-pixbuf makes of the file, turned as its orientation says: the reference.
ImageRef pixbufReference(const std::filesystem::path& file) {
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    if (!loaded) return nullptr;
    GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(loaded);
    g_object_unref(loaded);
    const int w = gdk_pixbuf_get_width(oriented), h = gdk_pixbuf_get_height(oriented);
    const int channels = gdk_pixbuf_get_n_channels(oriented), stride = gdk_pixbuf_get_rowstride(oriented);
    const guint8* bytes = gdk_pixbuf_read_pixels(oriented);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const guint8* p = bytes + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * channels;
            pixels.push_back(0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        }
    g_object_unref(oriented);
    return Image::fromPixels(w, h, std::move(pixels));
}

// Whether two pictures agree at the centres of their quadrants, within what JPEG changes.
::testing::AssertionResult sameQuadrants(const ImageRef& image, const ImageRef& reference) {
    if (!image || !reference) return ::testing::AssertionFailure() << "no picture";
    if (image->pixelWidth() != reference->pixelWidth() || image->pixelHeight() != reference->pixelHeight())
        return ::testing::AssertionFailure() << image->pixelWidth() << " x " << image->pixelHeight() << " against "
                                             << reference->pixelWidth() << " x " << reference->pixelHeight();
    for (int qy : {1, 3})
        for (int qx : {1, 3}) {
            const std::uint32_t a = image->pixelAt(image->pixelWidth() * qx / 4, image->pixelHeight() * qy / 4);
            const std::uint32_t b = reference->pixelAt(reference->pixelWidth() * qx / 4, reference->pixelHeight() * qy / 4);
            for (int shift : {0, 8, 16})
                if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 24)
                    return ::testing::AssertionFailure() << "quadrant " << qx << "," << qy << ": " << std::hex << a
                                                         << " against " << b;
        }
    return ::testing::AssertionSuccess();
}

// An uncompressed RGB TIFF of `image` with an orientation tag.
std::vector<std::uint8_t> tiffWithOrientation(const Image& image, int orientation) {
    const std::uint32_t w = image.pixelWidth(), h = image.pixelHeight();
    const std::uint32_t pixelBytes = w * h * 3;
    std::vector<std::uint8_t> out{'I', 'I', 42, 0};
    auto u16 = [&out](std::uint32_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const std::uint32_t bitsAt = 8, pixelsAt = 16, ifdAt = pixelsAt + pixelBytes;
    u32(ifdAt);
    u16(8), u16(8), u16(8), u16(0);  // BitsPerSample values at 8
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t px = image.pixelAt(int(x), int(y));
            out.insert(out.end(), {std::uint8_t(px >> 16), std::uint8_t(px >> 8), std::uint8_t(px)});
        }
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const Entry entries[] = {{256, 4, 1, w},          {257, 4, 1, h},          {258, 3, 3, bitsAt}, {259, 3, 1, 1},
                             {262, 3, 1, 2},          {273, 4, 1, pixelsAt},   {274, 3, 1, std::uint32_t(orientation)},
                             {277, 3, 1, 3},          {278, 4, 1, h},          {279, 4, 1, pixelBytes}};
    u16(std::size(entries));
    for (const auto& e : entries) u16(e.tag), u16(e.type), u32(e.count), u32(e.value);
    u32(0);
    return out;
}

}  // namespace

TEST(DecodeImageFile, RefusesGifFramesLargerThanTheirScreen) {
    // A 7 × 5 GIF whose one frame covers its screen; the frame's size is patched per case.
    const std::vector<char> gif = readBytes(velra::testing::sourceDir() / "fuzz/corpus/image_decode/seed.gif");
    ASSERT_EQ(gif.size(), 72u);
    constexpr std::size_t kFrameWidth = 0x32, kFrameHeight = 0x34;
    ASSERT_EQ(gif[kFrameWidth - 5], '\x2c');
    struct Case {
        int width, height;
        bool decodes;
    };
    const Case cases[] = {{7, 5, true}, {3, 2, true}, {8, 5, false}, {7, 6, false}, {65535, 65535, false}};
    for (const auto& c : cases) {
        std::vector<char> patched = gif;
        patched[kFrameWidth] = static_cast<char>(c.width & 0xFF);
        patched[kFrameWidth + 1] = static_cast<char>(c.width >> 8);
        patched[kFrameHeight] = static_cast<char>(c.height & 0xFF);
        patched[kFrameHeight + 1] = static_cast<char>(c.height >> 8);
        std::string error;
        const ImageRef image = codec::decodeImageFile(written(patched, "frame.gif"), &error);
        EXPECT_EQ(image != nullptr, c.decodes) << c.width << " x " << c.height << ": " << error;
        if (image) {
            EXPECT_EQ(image->pixelWidth(), 7);
        }
    }
    // As found by fuzzing: a 7 × 14 screen with a 1831 × 1371 frame.
    std::string error;
    EXPECT_FALSE(codec::decodeImageFile(velra::testing::sourceDir() / "fuzz/regressions/image_decode/gif-frame-beyond-screen.gif", &error));
    EXPECT_FALSE(error.empty());
}

TEST(DecodeImageFile, RefusesBmpHeadersThatLieAboutTheirLengthOrPixelOffset) {
    const auto fixtures = velra::testing::sourceDir() / "fuzz";
    const ImageRef valid = codec::decodeImageFile(fixtures / "corpus/image_decode/seed.bmp");
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->pixelWidth(), 7);
    // As found by fuzzing: each made gdk-pixbuf's loader ask for about 4 GB.
    for (const char* name : {"bmp-header-length-4gb.bmp", "bmp-pixel-offset-4gb.bmp"}) {
        std::string error;
        EXPECT_FALSE(codec::decodeImageFile(fixtures / "regressions/image_decode" / name, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

// A JPEG tagged to be turned or mirrored was shown as stored, on its side, by one road and upright
// by another. Every road now agrees with gdk-pixbuf's own reading of the tag, in both byte orders,
// and the header probe gives the size shown.
TEST(ImageOrientation, EveryRoadShowsAnOrientedJpegAsItsTagSays) {
    const auto stored = quadrants(48, 32);
    const auto jpeg = *codec::encodeJPEG(*stored, 95);
    for (bool bigEndian : {true, false})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::to_string(orientation) + (bigEndian ? " MM" : " II"));
            const auto tagged = velra::testing::jpegWithOrientation(jpeg, orientation, bigEndian);
            const auto file = written(tagged, "oriented.jpg");
            const ImageRef reference = pixbufReference(file);
            ASSERT_TRUE(reference);
            EXPECT_EQ(reference->pixelWidth(), orientation >= 5 ? 32 : 48);

            EXPECT_TRUE(sameQuadrants(codec::decodeImageFile(file), reference));
            EXPECT_TRUE(sameQuadrants(codec::decodeFile(file), reference));
            EXPECT_TRUE(sameQuadrants(codec::decode(tagged.data(), tagged.size()), reference));
            const ImageRef half = codec::decodeForLongSide(tagged.data(), tagged.size(), 24);
            ASSERT_TRUE(half);
            EXPECT_EQ(half->pixelWidth() * 2, reference->pixelWidth());
            EXPECT_EQ(half->pixelHeight() * 2, reference->pixelHeight());
            const auto probe = codec::probe(tagged.data(), tagged.size());
            ASSERT_TRUE(probe);
            EXPECT_EQ(int(probe->pixelWidth), reference->pixelWidth());
            EXPECT_EQ(int(probe->pixelHeight), reference->pixelHeight());
        }
    // A tag out of range, or of the wrong type, leaves the picture as stored.
    for (int orientation : {0, 9, 0xFFFF}) {
        const auto tagged = velra::testing::jpegWithOrientation(jpeg, orientation);
        EXPECT_TRUE(sameQuadrants(codec::decode(tagged.data(), tagged.size()), stored)) << orientation;
    }
}

TEST(ImageOrientation, FormatsGdkPixbufReadsForUsAreTurnedByTheSameRule) {
    const auto stored = quadrants(6, 4);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const auto file = written(tiffWithOrientation(*stored, orientation), "oriented.tiff");
        const ImageRef reference = pixbufReference(file);
        ASSERT_TRUE(reference);
        const ImageRef image = codec::decodeImageFile(file);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->pixelWidth(), reference->pixelWidth());
        ASSERT_EQ(image->pixelHeight(), reference->pixelHeight());
        for (int y = 0; y < image->pixelHeight(); ++y)
            for (int x = 0; x < image->pixelWidth(); ++x) ASSERT_EQ(image->pixelAt(x, y), reference->pixelAt(x, y)) << x << "," << y;
    }
}

// A FIFO chosen as the image once held a worker for good, and a picture padded to gigabytes was
// read whole before anything looked at its size. Both are refused at once, the size from the
// opened file before a byte is read.
TEST(DecodeImageFile, RefusesFilesThatAreNoRegularFileOrTooLargeBeforeReadingThem) {
    const auto folder = velra::testing::testHome() / "hostile";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::mkfifo((folder / "image.png").c_str(), 0600), 0);
    const auto png = *codec::encodePNG(*Image::filled(64, 64, 0xFF336699));
    const auto gif = readBytes(velra::testing::sourceDir() / "fuzz/corpus/image_decode/seed.gif");
    auto padded = [&](const std::string& name, const auto& bytes) {
        const auto file = written(bytes, name);
        EXPECT_EQ(::truncate(file.c_str(), static_cast<off_t>(codec::kMaxImageFileBytes + 1)), 0);
        return file;
    };
    const std::filesystem::path hostile[] = {folder / "image.png", "/dev/zero", folder,
                                             padded("padded.png", png), padded("padded.gif", gif)};
    for (const auto& file : hostile) {
        SCOPED_TRACE(file);
        std::string error;
        EXPECT_FALSE(codec::decodeImageFile(file, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(codec::decodeFile(file));
    }
    // The same picture within the limit opens.
    const auto fits = written(png, "fits.png");
    ASSERT_EQ(::truncate(fits.c_str(), 4096), 0);
    const ImageRef image = codec::decodeImageFile(fits);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 64);
}

}  // namespace velra

namespace velra {
namespace {

// The full decode averaged over n x n squares (smaller at the right and bottom edges), premultiplied
// as the images hold their pixels.
ImageRef averagedSquares(const Image& full, int n) {
    const int w = (full.pixelWidth() + n - 1) / n, h = (full.pixelHeight() + n - 1) / n;
    std::vector<std::uint32_t> out(std::size_t(w) * h);
    for (int oy = 0; oy < h; ++oy)
        for (int ox = 0; ox < w; ++ox) {
            std::uint32_t sum[4] = {0, 0, 0, 0}, count = 0;
            for (int y = oy * n; y < std::min(full.pixelHeight(), (oy + 1) * n); ++y)
                for (int x = ox * n; x < std::min(full.pixelWidth(), (ox + 1) * n); ++x, ++count)
                    for (int c = 0; c < 4; ++c) sum[c] += (full.pixelAt(x, y) >> (24 - 8 * c)) & 0xFF;
            std::uint32_t px = 0;
            for (int c = 0; c < 4; ++c) px |= ((sum[c] + count / 2) / count) << (24 - 8 * c);
            out[std::size_t(oy) * w + ox] = px;
        }
    return Image::fromPixels(w, h, std::move(out));
}

TEST(DecodeForLongSide, APngIsAveragedDownWhileReadAsTheFullDecodeAveragedWouldBe) {
    // Noise, half of it partly transparent, in a size no reduction divides.
    const int w = 1003, h = 601;
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    std::uint32_t seed = 7;
    for (auto& p : px) {
        seed = seed * 1664525u + 1013904223u;
        const std::uint32_t a = (seed >> 31) ? 255 : (seed >> 8) & 0xFF;
        const auto c = [&](int shift) { return ((seed >> shift) & 0xFF) * a / 255; };
        p = a << 24 | c(0) << 16 | c(8) << 8 | c(16);
    }
    const auto png = codec::encodePNG(*Image::fromPixels(w, h, std::move(px)), 1);
    ASSERT_TRUE(png);
    const ImageRef full = codec::decode(png->data(), png->size());
    ASSERT_TRUE(full);

    struct Case {
        int longSide, reduction;
    } cases[] = {{100, 10}, {256, 3}, {501, 2}, {502, 1}, {1003, 1}, {4000, 1}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.longSide);
        const ImageRef reduced = codec::decodeForLongSide(png->data(), png->size(), c.longSide);
        ASSERT_TRUE(reduced);
        const ImageRef expected = c.reduction == 1 ? full : averagedSquares(*full, c.reduction);
        ASSERT_EQ(reduced->pixelWidth(), expected->pixelWidth());
        ASSERT_EQ(reduced->pixelHeight(), expected->pixelHeight());
        EXPECT_GE(std::max(reduced->pixelWidth(), reduced->pixelHeight()), std::min(c.longSide, w));
        int differing = 0;
        for (int y = 0; y < expected->pixelHeight(); ++y)
            for (int x = 0; x < expected->pixelWidth(); ++x) differing += reduced->pixelAt(x, y) != expected->pixelAt(x, y);
        EXPECT_EQ(differing, 0);
    }

    // A file cut short is refused as the full decode refuses it.
    std::string error;
    EXPECT_FALSE(codec::decodeForLongSide(png->data(), png->size() / 2, 100, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velra
