/*
 * Both factories begin with an empty source and fill it only from usable input, so a null bitmap,
 * empty path or non-positive size yields generation 0.
 */
#include "core/ImageSource.h"

#include <atomic>

namespace velra {

std::uint64_t ImageSource::nextGeneration() {
    static std::atomic<std::uint64_t> last{0};
    // Incremented before use, so the first picture gets 1 and 0 stays free for none.
    return ++last;
}

ImageSource ImageSource::bitmap(ImageRef image) {
    ImageSource s;
    if (!image) return s;
    s.width_ = image->pixelWidth();
    s.height_ = image->pixelHeight();
    s.image_ = std::move(image);
    s.generation_ = nextGeneration();
    return s;
}

ImageSource ImageSource::file(std::filesystem::path path, int pixelWidth, int pixelHeight) {
    ImageSource s;
    if (path.empty() || pixelWidth <= 0 || pixelHeight <= 0) return s;
    s.file_ = std::move(path);
    s.width_ = pixelWidth;
    s.height_ = pixelHeight;
    s.generation_ = nextGeneration();
    return s;
}

}  // namespace velra
