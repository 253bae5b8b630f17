#pragma once
// Reads of a drawable's pixels through an MIT-SHM segment shared with the X server: a screen's
// worth of pixels through the socket costs tens of milliseconds or more. One segment, grown on
// demand and kept between reads; each read is used before the next. Main thread only.

#include <cstddef>
#include <functional>
#include <memory>

typedef struct _XDisplay Display;
struct _XImage;

namespace velra::x11 {

class SharedImageReader {
public:
    explicit SharedImageReader(Display* display);  // usable only where the server offers MIT-SHM
    ~SharedImageReader();
    SharedImageReader(const SharedImageReader&) = delete;
    SharedImageReader& operator=(const SharedImageReader&) = delete;

    // False once the server turned out unable to share memory with us (another host or namespace).
    bool usable() const { return usable_; }
    // Makes the segment hold at least `bytes`, faulted in ahead of the first read.
    bool reserve(std::size_t bytes);
    // Reads a rectangle of `drawable` and hands the image to `use` while the segment holds it.
    // False (and `use` not called) where shared memory cannot serve or the server refused the read.
    bool read(unsigned long drawable, void* visual, int depth, int x, int y, int width, int height,
              const std::function<void(const _XImage*)>& use);

private:
    void release();

    Display* display_;
    bool usable_ = false;
    struct Segment;
    std::unique_ptr<Segment> segment_;
};

}  // namespace velra::x11
