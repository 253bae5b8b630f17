#pragma once
// An immutable, shared bitmap: 32-bit premultiplied ARGB in native byte order (cairo's ARGB32),
// with a pixel size and a point size (pixels / scale).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Geometry.h"

namespace velra {

class Image;
using ImageRef = std::shared_ptr<const Image>;

// Pixels for an Image, not initialised. A large block has pages of its own, handed back to the
// system as soon as it is freed: from the heap, blocks freed on worker threads kept their pages
// (hundreds of megabytes after a zoom through large pictures).
class ImagePixels {
public:
    ImagePixels() = default;
    explicit ImagePixels(std::size_t count);
    ImagePixels(ImagePixels&& other) noexcept { *this = std::move(other); }
    ImagePixels& operator=(ImagePixels&& other) noexcept;
    ~ImagePixels();
    std::uint32_t* data() { return data_; }
    const std::uint32_t* data() const { return data_; }
    std::size_t size() const { return count_; }
    // False when the memory could not be had.
    explicit operator bool() const { return data_ != nullptr; }

private:
    std::uint32_t* data_ = nullptr;
    std::size_t count_ = 0;
    bool mapped_ = false;
};

class Image {
public:
    // Takes ownership of `pixels` (stride = width * 4). The factories give null for an empty size or
    // a pixel count that does not match it.
    static ImageRef fromPixels(int width, int height, std::vector<std::uint32_t> pixels, double scale = 1.0);
    static ImageRef fromBuffer(int width, int height, ImagePixels pixels, double scale = 1.0);
    // Copies rows of `stride` bytes from `data`.
    static ImageRef copyFrom(int width, int height, const std::uint8_t* data, int stride, double scale = 1.0);
    static ImageRef filled(int width, int height, std::uint32_t argb, double scale = 1.0);

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }
    Size pointSize() const { return {width_ / scale_, height_ / scale_}; }
    int stride() const { return width_ * 4; }
    const std::uint32_t* pixels() const { return data_; }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(data_); }
    std::uint32_t pixelAt(int x, int y) const { return data_[static_cast<std::size_t>(y) * width_ + x]; }
    // True when every pixel is fully opaque.
    bool isOpaque() const;

    // The same pixels at another scale (point size changes).
    ImageRef withScale(double scale) const;
    // A copy of the pixels inside `r` (pixel coordinates, clipped to the image); null when empty.
    ImageRef cropped(int x, int y, int width, int height) const;

private:
    Image(int w, int h, std::vector<std::uint32_t> px, double scale)
        : width_(w), height_(h), scale_(scale < 1 ? 1 : scale), pixels_(std::move(px)), data_(pixels_.data()) {}
    Image(int w, int h, ImagePixels px, double scale)
        : width_(w), height_(h), scale_(scale < 1 ? 1 : scale), buffer_(std::move(px)), data_(buffer_.data()) {}
    int width_, height_;
    double scale_;
    std::vector<std::uint32_t> pixels_;  // one of these two holds the pixels
    ImagePixels buffer_;
    const std::uint32_t* data_;
};

// A picture scaled down by the area average, fed its rows one at a time from the top: each output
// pixel is the mean of the source area it covers, partial pixels by their share. Besides the
// result it holds two rows, so a decoder feeding it never holds the full size.
class AreaDownscaler {
public:
    AreaDownscaler() = default;
    // From `sourceWidth` × `sourceHeight` to `width` × `height`, neither side larger than the
    // source's. False when a size is out of range or the memory cannot be had.
    bool start(int sourceWidth, int sourceHeight, int width, int height);
    // The next source row: `sourceWidth` premultiplied pixels.
    void addRow(const std::uint32_t* row);
    // The result once every source row is in; null before, and after it was taken.
    ImageRef finish();

private:
    struct Taps {
        std::vector<int> first, count, offset;  // per output pixel
        std::vector<std::uint32_t> shares;      // `count` shares per output pixel, one after another
    };
    static Taps areaTaps(int from, int to);
    int sourceWidth_ = 0, width_ = 0, height_ = 0;
    int nextSourceRow_ = 0, nextRow_ = 0;
    Taps across_, down_;
    std::vector<std::uint16_t> averaged_;  // the source row averaged across
    std::vector<std::uint32_t> sums_[2];   // the output rows being gathered, by parity
    ImagePixels pixels_;
};

// The pixel size of a `width` × `height` picture scaled so its long side is `longSide`: each side
// rounded half away from zero, at least 1. The size itself when it is not larger.
std::pair<int, int> scaledToLongSide(int width, int height, int longSide);
// `image` area-averaged to `width` × `height` (no larger than it); null when that cannot be made.
ImageRef areaDownscaled(const Image& image, int width, int height);

// Codecs (libpng, libjpeg-turbo). Decoding failures give null; encoding failures give false / nullopt.
// Decoding refuses images over 65535 pixels a side or 2^27 pixels in all, from the file's header,
// before reading pixels; a JPEG cut off early is refused too. A JPEG's EXIF orientation is applied
// by every decoder and counted by the probe, so sizes always agree.
namespace codec {

// The largest image file read: a larger one is refused before any of it is read.
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{256} << 20;

enum class ImageFormat { png, jpeg, webp, gif };

struct ImageProbe {
    ImageFormat format;
    std::uint32_t pixelWidth;
    std::uint32_t pixelHeight;
};

// The format and pixel size from the header alone, without decoding (PNG, JPEG, WebP, GIF). None
// for other formats, a header cut short, a malformed one or a side of 0. For GIF the size is the
// logical screen, for WebP the canvas.
std::optional<ImageProbe> probe(const std::uint8_t* data, std::size_t size);

// PNG or JPEG from a regular file of at most kMaxImageFileBytes (files::readRegularFile).
ImageRef decodeFile(const std::filesystem::path& path, std::string* error = nullptr);
// Whether an image of that pixel size is within the decoding limits above.
bool isDecodableSize(std::uint64_t pixelWidth, std::uint64_t pixelHeight);
// An image file judged by its content, never its name: PNG and JPEG by their signature through
// decode; GIF, BMP, TIFF, WebP and HEIF by theirs through gdk-pixbuf (where its loader for them is
// installed) once the header shows a size within the limits above. The first frame of an
// animation. Null for anything else. The file is read once, as files::readRegularFile does (no
// FIFO or device, at most kMaxImageFileBytes), and decoded in memory: call it off the main thread.
ImageRef decodeImageFile(const std::filesystem::path& path, std::string* error = nullptr);
// decodeImageFile for bytes already read.
ImageRef decodeImageData(const std::uint8_t* data, std::size_t size, std::string* error = nullptr);
// The pixel size decodeImageData would give (before a TIFF's orientation), from the header where
// the format allows: probe's formats, then what gdk-pixbuf reads for us, its loader stopped once it
// knows the size (HEIF's decodes first). None for what decodeImageData refuses from its header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> imageDataPixelSize(const std::uint8_t* data, std::size_t size);
// Bytes that gdk-pixbuf's loader `format` ("gif", "bmp", "tiff", "webp" or "heif") reads, decoded
// as decodeImageData does; null when that loader is not installed.
ImageRef decodeWithPixbuf(const std::uint8_t* data, std::size_t size, const char* format, std::string* error = nullptr);
// A frame of a GIF as its image descriptor places it on the logical screen.
struct GifFrame {
    std::uint32_t left, top, width, height;
};
// Calls `visit` with every frame of the GIF in `data` in turn, walking the blocks as gdk-pixbuf's
// loader does (stray bytes between them skipped), until `visit` says false: false then, else
// true. A file cut short ends the walk; the decoder refuses what is missing.
bool everyGifFrame(const std::uint8_t* data, std::size_t size, const std::function<bool(const GifFrame&)>& visit);
// The picture as an EXIF orientation (1 to 8) says it is to be shown: mirrored, turned or both.
// The same image for 1 or anything out of range.
ImageRef applyOrientation(ImageRef image, int orientation);
ImageRef decode(const std::uint8_t* data, std::size_t size, std::string* error = nullptr);
// The pixels of a region of a PNG file (whole pixels inside it), as decode gives them: the rows
// are inflated one at a time up to the region's last, and only the region is held (an interlaced
// file is decoded whole first). Null when the file is no such PNG or the region lies outside it.
ImageRef decodePNGFileRegion(const std::filesystem::path& path, int x, int y, int width, int height,
                             std::string* error = nullptr);
// For drawing at `longSide` pixels or less: a JPEG comes out of the decoder already scaled to the
// smallest n/8 (n = 1…8) of its size whose long side is at least `longSide`, a PNG that is not
// interlaced averaged down by the largest whole factor that keeps its long side at least that, a
// row at a time; other formats, and `longSide` 0, give the full size. The same size limits as
// `decode`, on the full size.
ImageRef decodeForLongSide(const std::uint8_t* data, std::size_t size, int longSide, std::string* error = nullptr);
// The picture with its long side exactly `longSide` (as scaledToLongSide sizes it), area-averaged
// while it is decoded, a row at a time: a PNG that is not interlaced from its rows, a JPEG from the
// decoder's own n/8 scaling, so the full size is never held; an interlaced PNG is decoded whole
// first. The full size when `longSide` is 0 or not below its long side. Same limits as `decode`.
ImageRef decodeAtLongSide(const std::uint8_t* data, std::size_t size, int longSide, std::string* error = nullptr);
// zlib level 0..9 (core/PngEncoder.h). Unpremultiplies alpha; writes RGB when the image is opaque.
std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image, int compressionLevel = 3);
bool writePNG(const Image& image, const std::filesystem::path& path, int compressionLevel = 3,
              std::string* error = nullptr);
// quality 0..100; alpha is composited over white. Baseline, 4:2:0. A large image is cut into
// `strips` (0: by its size and the processors) encoded side by side and joined by restart markers.
std::optional<std::vector<std::uint8_t>> encodeJPEG(const Image& image, int quality = 92, int strips = 0);
}  // namespace codec

}  // namespace velra
