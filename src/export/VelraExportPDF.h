#pragma once
// One PDF of flattened pages, written by us: each page is one lossless image (screenshots are
// text) whose stream is PNG data (a zlib stream with PNG row predictors, which PDF's Flate filter
// reads as it stands), with the transparent pixels, if any, in a soft mask. A page is W × H
// points for an image of W × H pixels.
//
// A screenshot's own PNG file goes into the PDF as it is, without being decoded, when it is 8-bit
// RGB without interlacing or a transparent colour; its annotations, if any, are drawn over it as
// PDF drawing (VelraPDFAnnotations: strokes and comments as paths, the blur strokes and the cards'
// shadows as small images), and its stream is deflated again where that makes it smaller (the
// pixels unchanged). Other pages are rendered and compressed on all processors (the PNG encoder's
// strips).
//
// Pages are made on worker threads side by side, as many at once as a memory budget allows, and
// written in order as each is ready, so a long document never holds all its pages.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Image.h"

namespace velra {

struct VelraEditorExportCanvas;

// The zlib stream of a PNG file held open, its chunks found: read and verified as the page is
// written, so a page passed through holds a file descriptor rather than the file.
struct VelraPDFFileStream;

// A page's image, compressed and ready to be written.
struct VelraPDFPageImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> colour;  // zlib, PNG predictors, 8-bit RGB
    std::shared_ptr<const VelraPDFFileStream> colourFile;  // instead of `colour`: the stream in a file
    // With `colourFile`, by its chunk: the data written instead of the file's where not empty (the
    // chunk deflated again).
    std::vector<std::vector<std::uint8_t>> colourFileChunks;
    std::vector<std::uint8_t> alpha;   // zlib, PNG predictors, 8-bit grey; empty for an opaque image
    bool smooth = false;               // interpolated when drawn enlarged
};

// A page: its image, and what is drawn over it in order: images over parts of it (their place in
// pixels from the top left; a small one enlarged over `width` × `height` pixels, smoothed), and
// drawings (`operators`, PDF drawing in pixels from (x, y), y downwards, naming opacity k as /GSk),
// each written once however many pages show it alike.
struct VelraPDFPage {
    struct Overlay {
        double x = 0, y = 0;
        double width = 0, height = 0;  // 0: the image's own pixels
        VelraPDFPageImage image;
        std::string operators;  // instead of an image
        std::vector<double> opacities;
    };
    VelraPDFPageImage image;
    std::vector<Overlay> overlays;
};

// The bytes of the image's colour stream as written.
std::uint64_t pdfPageImageStreamSize(const VelraPDFPageImage& image);

// Any thread. None when the image cannot be encoded.
std::optional<VelraPDFPageImage> makePDFPageImage(const Image& image, int compressionLevel = 6);

// The zlib stream of an 8-bit RGB PNG file without interlacing or a transparent colour, ready to be
// a page image: read from the file when written, each chunk against the checksum it had here (a
// damaged file, or one changed since, fails the page); none for any other file (then decoded).
std::optional<VelraPDFPageImage> pdfPageImageOfPNGFile(const std::filesystem::path& path);

// A page image passed through from its file (`colourFile`) with the few chunks of its stream that
// gain most deflated again (`colourFileChunks`; the pixels unchanged), the rest still read from the
// file as the page is written. False when the file cannot be read or no longer holds what it did.
// Other images are left as they are. Any thread; it deflates on the encoder threads.
bool repackPDFPageImage(VelraPDFPageImage& image);

// An export page: the picture passed through (pdfPageImageOfPNGFile; repackPDFPageImage when
// annotated, as the page's other parts add to the file) with its annotations drawn
// over it: marker and highlighter strokes as paths, blur strokes and comments as soft-masked images
// of the parts they cover; a page whose picture is not such a file rendered whole. None when it
// cannot be made. Any thread.
std::optional<VelraPDFPage> makeExportPDFPage(const VelraEditorExportCanvas& canvas, int compressionLevel = 6);
// About the memory makeExportPDFPage takes for the page at its most, in bytes.
std::size_t exportPDFPageCost(const VelraEditorExportCanvas& canvas);

// The document's bytes as they are written: the header, each page, then the page tree and the
// cross-reference table. False from the sink stops the writing.
class VelraPDFStreamWriter {
public:
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    explicit VelraPDFStreamWriter(Sink sink);
    bool begin();
    bool addPage(const VelraPDFPage& page);
    bool finish();
    // Whether a page failed because a file its image is read from no longer held what it did.
    bool sourceFailed() const { return sourceFailed_; }

private:
    bool put(const std::string& text);
    bool put(const std::vector<std::uint8_t>& bytes);
    bool put(const std::uint8_t* data, std::size_t size);
    int beginObject(int number = 0);
    int putImage(const VelraPDFPageImage& image);
    int putDrawing(const VelraPDFPage::Overlay& drawing);
    bool putStream(const std::string& head, const std::string& content);
    Sink sink_;
    std::uint64_t offset_ = 0;
    std::vector<std::uint64_t> offsets_;  // by object number - 1; 0: not written yet
    std::vector<int> pages_;
    std::vector<std::uint8_t> buffer_;  // pieces of a file stream on their way out
    // Images written from memory, small enough to keep, by a checksum of their bytes; at most
    // kKeptImageBytes of them, so a long document's memory stays bounded.
    static constexpr std::size_t kShareableImageBytes = std::size_t(1) << 20, kKeptImageBytes = std::size_t(16) << 20;
    std::size_t keptImageBytes_ = 0;
    struct WrittenImage {
        int width = 0, height = 0;
        std::vector<std::uint8_t> colour, alpha;
        int object = 0;
    };
    std::unordered_multimap<std::uint32_t, WrittenImage> written_;
    std::unordered_map<std::string, int> writtenDrawings_;  // by their operators and opacities
    bool sourceFailed_ = false;
};

enum class VelraPDFExportResult { written, prepareFailed, saveFailed, cancelled };

struct VelraPDFWriteOptions {
    int compressionLevel = 6;
    // What the pages being made may hold at once; one page is always let through.
    std::size_t memoryBudget = std::size_t(128) << 20;
    // Page i's pixel count before it is rendered; without it the largest page so far stands in
    // (and until one is known, pages go one at a time). A page being rendered costs twice its
    // pixels' bytes (the image its render starts from and the one it returns).
    std::function<std::size_t(int)> pagePixels;
    // Set from any thread to stop: the writing ends at the next page or write, leaving no file.
    const std::atomic<bool>* cancelled = nullptr;
    // Told why, when the result is saveFailed.
    std::string* error = nullptr;
};

// Makes (`makePage(i)`, on worker threads, costing about `pageCost(i)` bytes while it runs) and
// writes `pageCount` pages into a file without a name beside `path`, fsyncs it and gives it the
// name `path`. A page that cannot be made gives prepareFailed, a write that fails saveFailed, a
// cancellation cancelled; in each case no file is left and an old one at `path` is untouched.
// Blocks: call it off the main thread.
VelraPDFExportResult writeGroupedPDF(const std::filesystem::path& path, int pageCount,
                                     const std::function<std::optional<VelraPDFPage>(int)>& makePage,
                                     const std::function<std::size_t(int)>& pageCost,
                                     const VelraPDFWriteOptions& options = {});

// The same from rendered pages: `renderPage(i)` returns the flattened page, null when it cannot.
VelraPDFExportResult writeGroupedPDF(const std::filesystem::path& path, int pageCount,
                                     const std::function<ImageRef(int)>& renderPage,
                                     const VelraPDFWriteOptions& options = {});

}  // namespace velra
