/*
 * Converts an image to a texture for the default display's clipboard, returning false with the
 * clipboard untouched if image, display or texture is missing.
 */
#include "export/ImageClipboard.h"

#include <gdkmm/clipboard.h>
#include <gdkmm/display.h>

#include "ui/VelraCanvasLayerImageView.h"

namespace velra {

bool copyImageToClipboard(const ImageRef& image) {
    if (!image) return false;
    auto display = Gdk::Display::get_default();
    if (!display) return false;
    auto texture = textureOf(image);
    if (!texture) return false;
    display->get_clipboard()->set_texture(texture);
    return true;
}

}  // namespace velra
