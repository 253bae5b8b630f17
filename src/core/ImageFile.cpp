// Image files as the user chooses them: the content decides, the name plays no part.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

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
