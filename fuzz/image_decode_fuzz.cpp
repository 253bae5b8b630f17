// Image bytes from pages, stored previews and files a user picks: the header probe and the
// decoders agree, and the size caps hold before any large allocation (the run's allocation limit
// catches one that does not). Decodes the caps allow but that take seconds (over a million pixels)
// are only probed: they are large, not hostile.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>

#include "FuzzSupport.h"
#include "core/Image.h"

using namespace velra;

namespace {

constexpr std::uint64_t kFuzzedPixels = std::uint64_t{1} << 20;

void checkDecoded(const ImageRef& image) {
    if (!image) return;
    FUZZ_CHECK(codec::isDecodableSize(image->pixelWidth(), image->pixelHeight()));
}

// The declared size, for the formats gdk-pixbuf reads (a BMP's read here: its loader sizes a
// buffer by the header before the application's own check refuses a lying one).
bool smallEnoughForPixbuf(const std::uint8_t* data, std::size_t size) {
    std::uint64_t width = 0, height = 0;
    if (size >= 26 && data[0] == 'B' && data[1] == 'M') {
        auto le32 = [data](std::size_t at) {
            return std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 | std::uint32_t{data[at + 2]} << 16 |
                   std::uint32_t{data[at + 3]} << 24;
        };
        if (le32(14) > 124) return true;  // refused before the loader
        width = le32(14) == 12 ? data[18] | data[19] << 8 : le32(18);
        const auto h = static_cast<std::int32_t>(le32(22));
        height = le32(14) == 12 ? data[20] | data[21] << 8 : (h < 0 ? 0 - std::uint64_t(h) : h);
    } else {
        const auto sized = codec::imageDataPixelSize(data, size);
        if (!sized) return true;
        width = sized->first;
        height = sized->second;
    }
    return width * height <= kFuzzedPixels;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    // Loads gdk-pixbuf's loaders now rather than inside the first input's time.
    g_slist_free(gdk_pixbuf_get_formats());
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
    // The decoders skip some damage the probe refuses (stray bytes between JPEG markers): a
    // probe is not needed, but where there is one the sizes agree.
    if (image && probe) {
        FUZZ_CHECK(static_cast<std::uint32_t>(image->pixelWidth()) == probe->pixelWidth &&
                   static_cast<std::uint32_t>(image->pixelHeight()) == probe->pixelHeight);
    }
    if (!image) {
        FUZZ_CHECK(!error.empty());
    }
    const ImageRef scaled = codec::decodeForLongSide(data, size, 64);
    checkDecoded(scaled);
    if (scaled && image) FUZZ_CHECK(scaled->pixelWidth() <= image->pixelWidth() && scaled->pixelHeight() <= image->pixelHeight());

    // The file road: the content decides, GIF/BMP/TIFF/WebP through gdk-pixbuf.
    const auto file = fuzz::scratchFolder() / "image";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!probe && !smallEnoughForPixbuf(data, size)) return 0;
    const ImageRef fromFile = codec::decodeImageFile(file, &error);
    checkDecoded(fromFile);
    if (image) FUZZ_CHECK(fromFile && fromFile->pixelWidth() == image->pixelWidth());
    // The size told before decoding is the size decoded (a TIFF's, turned, may be the other way).
    if (fromFile) {
        const auto sized = codec::imageDataPixelSize(data, size);
        FUZZ_CHECK(sized);
        const auto w = std::uint32_t(fromFile->pixelWidth()), h = std::uint32_t(fromFile->pixelHeight());
        FUZZ_CHECK((sized->first == w && sized->second == h) || (sized->first == h && sized->second == w));
    }
    return 0;
}
