#include "export/VelraExportPDF.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <libdeflate.h>

#include "core/Files.h"
#include "core/PngEncoder.h"
#include "export/VelraEditorExportCanvas.h"
#include "export/VelraPDFAnnotations.h"

namespace velra {

namespace {

std::uint32_t bigEndian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The zlib stream of an 8-bit RGB PNG without interlacing or a transparent colour: its IDAT chunks
// joined, each chunk's CRC checked (a damaged file is decoded instead, and fails there). With
// `size`, the image's width and height. None for anything else.
// The IDAT data is gathered at the front of `png` itself (the file is not needed again).
std::optional<std::vector<std::uint8_t>> rgbStreamOfPNG(std::vector<std::uint8_t>&& png, int* width = nullptr,
                                                        int* height = nullptr) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return std::nullopt;
    std::size_t gathered = 0;  // stream bytes moved to the front of png
    bool headerSeen = false, ended = false;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = bigEndian(&png[at]);
        const char* type = reinterpret_cast<const char*>(&png[at + 4]);
        const std::size_t data = at + 8;
        if (length > png.size() - data - 4) return std::nullopt;
        if (libdeflate_crc32(0, &png[at + 4], length + 4) != bigEndian(&png[data + length])) return std::nullopt;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            // Bit depth 8, colour type 2 (RGB), deflate, filter method 0, no interlacing.
            if (length != 13 || png[data + 8] != 8 || png[data + 9] != 2 || png[data + 10] != 0 || png[data + 11] != 0 ||
                png[data + 12] != 0)
                return std::nullopt;
            if (width) *width = int(bigEndian(&png[data]));
            if (height) *height = int(bigEndian(&png[data + 4]));
            headerSeen = true;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            return std::nullopt;  // a transparent colour: the decoder's pixels differ from the stream's
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            std::memmove(png.data() + gathered, png.data() + data, length);
            gathered += length;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
            break;
        }
        at = data + length + 4;
    }
    // A zlib header for deflate without a preset dictionary.
    if (!headerSeen || !ended || gathered < 6 || (png[0] & 0x0F) != 8 || (png[1] & 0x20) != 0 || (png[0] << 8 | png[1]) % 31 != 0)
        return std::nullopt;
    png.resize(gathered);
    return std::move(png);
}

}  // namespace

namespace {

// Rows coded as PNG predictors code them (a filter type byte, then the row), one at a time: what
// /Predictor 15 undoes. A row like the one above is coded as all zeros up, any other as it stands:
// choosing for each row the predictor of smallest residuals saved 2 % of the parts' bytes (drawn
// interface, text and coverage) for a third more of the export's processor time.
class RowPredictor {
public:
    // `smooth`: every row predicted from its neighbours (Paeth), for blurred pictures, whose values
    // drift rather than repeat.
    RowPredictor(int width, int height, int bpp, bool smooth = false)
        : smooth_(smooth), bpp_(std::size_t(bpp)), row_(std::size_t(width) * std::size_t(bpp)),
          out_(std::make_unique_for_overwrite<std::uint8_t[]>((row_ + 1) * std::size_t(height))), previous_(row_, 0) {}
    // The row above the next one, as it was given (zeros before the first).
    const std::uint8_t* previous() const { return previous_.data(); }
    bool first() const { return written_ == 0; }
    // The rows given, compressed. None when that fails.
    std::optional<std::vector<std::uint8_t>> compressed(libdeflate_compressor* compressor) const {
        // Into room for the worst case, left unwritten (parts are mostly clear and come out small).
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor, written_);
        const auto room = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
        const std::size_t size = libdeflate_zlib_compress(compressor, out_.get(), written_, room.get(), bound);
        if (size == 0) return std::nullopt;
        return std::vector<std::uint8_t>(room.get(), room.get() + size);
    }
    void add(const std::uint8_t* cur) {
        std::uint8_t* o = out_.get() + written_;
        if (smooth_) {
            written_ += row_ + 1;
            o[0] = 4;
            const std::uint8_t* up = previous_.data();
            for (std::size_t i = 0; i < row_; ++i) {
                const int a = i >= bpp_ ? cur[i - bpp_] : 0, b = up[i], c = i >= bpp_ ? up[i - bpp_] : 0;
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                o[i + 1] = std::uint8_t(cur[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
            }
            std::memcpy(previous_.data(), cur, row_);
            return;
        }
        const bool same = written_ > 0 && std::memcmp(cur, previous_.data(), row_) == 0;
        written_ += row_ + 1;
        o[0] = same ? 2 : 0;
        if (same) {
            std::memset(o + 1, 0, row_);
            return;
        }
        std::memcpy(o + 1, cur, row_);
        std::memcpy(previous_.data(), cur, row_);
    }

private:
    bool smooth_;
    std::size_t bpp_, row_, written_ = 0;
    std::unique_ptr<std::uint8_t[]> out_;
    std::vector<std::uint8_t> previous_;
};

// The parts drawn over a page (drawings, a blur patch, a card's shadow). Level 12 saved 2.4 KB on
// ten pages and made the whole export 40 % slower: a blur patch is hundreds of kilobytes inflated.
constexpr int kSmallPartLevel = 6;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// A translucent image (premultiplied pixels, `stride` apart a row) as its colours without their
// coverage, and the coverage on its own as the soft mask. Where the coverage hides a pixel's colour
// (clear, or a faint edge whose premultiplied value the neighbour's colour gives as well) the
// neighbour's colour is taken, so the colour plane is flat wherever the drawing is and compresses to
// next to nothing.
std::optional<VelraPDFPageImage> translucentPageImage(const std::uint32_t* px, std::size_t stride, int width, int height,
                                                      libdeflate_compressor* compressor, bool smooth = false) {
    VelraPDFPageImage page;
    page.width = width;
    page.height = height;
    const std::size_t W = std::size_t(width);
    RowPredictor colours(width, height, 3, smooth), coverage(width, height, 1, smooth);
    std::vector<std::uint8_t> colour(W * 3), alpha(W);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = px + std::size_t(y) * stride;
        const std::uint8_t* above = colours.first() ? nullptr : colours.previous();
        std::uint32_t carried = 0;
        for (std::size_t x = 0; x < W; ++x) {
            const std::uint32_t p = row[x], a = p >> 24;
            alpha[x] = std::uint8_t(a);
            const std::uint32_t up = above ? std::uint32_t(above[x * 3]) << 16 | std::uint32_t(above[x * 3 + 1]) << 8 | above[x * 3 + 2] : 0;
            const std::uint32_t neighbour = x > 0 || !above ? carried : up;
            std::uint32_t out = neighbour;
            if (a == 255) {
                out = p & 0xFFFFFF;
            } else if (a != 0) {
                bool same = true;
                for (int shift = 0; shift < 24 && same; shift += 8)
                    same = std::abs(int((neighbour >> shift & 0xFF) * a) - int((p >> shift & 0xFF) * 255)) <= 127;
                if (!same) {
                    out = 0;
                    for (int shift = 0; shift < 24; shift += 8)
                        out |= std::min<std::uint32_t>(255, ((p >> shift & 0xFF) * 255 + a / 2) / a) << shift;
                }
            } else if (above) {
                out = up;
            }
            colour[x * 3] = std::uint8_t(out >> 16), colour[x * 3 + 1] = std::uint8_t(out >> 8), colour[x * 3 + 2] = std::uint8_t(out);
            carried = out;
        }
        colours.add(colour.data());
        coverage.add(alpha.data());
    }
    auto rgb = colours.compressed(compressor);
    auto mask = rgb ? coverage.compressed(compressor) : std::nullopt;
    if (!mask) return std::nullopt;
    page.colour = std::move(*rgb);
    page.alpha = std::move(*mask);
    return page;
}

}  // namespace

std::optional<VelraPDFPageImage> makePDFPageImage(const Image& image, int compressionLevel) {
    const int width = image.pixelWidth(), height = image.pixelHeight();
    if (width <= 0 || height <= 0) return std::nullopt;
    if (!image.isOpaque()) {
        const Compressor compressor(libdeflate_alloc_compressor(std::clamp(compressionLevel, 1, 9)));
        if (!compressor) return std::nullopt;
        return translucentPageImage(image.pixels(), std::size_t(width), width, height, compressor.get());
    }
    VelraPDFPageImage page;
    page.width = width;
    page.height = height;
    auto png = codec::encodePNG(image, codec::PngEncoderOptions{compressionLevel, 0});
    auto stream = png ? rgbStreamOfPNG(std::move(*png)) : std::nullopt;
    if (!stream) return std::nullopt;
    page.colour = std::move(*stream);
    return page;
}

struct VelraPDFFileStream {
    struct Chunk {
        std::uint64_t offset = 0;  // of the chunk's data
        std::uint32_t length = 0, crc = 0;  // crc: as the file stored it when the page was made
    };
    int fd = -1;
    std::vector<Chunk> chunks;  // the IDAT chunks, in order
    std::uint64_t size = 0;     // their data's bytes
    VelraPDFFileStream() = default;
    VelraPDFFileStream(const VelraPDFFileStream&) = delete;
    VelraPDFFileStream& operator=(const VelraPDFFileStream&) = delete;
    ~VelraPDFFileStream() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// A file stream is read in pieces of this size as it is written.
constexpr std::size_t kFilePiece = std::size_t(256) << 10;

bool readAt(int fd, std::uint8_t* data, std::size_t size, std::uint64_t at) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n, size -= std::size_t(n), at += std::uint64_t(n);
    }
    return true;
}

// The CRC of a chunk (its type, then its data read in pieces through `buffer`, each piece given to
// `piece` when there is one). None when the file cannot be read or `piece` refuses.
template <typename Piece>
std::optional<std::uint32_t> chunkCRC(int fd, const char* type, std::uint64_t at, std::uint32_t length,
                                      std::vector<std::uint8_t>& buffer, Piece&& piece) {
    std::uint32_t crc = libdeflate_crc32(0, type, 4);
    buffer.resize(std::min<std::size_t>(kFilePiece, std::max<std::size_t>(length, 1)));
    for (std::uint32_t done = 0; done < length;) {
        const std::size_t n = std::min<std::size_t>(buffer.size(), length - done);
        if (!readAt(fd, buffer.data(), n, at + done)) return std::nullopt;
        crc = libdeflate_crc32(crc, buffer.data(), n);
        if (!piece(buffer.data(), n)) return std::nullopt;
        done += std::uint32_t(n);
    }
    return crc;
}

}  // namespace

std::optional<VelraPDFPageImage> pdfPageImageOfPNGFile(const std::filesystem::path& path) {
    auto stream = std::make_shared<VelraPDFFileStream>();
    stream->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    if (stream->fd < 0 || ::fstat(stream->fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const std::uint64_t size = std::uint64_t(info.st_size);
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t head[8];
    if (size < 8 || !readAt(stream->fd, head, 8, 0) || std::memcmp(head, kSignature, 8) != 0) return std::nullopt;
    VelraPDFPageImage page;
    std::uint8_t zlibHeader[2];
    std::size_t zlibHeaderSeen = 0;
    bool headerSeen = false, ended = false;
    // The chunks' places and their stored checksums, their data not read: the stream's checksums are
    // verified as it is written, against these, so a damaged file or one changed since fails its
    // page there (as its decoding would fail), and each byte is read once.
    for (std::uint64_t at = 8; at + 12 <= size;) {
        std::uint8_t chunk[8];
        if (!readAt(stream->fd, chunk, 8, at)) return std::nullopt;
        const std::uint32_t length = bigEndian(chunk);
        const char* type = reinterpret_cast<const char*>(chunk + 4);
        const std::uint64_t data = at + 8;
        if (length > size - data - 4) return std::nullopt;
        std::uint8_t stored[4];
        if (!readAt(stream->fd, stored, 4, data + length)) return std::nullopt;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            std::uint8_t ihdr[17];
            if (length != 13 || !readAt(stream->fd, ihdr, 17, at + 4) || libdeflate_crc32(0, ihdr, 17) != bigEndian(stored))
                return std::nullopt;
            const std::uint8_t* h = ihdr + 4;
            // Bit depth 8, colour type 2 (RGB), deflate, filter method 0, no interlacing.
            if (h[8] != 8 || h[9] != 2 || h[10] != 0 || h[11] != 0 || h[12] != 0) return std::nullopt;
            page.width = int(bigEndian(h));
            page.height = int(bigEndian(h + 4));
            headerSeen = true;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            return std::nullopt;  // a transparent colour: the decoder's pixels differ from the stream's
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            const std::size_t wanted = std::min<std::size_t>(2 - zlibHeaderSeen, length);
            if (wanted > 0 && !readAt(stream->fd, zlibHeader + zlibHeaderSeen, wanted, data)) return std::nullopt;
            zlibHeaderSeen += wanted;
            stream->chunks.push_back({data, length, bigEndian(stored)});
            stream->size += length;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
            break;
        }
        at = data + length + 4;
    }
    // A zlib header for deflate without a preset dictionary.
    if (!headerSeen || !ended || stream->size < 6 || zlibHeaderSeen < 2 || (zlibHeader[0] & 0x0F) != 8 ||
        (zlibHeader[1] & 0x20) != 0 || (zlibHeader[0] << 8 | zlibHeader[1]) % 31 != 0 || page.width <= 0 ||
        page.height <= 0)
        return std::nullopt;
    page.colourFile = std::move(stream);
    return page;
}

namespace {

// A passed-through stream deflated again, piece by piece: a screenshot's stream is written as
// strips deflated apart, each in its own IDAT chunk and ending on a byte boundary, so a chunk
// inflates alone (closed by an empty final block) and deflates again alone, side by side on the
// encoder threads. A chunk deflated again stands in for the file's where it is smaller; the other
// chunks are still read from the file as the page is written. A stream not cut so passes through
// as it is.
// A chunk inflating to more than this is not a screenshot's strip (those hold at most a few MiB).
constexpr std::size_t kRepackChunkMost = std::size_t(16) << 20;
// Screenshots are deflated for speed when taken: strips mostly of photographs are coded without
// looking for repeats, which costs little where there are none and much where a strip also holds
// interface, text or a repeated picture (a gallery showing a photo twice in a row: a fifth to a
// third of the strip, measured). Only such strips gain from deflating again (the others come out
// the same or larger at any level), so each chunk's first rows are inflated and deflated quickly,
// and only the chunk where that promises most is deflated again, quickly too (the fastest level
// takes three quarters of what the deeper ones save, in a third of their time): inflating every
// chunk and deflating each that gained tripled the export's processor time on pages of photographs.
constexpr int kRepackLevel = 1, kSampleLevel = 1, kSampleRows = 8;
constexpr double kSampleGain = 0.95;
constexpr std::size_t kRepackedChunksMost = 1;
// Of a chunk's data, what is read for its sample: the first rows of a strip of photographs.
constexpr std::size_t kSampleRead = std::size_t(128) << 10;

struct RepackChunk {
    bool damaged = false;  // it, or the chunk before it, no longer holds what the file did
    double promise = 0;   // bytes its sample promises to save
    std::vector<std::uint8_t> replacement;  // the chunk's data deflated again, when smaller
};

// Clears the final-block bit of a complete raw deflate stream and ends it with an empty stored
// block on a byte boundary, so that another deflate stream may follow it. False when it does not
// inflate whole.
bool openDeflateStream(std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& scratch) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = data.data();
    z.avail_in = uInt(data.size());
    scratch.resize(std::size_t(64) << 10);
    std::size_t finalHeader = 0, end = 0;  // bit positions
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = scratch.data();
        z.avail_out = uInt(scratch.size());
        status = inflate(&z, Z_BLOCK);
        // At a block's end: the next block's header starts here, or the stream ends with the last.
        if (status == Z_OK && (z.data_type & 128)) {
            const std::size_t at = std::size_t(z.total_in) * 8 - std::size_t(z.data_type & 7);
            (z.data_type & 64 ? end : finalHeader) = at;
        }
        if (status == Z_BUF_ERROR && z.avail_out == 0) status = Z_OK;
    }
    const bool whole = status == Z_STREAM_END && z.avail_in == 0 && end > 0;
    inflateEnd(&z);
    if (!whole || (end + 7) / 8 != data.size()) return false;
    data[finalHeader >> 3] &= std::uint8_t(~(1u << (finalHeader & 7)));
    // The stored block's three header bits go in the padding after the last block when they fit.
    const int unused = int(data.size() * 8 - end);
    data.back() &= std::uint8_t(0xFF >> unused);
    if (unused < 3) data.push_back(0);
    data.insert(data.end(), {0x00, 0x00, 0xFF, 0xFF});
    return true;
}

// A chunk's working bytes.
struct RepackBuffers {
    std::unique_ptr<std::uint8_t[]> raw = std::make_unique_for_overwrite<std::uint8_t[]>(kRepackChunkMost);
    std::unique_ptr<std::uint8_t[]> check;  // a chunk deflated again, inflated
    std::vector<std::uint8_t> in, sample, packed;
};

// Chunks' working bytes, taken by each chunk and given back, kept while any page is being
// deflated again and let go when none is: fresh ones for every chunk cost their page faults, and
// their unmapping all the threads' address translations, each time (a third more of the export's
// time, measured), and the encoder threads outlive the export.
class RepackBufferPool {
public:
    static RepackBufferPool& shared() {
        static auto* pool = new RepackBufferPool();  // never destroyed: threads may still give back
        return *pool;
    }
    void enter() {
        std::lock_guard lock(mutex_);
        ++users_;
    }
    void leave() {
        std::vector<std::unique_ptr<RepackBuffers>> dropped;
        std::lock_guard lock(mutex_);
        if (--users_ == 0) dropped.swap(spare_);
    }
    std::unique_ptr<RepackBuffers> take() {
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                auto buffers = std::move(spare_.back());
                spare_.pop_back();
                return buffers;
            }
        }
        return std::make_unique<RepackBuffers>();
    }
    void give(std::unique_ptr<RepackBuffers> buffers) {
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(buffers));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<RepackBuffers>> spare_;
    int users_ = 0;
};

// Chunk `index` of `file` read into `buffers.in`, its checksum as the file stored it; the first
// holds the zlib header (`head` bytes), the last the Adler-32 (`tail`). Any other is followed there
// by an empty final block, so that its deflate data inflates alone as it stands.
bool readChunk(const VelraPDFFileStream& file, std::size_t index, RepackBuffers& buffers, std::size_t& head, std::size_t& tail) {
    static constexpr std::uint8_t kClosing[] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    const auto& place = file.chunks[index];
    const bool last = index + 1 == file.chunks.size();
    buffers.in.resize(place.length + (last ? 0 : sizeof kClosing));
    if (!readAt(file.fd, buffers.in.data(), place.length, place.offset) ||
        libdeflate_crc32(libdeflate_crc32(0, "IDAT", 4), buffers.in.data(), place.length) != place.crc)
        return false;
    if (!last) std::memcpy(buffers.in.data() + place.length, kClosing, sizeof kClosing);
    head = index == 0 ? 2 : 0, tail = last ? 4 : 0;
    return true;
}

using Decompressor = std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>;

// Inflates deflate data that ends in a final block into `buffers.raw`: its inflated size, none
// when it refers to bytes before it or does not end where its last block does.
std::optional<std::size_t> inflateAlone(libdeflate_decompressor* decompressor, const std::uint8_t* data, std::size_t size,
                                        RepackBuffers& buffers) {
    std::size_t used = 0, inflated = 0;
    if (libdeflate_deflate_decompress_ex(decompressor, data, size, buffers.raw.get(), kRepackChunkMost, &used, &inflated) !=
            LIBDEFLATE_SUCCESS ||
        used != size)
        return std::nullopt;
    return inflated;
}

// How many bytes deflating chunk `index` again promises to save: its first rows are inflated
// (only they, from the start of the chunk read alone), deflated quickly, and set against the bytes
// the chunk spent on them. The chunk is checked against the file when it is deflated again or
// written.
void sampleChunk(const VelraPDFFileStream& file, std::size_t index, std::size_t rowBytes, RepackChunk& chunk, RepackBuffers& buffers) {
    const auto& place = file.chunks[index];
    const std::size_t head = index == 0 ? 2 : 0, tail = index + 1 == file.chunks.size() ? 4 : 0;
    if (place.length < head + tail) return;
    const std::size_t data = place.length - head - tail, read = std::min(data, kSampleRead);
    buffers.in.resize(read);
    if (!readAt(file.fd, buffers.in.data(), read, place.offset + head)) return;
    thread_local const Compressor sampler(libdeflate_alloc_compressor(kSampleLevel));
    if (!sampler) return;
    std::vector<std::uint8_t>& rows = buffers.sample;
    rows.resize(rowBytes * kSampleRows);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return;
    z.next_in = buffers.in.data();
    z.avail_in = uInt(read);
    z.next_out = rows.data();
    z.avail_out = uInt(rows.size());
    int status = Z_OK;
    while (status == Z_OK && z.avail_out > 0 && z.avail_in > 0) status = inflate(&z, Z_NO_FLUSH);
    const std::size_t spent = z.total_in, made = z.total_out / rowBytes * rowBytes;
    inflateEnd(&z);
    if ((status != Z_OK && status != Z_STREAM_END) || made == 0 || spent == 0) return;
    buffers.packed.resize(libdeflate_deflate_compress_bound(sampler.get(), made));
    const std::size_t again = libdeflate_deflate_compress(sampler.get(), rows.data(), made, buffers.packed.data(), buffers.packed.size());
    if (again == 0 || double(again) >= kSampleGain * double(spent)) return;
    chunk.promise = double(data) * (1 - double(again) / double(spent));
}

// Deflates chunk `index` again where it inflates alone and begins where a block does (the chunk
// before it inflates alone too), keeping the new data only when it is smaller and inflates to the
// very bytes the chunk did, closed as the original was.
void repackChunk(const VelraPDFFileStream& file, std::size_t index, std::size_t rowBytes, RepackChunk& chunk, RepackBuffers& buffers) {
    thread_local const Decompressor decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    thread_local const Compressor compressor(libdeflate_alloc_compressor(kRepackLevel));
    if (!decompressor || !compressor) return;
    const bool last = index + 1 == file.chunks.size();
    const std::size_t closing = last ? 0 : 5;
    std::size_t head = 0, tail = 0;
    if (index > 0) {
        if (!readChunk(file, index - 1, buffers, head, tail)) {
            chunk.damaged = true;
            return;
        }
        if (buffers.in.size() < head + tail ||
            !inflateAlone(decompressor.get(), buffers.in.data() + head, buffers.in.size() - head - tail, buffers))
            return;
    }
    if (!readChunk(file, index, buffers, head, tail)) {
        chunk.damaged = true;
        return;
    }
    if (file.chunks[index].length < head + tail) return;
    const std::uint8_t* original = buffers.in.data();
    const std::size_t data = file.chunks[index].length - head - tail;
    const auto size = inflateAlone(decompressor.get(), original + head, last ? data : data + closing, buffers);
    if (!size || *size == 0 || *size % rowBytes != 0) return;
    // Deflated into the room its check inflates into after: a chunk that gains is smaller than its
    // inflated bytes.
    auto& check = buffers.check;
    if (!check) check = std::make_unique_for_overwrite<std::uint8_t[]>(kRepackChunkMost);
    const std::size_t deflated =
        libdeflate_deflate_compress(compressor.get(), buffers.raw.get(), *size, check.get(), std::min(data, kRepackChunkMost));
    // Not smaller even before its end is opened: the chunk stays as it is.
    if (deflated == 0 || deflated >= data) return;
    std::vector<std::uint8_t>& again = buffers.packed;
    again.assign(check.get(), check.get() + deflated);
    if (!last && !openDeflateStream(again, buffers.sample)) return;
    if (again.size() >= data) return;
    // Taken only once it inflates to the same bytes, closed as the original was.
    const std::size_t opened = again.size();
    if (!last) again.insert(again.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});
    std::size_t used = 0, checkedSize = 0;
    if (libdeflate_deflate_decompress_ex(decompressor.get(), again.data(), again.size(), check.get(), kRepackChunkMost, &used,
                                         &checkedSize) != LIBDEFLATE_SUCCESS ||
        used != again.size() || checkedSize != *size || std::memcmp(check.get(), buffers.raw.get(), *size) != 0)
        return;
    chunk.replacement.reserve(head + opened + tail);
    chunk.replacement.assign(original, original + head);
    chunk.replacement.insert(chunk.replacement.end(), again.begin(), again.begin() + std::ptrdiff_t(opened));
    chunk.replacement.insert(chunk.replacement.end(), original + head + data, original + head + data + tail);
}

// Runs `task(i, buffers)` for i below `count` on the encoder threads; false when memory ran short.
template <typename Task>
bool runRepackTasks(RepackBufferPool& pool, int count, Task&& task) {
    std::atomic<bool> shortOfMemory{false};
    codec::runOnEncoderThreads(count, [&](int i) {
        try {
            auto buffers = pool.take();
            task(std::size_t(i), *buffers);
            pool.give(std::move(buffers));
        } catch (const std::bad_alloc&) {
            shortOfMemory = true;
        }
    });
    return !shortOfMemory;
}

}  // namespace

std::uint64_t pdfPageImageStreamSize(const VelraPDFPageImage& image) {
    if (!image.colourFile) return image.colour.size();
    std::uint64_t size = image.colourFile->size;
    for (std::size_t i = 0; i < image.colourFileChunks.size() && i < image.colourFile->chunks.size(); ++i)
        if (!image.colourFileChunks[i].empty()) size += image.colourFileChunks[i].size() - image.colourFile->chunks[i].length;
    return size;
}

bool repackPDFPageImage(VelraPDFPageImage& image) {
    if (!image.colourFile || image.colourFile->chunks.empty()) return true;
    const VelraPDFFileStream& file = *image.colourFile;
    const std::size_t rowBytes = std::size_t(image.width) * 3 + 1;
    std::vector<RepackChunk> chunks(file.chunks.size());
    // Both passes share the working bytes of the chunks.
    RepackBufferPool& pool = RepackBufferPool::shared();
    pool.enter();
    const std::unique_ptr<RepackBufferPool, void (*)(RepackBufferPool*)> leave(&pool, [](RepackBufferPool* p) { p->leave(); });
    if (!runRepackTasks(pool, int(chunks.size()), [&](std::size_t i, RepackBuffers& buffers) { sampleChunk(file, i, rowBytes, chunks[i], buffers); }))
        return true;  // the file's own stream, as it is
    std::vector<std::size_t> promising;
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].promise > 0) promising.push_back(i);
    std::sort(promising.begin(), promising.end(), [&](std::size_t a, std::size_t b) { return chunks[a].promise > chunks[b].promise; });
    if (promising.size() > kRepackedChunksMost) promising.resize(kRepackedChunksMost);
    if (promising.empty() ||
        !runRepackTasks(pool, int(promising.size()), [&](std::size_t k, RepackBuffers& buffers) {
            repackChunk(file, promising[k], rowBytes, chunks[promising[k]], buffers);
        }))
        return true;
    // A file that no longer holds what it did fails the page now (the chunks not read here fail
    // it as it is written).
    if (std::any_of(chunks.begin(), chunks.end(), [](const RepackChunk& c) { return c.damaged; })) return false;
    std::vector<std::vector<std::uint8_t>> replaced(chunks.size());
    bool any = false;
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (!chunks[i].replacement.empty() && chunks[i].replacement.size() < file.chunks[i].length) {
            replaced[i] = std::move(chunks[i].replacement);
            any = true;
        }
    if (any) image.colourFileChunks = std::move(replaced);
    return true;
}

namespace {

VelraPDFPage pageOfImage(VelraPDFPageImage&& image) {
    VelraPDFPage page;
    page.image = std::move(image);
    return page;
}

bool hasAnnotations(const VelraEditorExportCanvas& canvas) {
    return !canvas.comments.empty() || std::any_of(canvas.strokes.begin(), canvas.strokes.end(), [](const auto& s) {
               return s && !s->normalisedPoints.empty();
           });
}

bool hasBlurStroke(const VelraEditorExportCanvas& canvas) {
    return std::any_of(canvas.strokes.begin(), canvas.strokes.end(), [](const auto& s) {
        return s && s->kind == VelraEditorStrokeKind::blur && !s->normalisedPoints.empty();
    });
}

// A drawing's image (a blur patch or a comment's shadow: small, drawn enlarged) as a soft-masked
// part.
std::optional<VelraPDFPage::Overlay> drawingImage(const VelraPDFDrawing& drawing) {
    const Image& image = *drawing.image;
    const Compressor compressor(libdeflate_alloc_compressor(kSmallPartLevel));
    if (!compressor) return std::nullopt;
    auto part = translucentPageImage(image.pixels(), std::size_t(image.pixelWidth()), image.pixelWidth(), image.pixelHeight(),
                                     compressor.get(), true);
    if (!part) return std::nullopt;
    part->smooth = true;
    VelraPDFPage::Overlay overlay;
    overlay.x = drawing.frame.x, overlay.y = drawing.frame.y;
    overlay.width = drawing.frame.width, overlay.height = drawing.frame.height;
    overlay.image = std::move(*part);
    return overlay;
}

VelraPDFPage::Overlay drawingOverlay(VelraPDFDrawing&& drawing) {
    VelraPDFPage::Overlay overlay;
    overlay.x = drawing.origin.x, overlay.y = drawing.origin.y;
    overlay.operators = std::move(drawing.operators);
    overlay.opacities = std::move(drawing.opacities);
    return overlay;
}

}  // namespace

std::optional<VelraPDFPage> makeExportPDFPage(const VelraEditorExportCanvas& canvas, int compressionLevel) {
    // The picture as its file holds it, or the bitmap compressed.
    std::optional<VelraPDFPageImage> base;
    if (const auto& file = canvas.image.file()) base = pdfPageImageOfPNGFile(*file);
    else if (const auto& bitmap = canvas.image.image()) base = makePDFPageImage(*bitmap, compressionLevel);
    if (base && !hasAnnotations(canvas)) return pageOfImage(std::move(*base));
    if (!base) {
        const ImageRef rendered = renderAnnotatedImage(canvas);
        auto image = rendered ? makePDFPageImage(*rendered, compressionLevel) : std::nullopt;
        if (!image) return std::nullopt;
        return pageOfImage(std::move(*image));
    }
    const int W = base->width, H = base->height;
    VelraPDFPage page = pageOfImage(std::move(*base));
    // As the rendering draws them: blur strokes, the other strokes, then the comments.
    try {
        // The picture's stream is deflated again while the annotations are drawn: the page takes
        // the longer of the two rather than both (on a blurred page, twice as long, measured under
        // load). The thread is joined on every way out of here.
        bool repacked = false;
        auto repack = [&] {
            try {
                repacked = repackPDFPageImage(page.image);
            } catch (const std::bad_alloc&) {
                repacked = false;
            }
        };
        std::optional<std::jthread> repacking;
        try {
            repacking.emplace(repack);
        } catch (const std::system_error&) {
            repack();  // no thread to be had: here, first
        }
        if (hasBlurStroke(canvas)) {
            // Only the part of the picture the blur samples is decoded.
            const std::optional<ExportPictureBlur> blur = exportPictureBlur(canvas, W, H);
            if (!blur) return std::nullopt;
            if (const VelraPDFDrawing patch = pdfBlurPatch(canvas, *blur, W, H); patch.image) {
                auto part = drawingImage(patch);
                if (!part) return std::nullopt;
                page.overlays.push_back(std::move(*part));
            }
        }
        if (VelraPDFDrawing strokes = pdfStrokeDrawing(canvas, W, H); !strokes.operators.empty())
            page.overlays.push_back(drawingOverlay(std::move(strokes)));
        for (VelraPDFDrawing& drawing : pdfCommentDrawings(canvas, W, H)) {
            if (!drawing.image) {
                page.overlays.push_back(drawingOverlay(std::move(drawing)));
                continue;
            }
            auto shadow = drawingImage(drawing);
            if (!shadow) return std::nullopt;
            page.overlays.push_back(std::move(*shadow));
        }
        if (repacking) repacking->join();
        if (!repacked) return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return page;
}

namespace {

// Whether a file's header is that of a PNG whose stream can pass through (pdfPageImageOfPNGFile
// verifies the rest).
bool headerPassesThrough(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint8_t head[29];
    const bool read = readAt(fd, head, sizeof head, 0);
    ::close(fd);
    return read && std::memcmp(head + 12, "IHDR", 4) == 0 && head[24] == 8 && head[25] == 2 && head[28] == 0;
}

}  // namespace

std::size_t exportPDFPageCost(const VelraEditorExportCanvas& canvas) {
    const std::size_t W = std::size_t(std::max(canvas.image.pixelWidth(), 0)), H = std::size_t(std::max(canvas.image.pixelHeight(), 0));
    const std::size_t rendered = W * H * 4 * 2;
    if (!canvas.image.file() || !headerPassesThrough(*canvas.image.file())) return rendered;
    // The file is read in pieces; on an annotated page, as much again is allowed for its chunks
    // being sampled and deflated again (a few of them at once, each inflated); annotations are drawings (text) and small images (a card's shadow at a fraction of its
    // pixels), and blur strokes sample at most the picture's pixels.
    std::error_code error;
    const std::size_t held = hasAnnotations(canvas) ? std::size_t(std::filesystem::file_size(*canvas.image.file(), error)) : 0;
    return kFilePiece + (error ? 0 : held) + (hasAnnotations(canvas) ? W * kAnnotationTile * 4 : 0) +
           (hasBlurStroke(canvas) ? W * H * 4 : 0);
}

// ---- Writer ----

VelraPDFStreamWriter::VelraPDFStreamWriter(Sink sink) : sink_(std::move(sink)) {}

bool VelraPDFStreamWriter::put(const std::string& text) {
    offset_ += text.size();
    return sink_(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool VelraPDFStreamWriter::put(const std::vector<std::uint8_t>& bytes) { return put(bytes.data(), bytes.size()); }

bool VelraPDFStreamWriter::put(const std::uint8_t* data, std::size_t size) {
    offset_ += size;
    return sink_(data, size);
}

int VelraPDFStreamWriter::beginObject(int number) {
    if (number == 0) {
        offsets_.push_back(0);
        number = int(offsets_.size());
    }
    offsets_[std::size_t(number - 1)] = offset_;
    return number;
}

bool VelraPDFStreamWriter::begin() {
    offsets_ = {0, 0};  // 1: the catalogue, 2: the page tree, both written at the end
    // A binary comment line tells transfer tools the file is not text.
    return put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

// The image's XObject (and its soft mask first, when it has one); its object number, 0 on failure.
int VelraPDFStreamWriter::putImage(const VelraPDFPageImage& image) {
    // A part drawn the same way twice (a comment at the same place on two pages) is written once.
    const std::size_t bytes = image.colour.size() + image.alpha.size();
    const bool shareable = !image.colourFile && bytes <= kShareableImageBytes;
    std::uint32_t key = 0;
    if (shareable) {
        key = libdeflate_crc32(libdeflate_crc32(std::uint32_t(image.width) * 31 + std::uint32_t(image.height), image.colour.data(),
                                                image.colour.size()),
                               image.alpha.data(), image.alpha.size());
        for (auto [at, end] = written_.equal_range(key); at != end; ++at) {
            const WrittenImage& seen = at->second;
            if (seen.width == image.width && seen.height == image.height && seen.colour == image.colour && seen.alpha == image.alpha)
                return seen.object;
        }
    }
    const std::string w = std::to_string(image.width), h = std::to_string(image.height);
    int mask = 0;
    if (!image.alpha.empty()) {
        mask = beginObject();
        const bool ok = put(std::to_string(mask) + " 0 obj\n<< /Subtype /Image /Width " + w + " /Height " + h +
                            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 "
                            "/Columns " +
                            w + " >> /Length " + std::to_string(image.alpha.size()) + (image.smooth ? " /Interpolate true" : "") +
                            " >>\nstream\n") &&
                        put(image.alpha) && put("\nendstream\nendobj\n");
        if (!ok) return 0;
    }
    const int object = beginObject();
    const std::uint64_t length = pdfPageImageStreamSize(image);
    std::string head = std::to_string(object) + " 0 obj\n<< /Subtype /Image /Width " + w + " /Height " + h +
                       " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 "
                       "/Colors 3 /Columns " +
                       w + " >> /Length " + std::to_string(length);
    if (mask) head += " /SMask " + std::to_string(mask) + " 0 R";
    if (image.smooth) head += " /Interpolate true";
    if (!put(head + " >>\nstream\n")) return 0;
    if (const auto& file = image.colourFile) {
        // Each chunk checked against the checksum the file held when the page was made.
        for (std::size_t i = 0; i < file->chunks.size(); ++i) {
            const auto& chunk = file->chunks[i];
            if (i < image.colourFileChunks.size() && !image.colourFileChunks[i].empty()) {
                if (!put(image.colourFileChunks[i])) return 0;
                continue;
            }
            bool written = true;
            const auto crc = chunkCRC(file->fd, "IDAT", chunk.offset, chunk.length, buffer_,
                                      [&](const std::uint8_t* p, std::size_t n) { return written = put(p, n); });
            if (!written) return 0;
            if (crc != chunk.crc) {
                sourceFailed_ = true;
                return 0;
            }
        }
    } else if (!put(image.colour)) {
        return 0;
    }
    if (!put("\nendstream\nendobj\n")) return 0;
    if (shareable && keptImageBytes_ + bytes <= kKeptImageBytes) {
        keptImageBytes_ += bytes;
        written_.emplace(key, WrittenImage{image.width, image.height, image.colour, image.alpha, object});
    }
    return object;
}

namespace {

// A content stream's bytes and the filter they need: compressed, unless that gains nothing.
std::string streamHead(const std::string& content, std::vector<std::uint8_t>& packed) {
    packed.clear();
    if (content.size() > 256) {
        const Compressor compressor(libdeflate_alloc_compressor(kSmallPartLevel));
        if (compressor) {
            packed.resize(libdeflate_zlib_compress_bound(compressor.get(), content.size()));
            packed.resize(libdeflate_zlib_compress(compressor.get(), content.data(), content.size(), packed.data(), packed.size()));
            if (!packed.empty() && packed.size() < content.size())
                return " /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode";
        }
    }
    packed.clear();
    return " /Length " + std::to_string(content.size());
}

}  // namespace

bool VelraPDFStreamWriter::putStream(const std::string& head, const std::string& content) {
    std::vector<std::uint8_t> packed;
    const std::string length = streamHead(content, packed);
    return put(head + length + " >>\nstream\n") && (packed.empty() ? put(content) : put(packed)) && put("\nendstream\nendobj\n");
}

// A drawing as a form XObject in pixels from the page's top left; its object number, 0 on failure.
int VelraPDFStreamWriter::putDrawing(const VelraPDFPage::Overlay& drawing) {
    std::string resources;
    if (!drawing.opacities.empty()) {
        resources = " /Resources << /ExtGState <<";
        for (std::size_t k = 0; k < drawing.opacities.size(); ++k) {
            char state[64];
            std::snprintf(state, sizeof state, " /GS%zu << /CA %.4g /ca %.4g >>", k, drawing.opacities[k], drawing.opacities[k]);
            resources += state;
        }
        resources += " >> >>";
    }
    std::string key = resources + drawing.operators;
    if (const auto seen = writtenDrawings_.find(key); seen != writtenDrawings_.end()) return seen->second;
    const int object = beginObject();
    // The page clips it; the box only has to hold it.
    if (!putStream(std::to_string(object) + " 0 obj\n<< /Type /XObject /Subtype /Form /BBox [-100000 -100000 100000 100000]" + resources,
                   drawing.operators))
        return 0;
    if (keptImageBytes_ + key.size() <= kKeptImageBytes) {
        keptImageBytes_ += key.size();
        writtenDrawings_.emplace(std::move(key), object);
    }
    return object;
}

bool VelraPDFStreamWriter::addPage(const VelraPDFPage& page) {
    const int W = page.image.width, H = page.image.height;
    const std::string w = std::to_string(W), h = std::to_string(H);
    std::string content = "q\n" + w + " 0 0 " + h + " 0 0 cm\n/Im0 Do\nQ\n";
    std::string resources = "/Im0 ";
    const int base = putImage(page.image);
    if (!base) return false;
    resources += std::to_string(base) + " 0 R";
    for (std::size_t i = 0; i < page.overlays.size(); ++i) {
        const auto& overlay = page.overlays[i];
        const bool image = overlay.operators.empty();
        const int object = image ? putImage(overlay.image) : putDrawing(overlay);
        if (!object) return false;
        const std::string name = "/Im" + std::to_string(i + 1);
        resources += " " + name + " " + std::to_string(object) + " 0 R";
        // PDF's origin is the bottom left.
        content += "q\n";
        if (image) {
            const double width = overlay.width > 0 ? overlay.width : overlay.image.width;
            const double height = overlay.height > 0 ? overlay.height : overlay.image.height;
            appendPDFNumber(content, width);
            content += "0 0 ";
            appendPDFNumber(content, height);
            appendPDFNumber(content, overlay.x);
            appendPDFNumber(content, H - overlay.y - height);
        } else {
            content += "1 0 0 -1 ";
            appendPDFNumber(content, overlay.x);
            appendPDFNumber(content, H - overlay.y);
        }
        content += "cm\n" + name + " Do\nQ\n";
    }
    const int contents = beginObject();
    if (!putStream(std::to_string(contents) + " 0 obj\n<<", content)) return false;
    const int object = beginObject();
    pages_.push_back(object);
    return put(std::to_string(object) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
               "] /Resources << /XObject << " + resources + " >> >> /Contents " + std::to_string(contents) +
               " 0 R >>\nendobj\n");
}

bool VelraPDFStreamWriter::finish() {
    std::string kids;
    for (int p : pages_) kids += std::to_string(p) + " 0 R ";
    beginObject(2);
    if (!put("2 0 obj\n<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages_.size()) + " >>\nendobj\n"))
        return false;
    beginObject(1);
    if (!put("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n")) return false;
    const std::uint64_t xref = offset_;
    std::string table = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    char entry[24];
    for (std::uint64_t at : offsets_) {
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(at));
        table += entry;
    }
    table += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n";
    return put(table);
}

// ---- The whole document ----

VelraPDFExportResult writeGroupedPDF(const std::filesystem::path& path, int pageCount,
                                     const std::function<std::optional<VelraPDFPage>(int)>& makePage,
                                     const std::function<std::size_t(int)>& pageCost, const VelraPDFWriteOptions& options) {
    if (pageCount <= 0) return VelraPDFExportResult::prepareFailed;
    const int workers = std::clamp(int(std::thread::hardware_concurrency()), 1, pageCount);
    auto cancelled = [&] { return options.cancelled && options.cancelled->load(); };

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<VelraPDFPage>> ready(static_cast<std::size_t>(pageCount));
    std::vector<bool> done(std::size_t(pageCount), false);
    int next = 0, written = 0, inFlight = 0;
    std::size_t inFlightBytes = 0;
    bool stop = false;

    auto work = [&] {
        for (;;) {
            int i;
            std::size_t charged;
            {
                std::unique_lock lock(mutex);
                // No more pages taken than there are workers ahead of the writer (the finished ones
                // wait small and compressed), and no more in the making than the budget holds.
                changed.wait(lock, [&] {
                    return stop || next >= pageCount ||
                           (next - written < workers &&
                            (inFlight == 0 || inFlightBytes + pageCost(next) <= options.memoryBudget));
                });
                if (stop || next >= pageCount) return;
                i = next++;
                charged = pageCost(i);
                inFlightBytes += charged;
                ++inFlight;
            }
            std::optional<VelraPDFPage> page;
            if (!cancelled()) page = makePage(i);
            std::lock_guard lock(mutex);
            inFlightBytes -= charged;
            --inFlight;
            ready[std::size_t(i)] = std::move(page);
            done[std::size_t(i)] = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < workers; ++k) threads.emplace_back(work);

    files::AtomicFileWriter file;
    std::string why;
    bool saved = file.open(path, 0644, &why);
    VelraPDFStreamWriter writer([&](const std::uint8_t* data, std::size_t size) {
        saved = saved && !cancelled() && file.write({data, size}, &why);
        return saved;
    });
    writer.begin();
    VelraPDFExportResult result = VelraPDFExportResult::written;
    for (int i = 0; i < pageCount && result == VelraPDFExportResult::written && saved; ++i) {
        std::optional<VelraPDFPage> page;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return bool(done[std::size_t(i)]); });
            page = std::move(ready[std::size_t(i)]);
            ready[std::size_t(i)].reset();
        }
        if (cancelled()) result = VelraPDFExportResult::cancelled;
        else if (!page) result = VelraPDFExportResult::prepareFailed;
        else if (saved && !writer.addPage(*page) && writer.sourceFailed()) result = VelraPDFExportResult::prepareFailed;
        page.reset();
        std::lock_guard lock(mutex);
        ++written;
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        changed.notify_all();
    }
    for (auto& t : threads) t.join();
    if (cancelled()) result = VelraPDFExportResult::cancelled;
    if (result != VelraPDFExportResult::written) {
        file.cancel();
        return result;
    }
    if (saved) writer.finish();
    if (cancelled()) {
        file.cancel();
        return VelraPDFExportResult::cancelled;
    }
    if (!saved || !file.commit(&why)) {
        if (options.error) *options.error = why;
        return VelraPDFExportResult::saveFailed;
    }
    return VelraPDFExportResult::written;
}

VelraPDFExportResult writeGroupedPDF(const std::filesystem::path& path, int pageCount,
                                     const std::function<ImageRef(int)>& renderPage, const VelraPDFWriteOptions& options) {
    // Until a page's size is known, the largest rendered so far stands in (none yet: the budget).
    std::atomic<std::size_t> largestSeen{0};
    auto cost = [&](int i) -> std::size_t {
        const std::size_t pixels = options.pagePixels ? options.pagePixels(i) : 0;
        if (pixels) return pixels * 4 * 2;
        const std::size_t seen = largestSeen.load();
        return seen ? seen : options.memoryBudget;
    };
    auto make = [&](int i) -> std::optional<VelraPDFPage> {
        const ImageRef image = renderPage(i);
        if (!image) return std::nullopt;
        const std::size_t bytes = std::size_t(image->pixelWidth()) * std::size_t(image->pixelHeight()) * 4 * 2;
        for (std::size_t seen = largestSeen.load(); bytes > seen && !largestSeen.compare_exchange_weak(seen, bytes);) {
        }
        auto compressed = makePDFPageImage(*image, options.compressionLevel);
        if (!compressed) return std::nullopt;
        return pageOfImage(std::move(*compressed));
    };
    return writeGroupedPDF(path, pageCount, make, cost, options);
}

}  // namespace velra
