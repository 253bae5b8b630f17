// Images from outside: each accepted format decodes; files over the byte cap or whose headers
// claim more than the pixel cap are refused before any pixel memory is taken.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ImageFixtures.h"
#include "support/Memory.h"
#include "web/FetchedImage.h"

namespace velra {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kOpaqueRed = 0xFFFF0000;

Bytes pngOf(int w, int h, std::uint32_t argb = kOpaqueRed) { return *codec::encodePNG(*Image::filled(w, h, argb)); }

// A GIF of one 1 × 1 white frame at (x, y) on a logical screen of w × h; the frame's descriptor
// may claim another size (fw × fh).
Bytes gifOf(int w, int h, int fw = 1, int fh = 1) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    auto le = [&gif](int v) {
        gif.insert(gif.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    };
    le(w);
    le(h);
    gif.insert(gif.end(), {0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x2C, 0, 0, 0, 0});
    le(fw);
    le(fh);
    gif.insert(gif.end(), {0, 2, 2, 0x44, 1, 0, 0x3B});
    return gif;
}

// A lossless WebP written by gdk-pixbuf's own WebP loader.
Bytes webpOf(int w, int h) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    gdk_pixbuf_fill(pixbuf, 0x0000FF80);  // blue at half alpha
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "webp", &error, "lossless", "true", nullptr);
    g_object_unref(pixbuf);
    EXPECT_TRUE(saved) << "no WebP loader for gdk-pixbuf (Debian package webp-pixbuf-loader): "
                       << (error ? error->message : "");
    g_clear_error(&error);
    Bytes out(buffer, buffer + size);
    g_free(buffer);
    return out;
}

ImageRef decode(const Bytes& data) { return decodeFetchedImage(data.data(), data.size()); }

TEST(FetchedImage, DecodesPngJpegGifAndWebp) {
    struct Case {
        const char* name;
        Bytes data;
        int width, height;
        std::uint32_t pixel;  // premultiplied ARGB at (0, 0)
        int tolerance;
    } cases[] = {
        {"PNG", pngOf(30, 20), 30, 20, kOpaqueRed, 0},
        {"JPEG", *codec::encodeJPEG(*Image::filled(24, 16, kOpaqueRed)), 24, 16, kOpaqueRed, 3},
        {"GIF", gifOf(1, 1), 1, 1, 0xFFFFFFFF, 0},
        {"WebP with alpha", webpOf(5, 3), 5, 3, 0x80000080, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = decode(c.data);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
        const std::uint32_t p = image->pixelAt(0, 0);
        for (int shift : {24, 16, 8, 0})
            EXPECT_NEAR(static_cast<int>((p >> shift) & 0xFF), static_cast<int>((c.pixel >> shift) & 0xFF), c.tolerance)
                << std::hex << p;
    }
}

TEST(FetchedImage, RefusesWhatIsTooLargeBeforeTakingPixelMemory) {
    Bytes atByteCap = pngOf(64, 64);
    atByteCap.resize(kMaxFetchedImageBytes, 0);  // trailing bytes after IEND are ignored
    Bytes overByteCap = atByteCap;
    overByteCap.push_back(0);
    const Bytes smallPng = pngOf(2, 2);
    const Bytes smallJpeg = *codec::encodeJPEG(*Image::filled(8, 8, kOpaqueRed));
    Bytes webpCanvas = {'R', 'I', 'F', 'F', 0xFF, 0, 0, 0, 'W',  'E', 'B', 'P',
                        'V', 'P', '8', 'X', 10,   0, 0, 0, 0x10, 0,   0,   0};
    for (int side : {9999, 9999})
        webpCanvas.insert(webpCanvas.end(), {static_cast<std::uint8_t>(side), static_cast<std::uint8_t>(side >> 8), 0});
    webpCanvas.resize(200, 0);
    // As found by fuzzing: the loader skips stray bytes to the next block, so the check must too.
    Bytes strayBeforeFrame = gifOf(100, 100, 7000, 7000);
    strayBeforeFrame.insert(strayBeforeFrame.begin() + 19, {'x', '9', 0});

    ASSERT_TRUE(decode(atByteCap)) << "exactly the byte cap is accepted";
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"one byte over the byte cap", overByteCap},
        {"PNG claiming 100000 × 100000", testing::pngClaiming(smallPng, 100000, 100000)},
        // Within what our own codec takes (2^27 pixels), over what we take from outside.
        {"PNG claiming 8000 × 8000", testing::pngClaiming(smallPng, 8000, 8000)},
        {"JPEG claiming 8000 × 8000", testing::jpegClaiming(smallJpeg, 8000, 8000)},
        {"WebP canvas of 10000 × 10000", webpCanvas},
        {"GIF on a 1 × 1 screen with a 60000 × 60000 frame", gifOf(1, 1, 60000, 60000)},
        {"GIF whose frame is far larger than its 100 × 100 screen", gifOf(100, 100, 7000, 7000)},
        {"GIF whose far larger frame follows stray bytes", strayBeforeFrame},
        {"no image", Bytes{'<', 'h', 't', 'm', 'l', '>', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"PNG cut short", Bytes(smallPng.begin(), smallPng.begin() + 40)},
    };
    const long peakBefore = testing::peakResidentKiB();
    for (const auto& c : cases) {
        EXPECT_FALSE(decode(c.data)) << c.name;
    }
    EXPECT_LT(testing::peakResidentKiB() - peakBefore, 32 * 1024) << "pixel memory was taken for a refused image";
}

}  // namespace
}  // namespace velra
