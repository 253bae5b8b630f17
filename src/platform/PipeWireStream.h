#pragma once
// A screen's video stream from PipeWire, read on a thread of its own (the toolkit's thread never
// waits on it). Only raw 32-bit frames in shared memory are offered, so the desktop never hands
// over GPU buffers. Each frame's rows are copied out at once and the buffer handed back (a consumer
// that keeps buffers starves a producer of few); the pixels become an image only when one is asked
// for (in the desktop's usual byte order, which is Velra's own, without a copy). Desktops send frames only when the screen changes: a still screen costs
// nothing. A stream that pauses (its source went, or it renegotiates) has no frame until the next.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Image.h"

namespace velra::pipewire {

// Where a frame's pixels lie in its buffer and how to read them.
struct FrameLayout {
    enum class Order { bgra, rgba, argb, abgr };  // byte order in memory
    Order order = Order::bgra;
    bool opaque = true;  // the fourth byte is padding, not alpha
    int width = 0, height = 0, stride = 0;
    int cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
};

// The pixels of `data` (`size` bytes) laid out as `layout`, cropped, as Velra's image (opaque
// pixels, premultiplied where the stream has alpha). Null when the layout does not fit the data.
ImageRef imageFromFrame(const std::uint8_t* data, std::size_t size, const FrameLayout& layout);

class ScreenStream {
public:
    using Ended = std::function<void(std::string why)>;

    // Consumes node `node` of the PipeWire remote on `fd` (taken). `ended` runs once on the main
    // loop when the stream ends or fails, unless the stream was dropped first. Null (with `error`)
    // when PipeWire cannot start at all.
    static std::unique_ptr<ScreenStream> open(int fd, std::uint32_t node, Ended ended, std::string* error);
    ~ScreenStream();
    ScreenStream(const ScreenStream&) = delete;
    ScreenStream& operator=(const ScreenStream&) = delete;

    // The newest frame (the same image until a newer frame comes); null before the first one.
    ImageRef latestFrame() const;
    bool hasFrame() const;
    // Frames received so far (for tests and the benchmark).
    std::uint64_t framesReceived() const;

    struct Impl;

private:
    explicit ScreenStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velra::pipewire
