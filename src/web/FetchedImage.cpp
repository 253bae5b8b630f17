#include "web/FetchedImage.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <vector>

#include "web/GObjectRef.h"

namespace velra {

namespace {

// Premultiplied native-endian ARGB from the pixbuf's straight RGB(A) bytes.
ImageRef imageFromPixbuf(GdkPixbuf* pixbuf) {
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return nullptr;
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (width <= 0 || height <= 0 || channels < (alpha ? 4 : 3)) return nullptr;
    const std::uint8_t* bytes = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = bytes + static_cast<std::size_t>(y) * stride;
        std::uint32_t* d = pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x, s += channels) {
            const std::uint32_t a = alpha ? s[3] : 255;
            auto premultiplied = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            d[x] = a << 24 | premultiplied(s[0]) << 16 | premultiplied(s[1]) << 8 | premultiplied(s[2]);
        }
    }
    return Image::fromPixels(width, height, std::move(pixels));
}

// Whether every frame of a GIF lies, together with the logical screen, inside the pixel limit. The
// header gives only the screen, yet a frame may be larger (up to 65535 a side), and gdk-pixbuf
// decodes each frame into a buffer of the frame's own size before it clips it to the screen: a
// 1 × 1 screen must not hide a 4-gigapixel frame.
bool gifFramesFit(const std::uint8_t* data, std::size_t size, std::uint64_t width, std::uint64_t height) {
    auto u16 = [data](std::size_t i) { return static_cast<std::uint64_t>(data[i] | data[i + 1] << 8); };
    auto colourTableBytes = [](std::uint8_t flags) -> std::size_t {
        return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0;
    };
    // Skips data sub-blocks from `i`; the index after the terminator, or size + 1 when cut short.
    auto skipSubBlocks = [data, size](std::size_t i) {
        while (i < size && data[i] != 0) i += data[i] + 1u;
        return i < size ? i + 1 : size + 1;
    };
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
            if (width * height > kMaxFetchedImagePixels) return false;
            i += 10 + colourTableBytes(data[i + 9]);
            i = skipSubBlocks(i + 1);  // past the LZW code size
        } else {
            break;  // not GIF structure: the decoder decides
        }
    }
    return width * height <= kMaxFetchedImagePixels;
}

ImageRef decodeWithPixbufLoader(const char* type, const std::uint8_t* data, std::size_t size) {
    GError* error = nullptr;
    auto loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type(type, &error));
    if (!loader) {
        // No loader for the format on this system.
        g_clear_error(&error);
        return nullptr;
    }
    const bool written = gdk_pixbuf_loader_write(loader.get(), data, size, &error);
    g_clear_error(&error);
    // Closed in any case: a loader left open warns when it is finalised.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
    g_clear_error(&error);
    if (!written || !closed) return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    return pixbuf ? imageFromPixbuf(pixbuf) : nullptr;
}

}  // namespace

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
            return decodeWithPixbufLoader("gif", data, size);
        case codec::ImageFormat::webp:
            return decodeWithPixbufLoader("webp", data, size);
    }
    return nullptr;
}

}  // namespace velra
