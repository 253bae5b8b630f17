/*
 * Wraps a rectangle of an image's pixels as a GDK texture whose bytes own a heap-held image
 * reference, deleted when they are freed.
 */
#include "platform/ImageTexture.h"

#include <gdk/gdk.h>

namespace velra {

// A texture over the pixels of `image` in (x, y, width, height), read in place.
Glib::RefPtr<Gdk::Texture> textureOver(const ImageRef& image, int x, int y, int width, int height) {
    const std::size_t stride = std::size_t(image->stride());
    auto* keep = new ImageRef(image);
    // The length stops at the last row's final pixel: stride 400, x 10, y 2, 5 by 3 pixels starts
    // at byte 840 and spans 820.
    GBytes* bytes = g_bytes_new_with_free_func(
        image->bytes() + std::size_t(y) * stride + std::size_t(x) * 4, (std::size_t(height) - 1) * stride + std::size_t(width) * 4,
        +[](gpointer data) { delete static_cast<ImageRef*>(data); }, keep);
    GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, bytes, gsize(stride));
    // The texture holds its own reference to the bytes.
    g_bytes_unref(bytes);
    return Glib::wrap(texture);
}

Glib::RefPtr<Gdk::Texture> textureOf(const ImageRef& image) {
    if (!image) return {};
    return textureOver(image, 0, 0, image->pixelWidth(), image->pixelHeight());
}

}  // namespace velra
