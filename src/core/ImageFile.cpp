// Image files as the user chooses them: the content decides, the name plays no part.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Files.h"
#include "core/Image.h"

namespace velra::codec {

namespace {

void setError(std::string* error, const std::string& message) {
    if (error) *error = message;
}

// The gdk-pixbuf loader for these bytes, by their signature, among the formats it may read for us
// (HEIF with Debian's heif-gdk-pixbuf loader). Its other loaders (vector images, icons, pixmaps)
// stay unused: a vector image can reach for other files, and none of them is a picture to present.
const char* pixbufFormatOf(const std::uint8_t* data, std::size_t size) {
    if (size >= 4 && std::memcmp(data, "GIF8", 4) == 0) return "gif";
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return "bmp";
    if (size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0)) return "tiff";
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) return "webp";
    if (size >= 12 && std::memcmp(data + 4, "ftyp", 4) == 0) {
        static constexpr const char* kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                                  "hevm", "hevs", "mif1", "msf1", "avif"};
        for (const char* brand : kBrands)
            if (std::memcmp(data + 8, brand, 4) == 0) return "heif";
    }
    return nullptr;
}

// Whether every frame of a GIF fits its logical screen's size. GIF's loader allocates each frame
// at its own size, which nothing else bounds: a few bytes could otherwise ask for gigabytes.
bool gifFramesFitScreen(const std::uint8_t* gif, std::size_t size) {
    if (size < 13) return true;
    const unsigned screenWidth = gif[6] | gif[7] << 8, screenHeight = gif[8] | gif[9] << 8;
    return everyGifFrame(gif, size,
                         [&](const GifFrame& frame) { return frame.width <= screenWidth && frame.height <= screenHeight; });
}

// Whether a BMP's header is one of the known kinds, its pixels start inside the file and its size
// is within the limits. The loader sizes its buffers by the header's own length and pixel offset
// before any check of ours could run: a few bytes could otherwise ask for gigabytes.
bool bmpHeaderAcceptable(const std::uint8_t* head, std::size_t size, std::uintmax_t fileSize) {
    if (size < 26) return false;
    auto le32 = [head](std::size_t at) {
        return static_cast<std::uint32_t>(head[at] | head[at + 1] << 8 | head[at + 2] << 16) |
               static_cast<std::uint32_t>(head[at + 3]) << 24;
    };
    if (le32(10) >= fileSize) return false;
    const std::uint32_t headerSize = le32(14);
    if (headerSize == 12) return isDecodableSize(head[18] | head[19] << 8, head[20] | head[21] << 8);
    static constexpr std::uint32_t kKnownSizes[] = {16, 40, 52, 56, 64, 108, 124};
    if (std::find(std::begin(kKnownSizes), std::end(kKnownSizes), headerSize) == std::end(kKnownSizes)) return false;
    const auto height = static_cast<std::int32_t>(le32(22));  // negative: rows top-down
    return isDecodableSize(le32(18), height == INT32_MIN ? 0 : static_cast<std::uint64_t>(std::abs(height)));
}

ImageRef imageFromPixbuf(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        (channels != 3 && channels != 4) || !isDecodableSize(width, height))
        return nullptr;
    const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf) && channels == 4;
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const guint8* row = data + static_cast<std::size_t>(y) * rowstride;
        std::uint32_t* out = pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x, row += channels) {
            const std::uint32_t a = hasAlpha ? row[3] : 255;
            // Premultiplied, rounded as cairo does.
            auto premultiply = [a](std::uint32_t c) { return a == 255 ? c : (c * a + 127) / 255; };
            out[x] = a << 24 | premultiply(row[0]) << 16 | premultiply(row[1]) << 8 | premultiply(row[2]);
        }
    }
    return Image::fromPixels(width, height, std::move(pixels));
}

// What the loader's header says, and whether we let it go on.
struct PixbufSizing {
    bool sizeOnly = false;  // stop as soon as the size is known
    int width = 0, height = 0;
    bool refused = false;
};

void pixbufSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* sizing = static_cast<PixbufSizing*>(data);
    sizing->width = width;
    sizing->height = height;
    if (width <= 0 || height <= 0 || !isDecodableSize(width, height)) sizing->refused = true;
    // A size of nothing tells the loader to stop before it allocates anything.
    if (sizing->refused || sizing->sizeOnly) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// Feeds `data` to gdk-pixbuf's loader for `format`; the loader when it took everything, else null
// with `error` set. The caller unrefs it.
GdkPixbufLoader* runPixbufLoader(const std::uint8_t* data, std::size_t size, const char* format, PixbufSizing& sizing,
                                 std::string* error) {
    if (!data || size == 0 || !format) {
        setError(error, "Not an image");
        return nullptr;
    }
    GError* failure = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(format, &failure);
    if (!loader) {
        setError(error, std::string("No reader for ") + format + " images is installed");
        g_clear_error(&failure);
        return nullptr;
    }
    g_signal_connect(loader, "size-prepared", G_CALLBACK(pixbufSizePrepared), &sizing);
    // In pieces, so that a size known from the header stops the reading there.
    constexpr std::size_t kPiece = 1 << 16;
    bool ok = true;
    for (std::size_t at = 0; at < size && ok && !sizing.refused && !(sizing.sizeOnly && sizing.width > 0); at += kPiece) {
        ok = gdk_pixbuf_loader_write(loader, data + at, std::min(kPiece, size - at), &failure);
        if (!ok) setError(error, failure && failure->message ? failure->message : "The image could not be read");
        g_clear_error(&failure);
    }
    // Closed in any case: a loader left open warns when it is finalised.
    const bool closed = gdk_pixbuf_loader_close(loader, &failure);
    if (ok && !closed) setError(error, failure && failure->message ? failure->message : "The image could not be read");
    g_clear_error(&failure);
    if (sizing.refused) setError(error, "The image is too large or has no size");
    if (!ok || !closed || sizing.refused) {
        g_object_unref(loader);
        return nullptr;
    }
    return loader;
}

// What decodeImageData does with bytes it does not decode itself, before they reach the loader.
const char* acceptedPixbufFormat(const std::uint8_t* data, std::size_t size, std::string* error) {
    const char* format = pixbufFormatOf(data, size);
    if (!format) {
        setError(error, "Not an image");
        return nullptr;
    }
    if (std::strcmp(format, "bmp") == 0 && !bmpHeaderAcceptable(data, size, size)) {
        setError(error, "The image is too large or has no size");
        return nullptr;
    }
    // Reading the size already runs the loader over the frames.
    if (std::strcmp(format, "gif") == 0 && !gifFramesFitScreen(data, size)) {
        setError(error, "The image has a frame larger than the image");
        return nullptr;
    }
    return format;
}

bool isPngOrJpeg(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const bool isPng = size >= 8 && std::memcmp(data, kPngSignature.data(), 8) == 0;
    const bool isJpeg = size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
    return isPng || isJpeg;
}

}  // namespace

bool everyGifFrame(const std::uint8_t* gif, std::size_t size, const std::function<bool(const GifFrame&)>& visit) {
    if (!gif || size < 13) return true;
    auto le16 = [gif](std::size_t at) { return static_cast<std::uint32_t>(gif[at] | gif[at + 1] << 8); };
    auto colorTable = [](std::uint8_t flags) -> std::size_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
    // Skips data sub-blocks up to and past their terminator.
    auto skipSubBlocks = [&](std::size_t from) {
        while (from < size && gif[from] != 0) from += gif[from] + 1u;
        return from + 1;
    };
    std::size_t at = 13 + colorTable(gif[10]);
    while (at < size) {
        const std::uint8_t introducer = gif[at];
        if (introducer == 0x21) {  // extension: label, then sub-blocks
            at = skipSubBlocks(at + 2);
        } else if (introducer == 0x2C) {  // image descriptor
            if (at + 10 > size) return true;
            if (!visit(GifFrame{le16(at + 1), le16(at + 3), le16(at + 5), le16(at + 7)})) return false;
            at = skipSubBlocks(at + 10 + colorTable(gif[at + 9]) + 1);  // past the LZW code size
        } else if (introducer == 0x3B) {
            return true;  // the trailer
        } else {
            ++at;  // stray bytes: the loader skips them too, looking for the next block
        }
    }
    return true;
}

ImageRef decodeWithPixbuf(const std::uint8_t* data, std::size_t size, const char* format, std::string* error) {
    PixbufSizing sizing;
    GdkPixbufLoader* loader = runPixbufLoader(data, size, format, sizing, error);
    if (!loader) return nullptr;
    ImageRef image;
    // The first frame of an animation; owned by the loader.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
        image = imageFromPixbuf(pixbuf);
        if (!image) {
            setError(error, "The image has an unsupported pixel format");
        } else if (const gchar* orientation = gdk_pixbuf_get_option(pixbuf, "orientation")) {
            image = applyOrientation(std::move(image), std::atoi(orientation));
        }
    } else {
        setError(error, "The image could not be read");
    }
    g_object_unref(loader);
    return image;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> imageDataPixelSize(const std::uint8_t* data, std::size_t size) {
    if (!data) return std::nullopt;
    if (auto header = probe(data, size)) return std::pair{header->pixelWidth, header->pixelHeight};
    // A PNG or JPEG our probe finds damaged may still decode (libjpeg skips stray bytes between
    // markers): gdk-pixbuf's own readers of them tell its size.
    const char* format = isPngOrJpeg(data, size) ? (data[0] == 0x89 ? "png" : "jpeg") : acceptedPixbufFormat(data, size, nullptr);
    if (!format) return std::nullopt;
    PixbufSizing sizing;
    sizing.sizeOnly = true;
    // The loader, stopped at the size, may report the stop as a failure: only the size counts.
    if (GdkPixbufLoader* loader = runPixbufLoader(data, size, format, sizing, nullptr)) g_object_unref(loader);
    if (sizing.refused || sizing.width <= 0 || sizing.height <= 0) return std::nullopt;
    return std::pair{std::uint32_t(sizing.width), std::uint32_t(sizing.height)};
}

ImageRef decodeImageData(const std::uint8_t* data, std::size_t size, std::string* error) {
    if (!data) {
        setError(error, "Not an image");
        return nullptr;
    }
    if (isPngOrJpeg(data, size)) return decode(data, size, error);
    const char* format = acceptedPixbufFormat(data, size, error);
    return format ? decodeWithPixbuf(data, size, format, error) : nullptr;
}

ImageRef decodeImageFile(const std::filesystem::path& path, std::string* error) {
    std::string cause;
    const auto bytes = files::readRegularFile(path, kMaxImageFileBytes, &cause);
    if (!bytes) {
        setError(error, "The file could not be read: " + cause);
        return nullptr;
    }
    return decodeImageData(bytes->data(), bytes->size(), error);
}

}  // namespace velra::codec
