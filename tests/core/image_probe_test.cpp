// The header probe: format and pixel size without decoding, for every format we take from
// outside, and nothing at all for anything cut short, malformed or of another format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Image.h"
#include "support/ImageFixtures.h"

namespace velra {

using codec::ImageFormat;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes pngOf(int w, int h) { return *codec::encodePNG(*Image::filled(w, h, 0xFF336699)); }

// A JPEG whose frame header comes after an APP1 segment of `appBytes` and a few fill bytes, as
// cameras write them.
Bytes jpegAfterAppSegment(int w, int h, std::size_t appBytes) {
    // Only the start of the encoded file is altered; the frame header itself stays as the encoder
    // wrote it and merely moves further back.
    Bytes jpeg = *codec::encodeJPEG(*Image::filled(w, h, 0xFF336699));
    // The big-endian segment length counts its own two bytes: 60000 gives 60002, stored as EA 62.
    // The field has 16 bits, so appBytes must not exceed 65533.
    Bytes app = {0xFF, 0xE1, static_cast<std::uint8_t>((appBytes + 2) >> 8), static_cast<std::uint8_t>(appBytes + 2)};
    app.resize(app.size() + appBytes, 'x');
    app.insert(app.end(), {0xFF, 0xFF});  // fill bytes before the next marker
    // The segment goes in behind the two-byte start-of-image marker, which must stay first for the
    // data to count as a JPEG.
    jpeg.insert(jpeg.begin() + 2, app.begin(), app.end());
    return jpeg;
}

// The classic 1 × 1 GIF, its logical screen set to w × h.
Bytes gifOf(int w, int h) {
    Bytes gif = bytes("GIF89a");
    // Sizes are little-endian, so 300 is stored as 2C 01. The image descriptor further down still
    // says 1 × 1, so a probe that took its size from the frame instead of the logical screen would
    // be caught.
    gif.insert(gif.end(), {static_cast<std::uint8_t>(w),
                           static_cast<std::uint8_t>(w >> 8),
                           static_cast<std::uint8_t>(h),
                           static_cast<std::uint8_t>(h >> 8),
                           0x80,
                           0,
                           0,
                           0xFF,
                           0xFF,
                           0xFF,
                           0,
                           0,
                           0,
                           0x2C,
                           0,
                           0,
                           0,
                           0,
                           1,
                           0,
                           1,
                           0,
                           0,
                           2,
                           2,
                           0x44,
                           1,
                           0,
                           0x3B});
    return gif;
}

// A WebP container whose first chunk is `fourcc` with `payload` (the rest of the file left out:
// the probe reads only this far).
Bytes webpOf(const char* fourcc, Bytes payload) {
    Bytes webp = bytes("RIFF");
    // The declared RIFF size is 255 whatever the payload, so the valid cases also require the
    // probe to accept a size that differs from the buffer's.
    webp.insert(webp.end(), {0xFF, 0, 0, 0});
    // Exactly four characters are copied from each string, so a three-letter code needs its
    // trailing space, as in "VP8 ".
    for (const char* s : {"WEBP", fourcc}) webp.insert(webp.end(), s, s + 4);
    // Just the low byte of the chunk size is filled in, which limits payloads to 255 bytes. The
    // ten-byte payloads used here start at offset 20 and end at 30.
    webp.insert(webp.end(), {static_cast<std::uint8_t>(payload.size()), 0, 0, 0});
    webp.insert(webp.end(), payload.begin(), payload.end());
    return webp;
}

// The extended header stores each side minus one in 24 bits, little-endian: 4000 becomes 3999,
// written 9F 0F 00. A side of 0 would wrap round to the largest canvas, so callers pass at least
// 1.
Bytes vp8xCanvas(std::uint32_t w, std::uint32_t h) {
    --w, --h;
    return webpOf("VP8X", {0x10, 0, 0, 0, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                           static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(h),
                           static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h >> 16)});
}

// Setting 0x40 in the width's high byte puts a scale bit above the 14-bit size: 640 is written 80
// 42, and a probe that failed to mask it would report 17024. The height carries no scale bits.
Bytes vp8Lossy(std::uint16_t w, std::uint16_t h) {
    // Frame tag, start code, then 14-bit sizes (the top two bits scale, ignored).
    return webpOf("VP8 ", {0x30, 0x01, 0x00, 0x9D, 0x01, 0x2A, static_cast<std::uint8_t>(w),
                           static_cast<std::uint8_t>((w >> 8) | 0x40), static_cast<std::uint8_t>(h),
                           static_cast<std::uint8_t>(h >> 8)});
}

Bytes vp8Lossless(std::uint32_t w, std::uint32_t h) {
    // Both sides are stored minus one in 14 bits, the height above the width. For 16383 × 2 that
    // is 0x3FFE | 1 << 14 = 0x7FFE, so the height's lowest bit shares a byte with the width's top
    // bits.
    const std::uint32_t bits = (w - 1) | (h - 1) << 14;
    return webpOf("VP8L",
                  {0x2F, static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                   static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24), 0, 0, 0, 0, 0});
}

struct Case {
    const char* name;
    Bytes data;
    ImageFormat format;
    std::uint32_t width, height;
    // This is an exact boundary: the probe must succeed with this many bytes and fail with one
    // fewer.
    std::size_t headerBytes;  // what the probe needs to read
};

std::vector<Case> validCases() {
    const Bytes jpeg = jpegAfterAppSegment(45, 17, 60000);
    std::size_t sof = 0;
    // Finds the baseline frame marker. The search cannot stop inside the APP1 payload, which is
    // all 'x'. The probe needs nine bytes from there: marker 2, length 2, precision 1, height 2
    // and width 2.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    // The PNG figure of 24 is the signature 8, chunk length 4, type 4, width 4 and height 4, so
    // the IHDR checksum is not waited for. GIF needs its 6-byte signature and the 7-byte screen
    // descriptor.
    return {
        {"PNG", pngOf(37, 21), ImageFormat::png, 37, 21, 24},
        {"JPEG after a 60 KB APP1 segment", jpeg, ImageFormat::jpeg, 45, 17, sof + 9},
        {"GIF", gifOf(300, 200), ImageFormat::gif, 300, 200, 13},
        {"WebP extended", vp8xCanvas(4000, 3000), ImageFormat::webp, 4000, 3000, 30},
        {"WebP lossy", vp8Lossy(640, 480), ImageFormat::webp, 640, 480, 30},
        {"WebP lossless", vp8Lossless(16383, 2), ImageFormat::webp, 16383, 2, 30},
    };
}

}  // namespace

TEST(ImageProbeTest, ReadsFormatAndSizeFromTheHeaderAlone) {
    for (const auto& c : validCases()) {
        SCOPED_TRACE(c.name);
        // The header alone is enough: nothing past it is read.
        ASSERT_LE(c.headerBytes, c.data.size());
        auto probe = codec::probe(c.data.data(), c.headerBytes);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->format, c.format);
        EXPECT_EQ(probe->pixelWidth, c.width);
        EXPECT_EQ(probe->pixelHeight, c.height);
        // More data must not change the answer.
        auto whole = codec::probe(c.data.data(), c.data.size());
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->pixelWidth, c.width);
    }
}

TEST(ImageProbeTest, AHeaderCutShortGivesNothing) {
    for (const auto& c : validCases()) {
        SCOPED_TRACE(c.name);
        // The JPEG case tries more than 60000 prefixes and copies each, so the running time grows
        // with the square of the APP1 size.
        for (std::size_t n = 0; n < c.headerBytes; ++n) {
            // A copy of exactly n bytes, so reading past them is a fault the sanitizers see.
            Bytes prefix(c.data.begin(), c.data.begin() + n);
            EXPECT_FALSE(codec::probe(prefix.data(), prefix.size())) << n << " bytes";
        }
    }
}

TEST(ImageProbeTest, OtherFormatsAndMalformedHeadersGiveNothing) {
    Bytes pngZeroWidth = velra::testing::pngClaiming(pngOf(4, 4), 0, 4);
    Bytes pngWithoutIhdr = pngOf(4, 4);
    // Offset 12 is the first chunk's type, after the 8-byte signature and the 4-byte length.
    std::memcpy(&pngWithoutIhdr[12], "tEXt", 4);
    Bytes jpegScanFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 1, 2, 3, 4, 5, 6};
    Bytes jpegSegmentPastEnd = {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 'J', 'F', 'I', 'F'};
    // A length of 1 cannot even cover its own two bytes. A valid 1 × 1 frame header follows
    // directly, so a probe that rounded the length up to 2 would wrongly find a size.
    Bytes jpegShortLength = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1, 3};
    Bytes jpegNoMarker = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0, 0, 0x12, 0x34, 0x56};
    // After the start marker there is nothing but FF, so skipping fill bytes has to stop at the
    // end of the data.
    Bytes endlessFill(5000, 0xFF);
    endlessFill[1] = 0xD8;
    Bytes webpUnknownChunk = webpOf("ALPH", Bytes(10, 0));
    Bytes webpBadStartCode = vp8Lossy(10, 10);
    // The payload starts at 20 and the frame tag takes three bytes, so 23 is the first byte of the
    // start code.
    webpBadStartCode[23] = 0;
    Bytes gifZero = gifOf(0, 10);
    struct Bad {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"text", bytes("<!doctype html><html><body>not an image</body></html>")},
        {"BMP", bytes("BM\x36\x00\x0c\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00")},
        {"TIFF", bytes("II*\x00\x08\x00\x00\x00\x00\x00\x00\x00")},
        {"SVG", bytes("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>")},
        {"PNG of width 0", pngZeroWidth},
        {"PNG whose first chunk is not IHDR", pngWithoutIhdr},
        {"JPEG scan before any frame", jpegScanFirst},
        {"JPEG segment running past the end", jpegSegmentPastEnd},
        {"JPEG segment length under 2", jpegShortLength},
        {"JPEG without a marker where one is due", jpegNoMarker},
        {"JPEG of fill bytes only", endlessFill},
        {"WebP of an unknown first chunk", webpUnknownChunk},
        {"WebP lossy without its start code", webpBadStartCode},
        {"GIF of width 0", gifZero},
    };
    for (const auto& c : cases) EXPECT_FALSE(codec::probe(c.data.data(), c.data.size())) << c.name;
    // A null pointer must be turned down even when the length claims there is data.
    EXPECT_FALSE(codec::probe(nullptr, 100));
}

}  // namespace velra
