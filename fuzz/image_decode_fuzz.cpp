// Image bytes from pages, stored previews and files a user picks: the header probe and the
// decoders agree, and the size caps hold before any large allocation (the run's allocation limit
// catches one that does not). Decodes the caps allow but that take seconds (over 4 million pixels)
// are only probed: they are large, not hostile.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>

#include "FuzzSupport.h"
#include "core/Image.h"

using namespace velra;

namespace {

constexpr std::uint64_t kFuzzedPixels = std::uint64_t{1} << 22;

void checkDecoded(const ImageRef& image) {
    if (!image) return;
    FUZZ_CHECK(codec::isDecodableSize(image->pixelWidth(), image->pixelHeight()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto probe = codec::probe(data, size);
    if (probe) {
        FUZZ_CHECK(probe->pixelWidth > 0 && probe->pixelHeight > 0);
        if (!codec::isDecodableSize(probe->pixelWidth, probe->pixelHeight)) {
            FUZZ_CHECK(!codec::decode(data, size));
            FUZZ_CHECK(!codec::decodeForLongSide(data, size, 256));
            return 0;
        }
        if (std::uint64_t{probe->pixelWidth} * probe->pixelHeight > kFuzzedPixels) return 0;
    }

    std::string error;
    const ImageRef image = codec::decode(data, size, &error);
    checkDecoded(image);
    if (image) {
        FUZZ_CHECK(probe);
        FUZZ_CHECK(static_cast<std::uint32_t>(image->pixelWidth()) == probe->pixelWidth &&
                   static_cast<std::uint32_t>(image->pixelHeight()) == probe->pixelHeight);
    } else {
        FUZZ_CHECK(!error.empty());
    }
    const ImageRef scaled = codec::decodeForLongSide(data, size, 64);
    checkDecoded(scaled);
    if (scaled && image) FUZZ_CHECK(scaled->pixelWidth() <= image->pixelWidth() && scaled->pixelHeight() <= image->pixelHeight());

    // The file road: the content decides, GIF/BMP/TIFF/WebP through gdk-pixbuf.
    const auto file = fuzz::scratchFolder() / "image";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    int width = 0, height = 0;
    if (!probe && gdk_pixbuf_get_file_info(file.c_str(), &width, &height) &&
        std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)) > kFuzzedPixels)
        return 0;
    const ImageRef fromFile = codec::decodeImageFile(file, &error);
    checkDecoded(fromFile);
    if (image) FUZZ_CHECK(fromFile && fromFile->pixelWidth() == image->pixelWidth());
    return 0;
}
