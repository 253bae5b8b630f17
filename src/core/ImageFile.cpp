// Image files as the user chooses them: the content decides, the name plays no part.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Image.h"

namespace velra::codec {

namespace {

void setError(std::string* error, const std::string& message) {
    if (error) *error = message;
}

// The formats gdk-pixbuf may read for us (HEIF with Debian's heif-gdk-pixbuf loader). Its other loaders (vector images, icons, pixmaps) stay
// unused: a vector image can reach for other files, and none of them is a picture to present.
bool isPixbufFormatAccepted(GdkPixbufFormat* format) {
    if (!format) return false;
    std::unique_ptr<gchar, decltype(&g_free)> name(gdk_pixbuf_format_get_name(format), g_free);
    if (!name) return false;
    const std::string n = name.get();
    return n == "gif" || n == "bmp" || n == "tiff" || n == "webp" || n == "heif";
}

// Whether every frame of a GIF fits its logical screen's size. GIF's loader allocates each frame
// at its own size, which nothing else bounds: a few bytes could otherwise ask for gigabytes.
// A file cut short passes; the loader reports what it cannot read.
bool gifFramesFitScreen(const std::vector<std::uint8_t>& gif) {
    const std::size_t size = gif.size();
    if (size < 13) return true;
    auto le16 = [&gif](std::size_t at) { return static_cast<unsigned>(gif[at] | gif[at + 1] << 8); };
    const unsigned screenWidth = le16(6), screenHeight = le16(8);
    auto colorTable = [](std::uint8_t flags) -> std::size_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
    std::size_t at = 13 + colorTable(gif[10]);
    // Skips data sub-blocks up to and past their terminator.
    auto skipSubBlocks = [&](std::size_t from) {
        while (from < size && gif[from] != 0) from += gif[from] + 1u;
        return from + 1;
    };
    while (at < size) {
        const std::uint8_t introducer = gif[at];
        if (introducer == 0x21) {  // extension: label, then sub-blocks
            at = skipSubBlocks(at + 2);
        } else if (introducer == 0x2C) {  // image descriptor
            if (at + 10 > size) return true;
            if (le16(at + 5) > screenWidth || le16(at + 7) > screenHeight) return false;
            at = skipSubBlocks(at + 10 + colorTable(gif[at + 9]) + 1);  // past the LZW code size
        } else if (introducer == 0x3B) {
            return true;  // the trailer
        } else {
            ++at;  // stray bytes: the loader skips them too, looking for the next block
        }
    }
    return true;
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

std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(f);
    }
    return bytes;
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

ImageRef decodeWithPixbuf(const std::filesystem::path& path, std::string* error) {
    std::uint8_t head[26];
    std::size_t got = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
    if (got >= 2 && head[0] == 'B' && head[1] == 'M' && (ec || !bmpHeaderAcceptable(head, got, fileSize))) {
        setError(error, "The image is too large or has no size");
        return nullptr;
    }
    // Reading the size already runs the loader over the frames.
    if (got >= 4 && std::memcmp(head, "GIF8", 4) == 0 && !gifFramesFitScreen(readWholeFile(path))) {
        setError(error, "The image has a frame larger than the image");
        return nullptr;
    }
    int width = 0, height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
    if (!isPixbufFormatAccepted(format)) {
        setError(error, "Not an image");
        return nullptr;
    }
    // The header's size decides before any pixel is read, as for PNG and JPEG.
    if (width <= 0 || height <= 0 || !isDecodableSize(width, height)) {
        setError(error, "The image is too large or has no size");
        return nullptr;
    }
    GError* failure = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &failure);
    if (!pixbuf) {
        setError(error, failure && failure->message ? failure->message : "The image could not be read");
        if (failure) g_error_free(failure);
        return nullptr;
    }
    // An animation's first frame; an orientation tag is honoured as other viewers do.
    GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pixbuf);
    g_object_unref(pixbuf);
    if (!oriented) {
        setError(error, "The image could not be read");
        return nullptr;
    }
    ImageRef image = imageFromPixbuf(oriented);
    g_object_unref(oriented);
    if (!image) setError(error, "The image has an unsupported pixel format");
    return image;
}

}  // namespace

ImageRef decodeImageFile(const std::filesystem::path& path, std::string* error) {
    std::array<std::uint8_t, 8> head{};
    std::size_t got = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(head.data(), 1, head.size(), f);
        std::fclose(f);
    } else {
        setError(error, "The file could not be opened");
        return nullptr;
    }
    static constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const bool isPng = got == 8 && head == kPngSignature;
    const bool isJpeg = got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
    if (isPng || isJpeg) return decodeFile(path, error);
    return decodeWithPixbuf(path, error);
}

}  // namespace velra::codec
