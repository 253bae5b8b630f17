#pragma once
// The program's one PNG encoder. Rows are cut into horizontal strips that are filtered and
// deflated side by side on worker threads; the strips join into one standard zlib stream (every
// strip but the last ends as a full flush would, one Adler-32 over all rows), each in its own IDAT
// chunk. A strip is deflated without the rows above it, so strips are kept to hundreds of
// kilobytes or more, where that costs next to nothing.
//
// Each row is filtered on its own: rows of interface and text that repeat their pixels go
// unfiltered, rows of photographs take the predictor whose residuals are smallest. At the levels
// a screenshot uses, a strip is coded by the encoder's own matcher (the pixel to the left, the row
// above, the row above one pixel aside, an earlier glyph); higher levels use libdeflate's full
// search, but for strips mostly of photographs and gradients, which keep the matcher.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/Image.h"

namespace velra::codec {

struct PngEncoderOptions {
    // Deflate level 0..9 (clamped). 1..5: the encoder's own matcher, the same at each; 0 and 6..9:
    // libdeflate's levels of those numbers for interface and text. Strips mostly of photographs
    // and gradients are coded by the encoder's matcher at every level but 0 (at 1..5 with a
    // lighter search, which steps over bytes where nothing matches).
    int compressionLevel = 3;
    // How many strips the rows are cut into; at most one per row. They run on up to one thread per
    // processor. 0: by the image's size and the processors this process may run on.
    int strips = 0;
};

std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image, const PngEncoderOptions& options);
// The same into `out`, whose storage is reused: a caller that encodes often keeps one vector and
// saves the page faults of a fresh one each time. False (and `out` empty) on failure.
bool encodePNG(const Image& image, const PngEncoderOptions& options, std::vector<std::uint8_t>& out);

// The number of strips `encodePNG` uses for an image of that size when `strips` is 0.
int automaticPngStripCount(int width, int height, bool opaque);

// The encoders' worker threads, shared by the other codecs that cut an image into strips: runs
// task(0) … task(count - 1) on this thread and the workers (at most one per processor) and
// returns when all have run.
void runOnEncoderThreads(int count, const std::function<void(int)>& task);
int allowedEncoderThreads();

}  // namespace velra::codec
