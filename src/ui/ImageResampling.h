#pragma once
// Scaling part of a bitmap into a new one with a high-quality filter, on any thread.

#include "core/Geometry.h"
#include "core/Image.h"

namespace velra {

// Draws the pixels of `image` inside `source` (image pixels; may reach a fraction past the image's
// edges) into a new bitmap of width × height pixels at `scale`. Shrinking averages (a box filter),
// so a large reduction keeps thin lines as tones instead of dropping them. Images past cairo's
// 32767-pixel limit are read in bands. Null when the source or the size is empty or too large.
ImageRef resampleImage(const Image& image, const Rect& source, int width, int height, double scale = 1.0);

// The pixels of `image` inside `source` (whole pixels, inside the image) each repeated `factor`
// times each way, at `scale`: an enlargement that adds no blur, so every edge stays on the pixel
// row and column the original put it at. Null when the rectangle is not whole, empty or outside
// the image, or the result would be too large.
ImageRef enlargeByWholeFactor(const Image& image, const Rect& source, int factor, double scale = 1.0);

}  // namespace velra
