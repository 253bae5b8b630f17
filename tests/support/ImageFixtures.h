#pragma once
// Image files whose headers lie about their size: small files that claim huge images, for tests
// that show such files are refused before any pixel memory is taken.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velra::testing {

inline std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFF;
    while (n--) {
        c ^= *p++;
        for (int k = 0; k < 8; ++k) c = c >> 1 ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

inline void putBigEndian(std::uint8_t* p, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// The same small PNG with its IHDR claiming another size (CRC made to match).
inline std::vector<std::uint8_t> pngClaiming(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height) {
    putBigEndian(&png[16], width, 4);
    putBigEndian(&png[20], height, 4);
    putBigEndian(&png[29], crc32(&png[12], 17), 4);
    return png;
}

// The same small JPEG with its frame header (baseline or progressive) claiming another size.
inline std::vector<std::uint8_t> jpegClaiming(std::vector<std::uint8_t> jpeg, std::uint16_t width,
                                              std::uint16_t height) {
    for (std::size_t i = 2; i + 8 < jpeg.size() && jpeg[i] == 0xFF;) {
        if (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2) {
            putBigEndian(&jpeg[i + 5], height, 2);
            putBigEndian(&jpeg[i + 7], width, 2);
            return jpeg;
        }
        i += 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}


// The same JPEG with an EXIF segment right after its start whose orientation tag (1 to 8) says how
// it is to be shown, in big- or little-endian TIFF order.
inline std::vector<std::uint8_t> jpegWithOrientation(const std::vector<std::uint8_t>& jpeg, int orientation,
                                                     bool bigEndian = true) {
    auto u16 = [bigEndian](std::uint32_t v) {
        return bigEndian ? std::vector<std::uint8_t>{std::uint8_t(v >> 8), std::uint8_t(v)}
                         : std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8)};
    };
    auto u32 = [&](std::uint32_t v) {
        auto high = u16(v >> 16), low = u16(v & 0xFFFF);
        if (!bigEndian) std::swap(high, low);
        high.insert(high.end(), low.begin(), low.end());
        return high;
    };
    std::vector<std::uint8_t> tiff = bigEndian ? std::vector<std::uint8_t>{'M', 'M'} : std::vector<std::uint8_t>{'I', 'I'};
    for (const auto& part : {u16(42), u32(8), u16(1), u16(0x0112), u16(3), u32(1), u16(std::uint32_t(orientation)),
                             u16(0), u32(0)})
        tiff.insert(tiff.end(), part.begin(), part.end());
    std::vector<std::uint8_t> segment{0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    putBigEndian(&segment[2], std::uint32_t(segment.size() - 2), 2);
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

}  // namespace velra::testing
