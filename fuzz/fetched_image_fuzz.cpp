// Images from the network (social images, thumbnails, the fallback photo): whatever a server
// sends, what decodes stays within the byte and pixel limits, agrees with its header, and a GIF
// decodes only when every frame fits; the frame check never lets through more pixels than the
// limit it is given. Decodes the limits allow but that take seconds (over a million pixels, in
// the header or any GIF frame) are only checked, not run: they are large, not hostile.

#include "FuzzSupport.h"
#include "web/FetchedImage.h"

using namespace velra;

namespace {

constexpr std::uint64_t kFuzzedPixels = std::uint64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    // Loads gdk-pixbuf's loaders now rather than inside the first input's time.
    (void)codec::decodeWithPixbuf(nullptr, 0, "gif");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto probe = codec::probe(data, size);
    const bool gif = probe && probe->format == codec::ImageFormat::gif;
    if (gif) {
        // A smaller screen never makes frames fit that did not, and what fits is within the limit.
        for (std::uint64_t limit : {kMaxFetchedImagePixels, kFuzzedPixels}) {
            const bool fits = gifFramesFit(data, size, probe->pixelWidth, probe->pixelHeight, limit);
            if (fits) FUZZ_CHECK(std::uint64_t{probe->pixelWidth} * probe->pixelHeight <= limit);
            if (fits) FUZZ_CHECK(gifFramesFit(data, size, 0, 0, limit));
        }
    }
    if (probe && std::uint64_t{probe->pixelWidth} * probe->pixelHeight > kFuzzedPixels) {
        if (std::uint64_t{probe->pixelWidth} * probe->pixelHeight > kMaxFetchedImagePixels)
            FUZZ_CHECK(!decodeFetchedImage(data, size));
        return 0;
    }
    if (gif && !gifFramesFit(data, size, probe->pixelWidth, probe->pixelHeight, kFuzzedPixels)) {
        if (!gifFramesFit(data, size, probe->pixelWidth, probe->pixelHeight)) FUZZ_CHECK(!decodeFetchedImage(data, size));
        return 0;
    }
    const ImageRef image = decodeFetchedImage(data, size);
    if (!image) return 0;
    FUZZ_CHECK(probe);
    FUZZ_CHECK(size <= kMaxFetchedImageBytes);
    FUZZ_CHECK(std::uint64_t(image->pixelWidth()) * image->pixelHeight() <= kMaxFetchedImagePixels);
    // A GIF shows its logical screen; the other formats their header's size (a JPEG's turned as
    // its orientation says, which the probe counts too).
    FUZZ_CHECK(std::uint32_t(image->pixelWidth()) == probe->pixelWidth &&
               std::uint32_t(image->pixelHeight()) == probe->pixelHeight);
    return 0;
}
