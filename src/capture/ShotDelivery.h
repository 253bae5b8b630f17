#pragma once
// PNG encoding of captured screenshots. A full-screen capture takes a hundred milliseconds and
// more to encode, so it happens off the main thread while the presentation keeps running.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/Image.h"

namespace velra {

class ShotEncoder {
public:
    using Completion = std::function<void(std::optional<std::vector<std::uint8_t>>)>;
    virtual ~ShotEncoder() = default;
    // Encodes `image` as PNG; `completion` runs later, on the main thread, with the bytes or none.
    virtual void encodePNG(ImageRef image, Completion completion) = 0;
};

// Encodes on a worker thread (core/BackgroundWork.h) and answers through the main loop.
class BackgroundShotEncoder final : public ShotEncoder {
public:
    // zlib level 1: about three quarters of the time of level 3 on screen content, for a file
    // about a quarter larger (bench/shot_png_bench.cpp).
    static constexpr int kCompressionLevel = 1;
    void encodePNG(ImageRef image, Completion completion) override;
};

}  // namespace velra
