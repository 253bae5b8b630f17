#pragma once
// GDK textures over our images' pixels, read in place: cairo's ARGB32 is GDK's default memory
// format, so nothing is copied, and a texture keeps its image alive as long as it lives.

#include <gdkmm/texture.h>

#include "core/Image.h"

namespace velra {

// The whole image; null for no bitmap.
Glib::RefPtr<Gdk::Texture> textureOf(const ImageRef& image);
// The pixels of `image` in (x, y, width, height).
Glib::RefPtr<Gdk::Texture> textureOver(const ImageRef& image, int x, int y, int width, int height);

}  // namespace velra
