#include "web/FetchedImage.h"

#include <algorithm>

namespace velra {

// The header gives only the screen, yet a frame may be larger (up to 65535 a side), and gdk-pixbuf
// decodes each frame into a buffer of the frame's own size before it clips it to the screen: a
// 1 × 1 screen must not hide a 4-gigapixel frame.
bool gifFramesFit(const std::uint8_t* data, std::size_t size, std::uint64_t width, std::uint64_t height,
                  std::uint64_t maxPixels) {
    auto u16 = [data](std::size_t i) { return static_cast<std::uint64_t>(data[i] | data[i + 1] << 8); };
    auto colourTableBytes = [](std::uint8_t flags) -> std::size_t {
        return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0;
    };
    // Skips data sub-blocks from `i`; the index after the terminator, or size + 1 when cut short.
    auto skipSubBlocks = [data, size](std::size_t i) {
        while (i < size && data[i] != 0) i += data[i] + 1u;
        return i < size ? i + 1 : size + 1;
    };
    if (!data || size < 13) return width * height <= maxPixels;
    std::size_t i = 13 + colourTableBytes(data[10]);
    while (i < size) {
        const std::uint8_t introducer = data[i];
        if (introducer == 0x3B) break;  // trailer
        if (introducer == 0x21) {       // extension: label, then sub-blocks
            i = skipSubBlocks(i + 2);
        } else if (introducer == 0x2C) {  // image descriptor
            if (i + 10 > size) break;
            width = std::max(width, u16(i + 1) + u16(i + 5));
            height = std::max(height, u16(i + 3) + u16(i + 7));
            if (width * height > maxPixels) return false;
            i += 10 + colourTableBytes(data[i + 9]);
            i = skipSubBlocks(i + 1);  // past the LZW code size
        } else {
            ++i;  // stray bytes: the loader skips them too, looking for the next block
        }
    }
    return width * height <= maxPixels;
}

ImageRef decodeFetchedImage(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0 || size > kMaxFetchedImageBytes) return nullptr;
    const auto probe = codec::probe(data, size);
    if (!probe) return nullptr;
    if (std::uint64_t{probe->pixelWidth} * probe->pixelHeight > kMaxFetchedImagePixels) return nullptr;
    switch (probe->format) {
        case codec::ImageFormat::png:
        case codec::ImageFormat::jpeg:
            return codec::decode(data, size);
        case codec::ImageFormat::gif:
            if (!gifFramesFit(data, size, probe->pixelWidth, probe->pixelHeight)) return nullptr;
            return codec::decodeWithPixbuf(data, size, "gif");
        case codec::ImageFormat::webp:
            return codec::decodeWithPixbuf(data, size, "webp");
    }
    return nullptr;
}

}  // namespace velra
