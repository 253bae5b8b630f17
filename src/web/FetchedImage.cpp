#include "web/FetchedImage.h"

#include <algorithm>

namespace velra {

// The header gives only the screen, yet a frame may be larger (up to 65535 a side), and gdk-pixbuf
// decodes each frame into a buffer of the frame's own size before it clips it to the screen: a
// 1 × 1 screen must not hide a 4-gigapixel frame.
bool gifFramesFit(const std::uint8_t* data, std::size_t size, std::uint64_t width, std::uint64_t height,
                  std::uint64_t maxPixels) {
    const bool framesFit = codec::everyGifFrame(data, size, [&](const codec::GifFrame& frame) {
        width = std::max<std::uint64_t>(width, std::uint64_t{frame.left} + frame.width);
        height = std::max<std::uint64_t>(height, std::uint64_t{frame.top} + frame.height);
        return width * height <= maxPixels;
    });
    return framesFit && width * height <= maxPixels;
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
