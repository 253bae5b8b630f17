#pragma once
// The program's one PNG encoder. Rows are cut into horizontal strips that are filtered and
// deflated side by side on worker threads; the strips join into one standard zlib stream (every
// strip but the last ends on a full flush, one Adler-32 over all rows), each in its own IDAT
// chunk. A strip is deflated with the 32 KiB of filtered rows above it as its dictionary, so the
// file comes out as small as a single-threaded encode.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/Image.h"

namespace velra::codec {

struct PngEncoderOptions {
    // zlib level 0..9 (clamped).
    int compressionLevel = 3;
    // How many strips the rows are cut into, each on a thread of its own; at most one per row.
    // 0: by the image's size and the processors this process may run on.
    int strips = 0;
};

std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image, const PngEncoderOptions& options);

// The number of strips `encodePNG` uses for an image of that size when `strips` is 0.
int automaticPngStripCount(int width, int height, bool opaque);

}  // namespace velra::codec
