#pragma once
// Puts an image on the display's clipboard as its one content.

#include "core/Image.h"

namespace velra {

// False only when there is no image or no display: GDK reports no refusal of a texture.
bool copyImageToClipboard(const ImageRef& image);

}  // namespace velra
