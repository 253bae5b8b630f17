#pragma once
// One PDF of flattened pages, written by us: each page is one lossless image (screenshots are
// text) whose stream is the page's PNG data (the parallel PNG encoder's zlib stream with its row
// predictors, which PDF's Flate filter reads as it stands), with the transparent pixels, if any,
// in a soft mask. A page is W × H points for an image of W × H pixels.
//
// Pages are rendered on worker threads side by side and each compressed on all processors (the PNG
// encoder's strips), as many at once as a memory budget allows (at most one per processor), and
// written in order as each is ready, so a long document never holds all its pages.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Image.h"

namespace velra {

// A page's image, compressed and ready to be written.
struct VelraPDFPageImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> colour;  // zlib, PNG predictors, 8-bit RGB
    std::vector<std::uint8_t> alpha;   // zlib, 8-bit grey; empty for an opaque page
};

// Any thread. None when the image cannot be encoded.
std::optional<VelraPDFPageImage> makePDFPageImage(const Image& image, int compressionLevel = 6);

// The document's bytes as they are written: the header, each page, then the page tree and the
// cross-reference table. False from the sink stops the writing.
class VelraPDFStreamWriter {
public:
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    explicit VelraPDFStreamWriter(Sink sink);
    bool begin();
    bool addPage(const VelraPDFPageImage& page);
    bool finish();

private:
    bool put(const std::string& text);
    bool put(const std::vector<std::uint8_t>& bytes);
    int beginObject(int number = 0);
    Sink sink_;
    std::uint64_t offset_ = 0;
    std::vector<std::uint64_t> offsets_;  // by object number - 1; 0: not written yet
    std::vector<int> pages_;
};

enum class VelraPDFExportResult { written, prepareFailed, saveFailed };

struct VelraPDFWriteOptions {
    int compressionLevel = 6;
    // What the pages being rendered and compressed may hold at once; one page is always let through.
    // A page being rendered costs twice its pixels' bytes (the image its render starts from and the
    // one it returns), then once while it is compressed.
    std::size_t memoryBudget = std::size_t(512) << 20;
    // Page i's pixel count before it is rendered; without it the largest page so far stands in
    // (and until one is known, pages go one at a time).
    std::function<std::size_t(int)> pagePixels;
};

// Renders (`renderPage(i)`, on worker threads), compresses and writes `pageCount` pages to a
// temporary file beside `path`, fsyncs it and renames it over `path`. A page that renders to
// nothing gives prepareFailed, a write that fails saveFailed; either way no file is left and an
// old one at `path` is untouched. Blocks: call it off the main thread.
VelraPDFExportResult writeGroupedPDF(const std::filesystem::path& path, int pageCount,
                                     const std::function<ImageRef(int)>& renderPage,
                                     const VelraPDFWriteOptions& options = {});

}  // namespace velra
