#pragma once
// Images that come from outside (social images, thumbnails, the fallback photo): bounded in bytes
// and pixels before any decoding, so a hostile server cannot make us allocate gigabytes. Decoding
// is slow: call it on a worker, never the main thread.

#include <cstddef>
#include <cstdint>

#include "core/Image.h"

namespace velra {

inline constexpr std::size_t kMaxFetchedImageBytes = 12'000'000;
inline constexpr std::uint64_t kMaxFetchedImagePixels = 40'000'000;

// The image in `data` (PNG, JPEG, WebP or GIF; the first frame of an animation), or null when the
// data is no image of those formats, is larger than kMaxFetchedImageBytes, claims more than
// kMaxFetchedImagePixels in its header or does not decode. WebP and GIF go through gdk-pixbuf's
// loaders and are refused when the loader for them is not installed.
ImageRef decodeFetchedImage(const std::uint8_t* data, std::size_t size);

// Whether every frame of the GIF in `data` lies, together with its logical screen of `width` ×
// `height`, inside `maxPixels` (a frame may be larger than the screen, and the loader allocates it
// at its own size). A file cut short passes: the decoder refuses what is missing.
bool gifFramesFit(const std::uint8_t* data, std::size_t size, std::uint64_t width, std::uint64_t height,
                  std::uint64_t maxPixels = kMaxFetchedImagePixels);

}  // namespace velra
