#pragma once
// Reading pictures of the screen: a pixel's brightness and counts over boxes of a picture.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/Image.h"

namespace velra::testing {

// An ARGB pixel from its channels, 0...255 each.
inline std::uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b) { return a << 24 | r << 16 | g << 8 | b; }

// Brightness of a pixel, 0...255.
inline int brightness(std::uint32_t argb) {
    return (((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF)) / 3;
}

// A box of pixels in a picture.
struct Box {
    int x, y, width, height;
};

// Pixels of `box` brighter than `threshold`.
inline int brightPixels(const Image& image, Box box, int threshold) {
    int count = 0;
    for (int y = box.y; y < box.y + box.height && y < image.pixelHeight(); ++y)
        for (int x = box.x; x < box.x + box.width && x < image.pixelWidth(); ++x)
            count += brightness(image.pixelAt(x, y)) > threshold ? 1 : 0;
    return count;
}

inline int maxBrightness(const Image& image, Box box) {
    int most = 0;
    for (int y = box.y; y < box.y + box.height && y < image.pixelHeight(); ++y)
        for (int x = box.x; x < box.x + box.width && x < image.pixelWidth(); ++x)
            most = std::max(most, brightness(image.pixelAt(x, y)));
    return most;
}

// Pixels of `box` that differ between two pictures of the same size.
inline int changedPixels(const Image& a, const Image& b, Box box) {
    int count = 0;
    for (int y = box.y; y < box.y + box.height && y < a.pixelHeight() && y < b.pixelHeight(); ++y)
        for (int x = box.x; x < box.x + box.width && x < a.pixelWidth() && x < b.pixelWidth(); ++x)
            count += std::abs(brightness(a.pixelAt(x, y)) - brightness(b.pixelAt(x, y))) > 24 ? 1 : 0;
    return count;
}

// The top row of the first run of `length` pixels brighter than `threshold` down column `x`, or -1.
inline int brightRunTop(const Image& image, int x, int threshold, int length) {
    int run = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        run = brightness(image.pixelAt(x, y)) > threshold ? run + 1 : 0;
        if (run == length) return y - length + 1;
    }
    return -1;
}

// A 1600 × 1000 poster: a gradient from blue-violet at the top left, red to the right and green
// down (its bottom left corner green).
inline bool writePoster(const std::filesystem::path& file) {
    std::vector<std::uint32_t> pixels(1600 * 1000);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1600; ++x) pixels[y * 1600 + x] = 0xFF000000u | (x * 255 / 1600) << 16 | (y * 255 / 1000) << 8 | 160;
    return codec::writePNG(*Image::fromPixels(1600, 1000, std::move(pixels)), file);
}
inline bool isPosterCorner(std::uint8_t r, std::uint8_t g, std::uint8_t) { return r < 60 && g > 150; }

// The poster's colour at a point of a picture that shows it `scale` times its size from (0, 0).
inline std::uint32_t posterColourAt(int x, int y, double scale) {
    const int px = std::clamp(static_cast<int>(x / scale), 0, 1599), py = std::clamp(static_cast<int>(y / scale), 0, 999);
    return 0xFF000000u | std::uint32_t(px * 255 / 1600) << 16 | std::uint32_t(py * 255 / 1000) << 8 | 160;
}
inline int largestChannelDifference(std::uint32_t a, std::uint32_t b) {
    int largest = 0;
    for (int shift : {0, 8, 16}) largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return largest;
}
// The largest difference from the poster over a grid of `width` × `height` pixels of the picture
// from (left, top), where it shows the poster `scale` times its size (its middle included).
inline int posterDifference(const Image& picture, int left, int top, int width, int height, double scale) {
    int largest = 0;
    for (int y = height / 20; y < height * 19 / 20; y += 9)
        for (int x = width / 20; x < width * 19 / 20; x += 9) {
            if (left + x >= picture.pixelWidth() || top + y >= picture.pixelHeight()) return 255;
            largest = std::max(largest,
                               largestChannelDifference(picture.pixelAt(left + x, top + y), posterColourAt(x, y, scale)));
        }
    return largest;
}
// Where a picture shows the poster's top-left corner at `scale` times its size, looked for by its
// colour and that of a point further in; none when it does not show it.
inline std::optional<std::pair<int, int>> posterOrigin(const Image& picture, double scale) {
    const int inX = static_cast<int>(300 * scale), inY = static_cast<int>(300 * scale);
    for (int y = 0; y + inY < picture.pixelHeight(); ++y)
        for (int x = 0; x + inX < picture.pixelWidth(); ++x)
            if (largestChannelDifference(picture.pixelAt(x, y), posterColourAt(0, 0, scale)) <= 6 &&
                largestChannelDifference(picture.pixelAt(x + inX, y + inY), posterColourAt(inX, inY, scale)) <= 6)
                return std::pair{x, y};
    return std::nullopt;
}

}  // namespace velra::testing
