#include "core/PngEncoder.h"

#include <libdeflate.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <thread>

namespace velra::codec {

namespace {

// PNG row filter types.
enum PngFilter : std::uint8_t { filterNone = 0, filterUp = 2, filterPaeth = 4 };

// Below this many raw bytes a strip costs more in thread start-up and lost context than it gains.
constexpr std::size_t kMinimumStripBytes = 256 * 1024;
// Above this many raw bytes a strip is cut again, so that the rows a thread filters and keeps
// for the next image stay small.
constexpr std::size_t kMaximumStripBytes = 2 * 1024 * 1024;
// Threads at most, whatever the processors.
constexpr int kMaximumThreads = 16;

inline std::uint8_t unpremultiply(std::uint32_t c, std::uint32_t a) {
    if (a == 0) return 0;
    std::uint32_t v = (c * 255 + a / 2) / a;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// Converts one row to what the PNG holds: RGB when the image is opaque, else unpremultiplied RGBA.
void packPngRow(const std::uint32_t* src, int width, bool opaque, std::uint8_t* d) {
    if (opaque) {
        for (int x = 0; x < width; ++x, d += 3) {
            std::uint32_t px = src[x];
            d[0] = static_cast<std::uint8_t>(px >> 16);
            d[1] = static_cast<std::uint8_t>(px >> 8);
            d[2] = static_cast<std::uint8_t>(px);
        }
        return;
    }
    for (int x = 0; x < width; ++x, d += 4) {
        std::uint32_t px = src[x];
        std::uint32_t a = px >> 24;
        if (a == 255) {
            d[0] = static_cast<std::uint8_t>(px >> 16);
            d[1] = static_cast<std::uint8_t>(px >> 8);
            d[2] = static_cast<std::uint8_t>(px);
        } else {
            d[0] = unpremultiply((px >> 16) & 0xFF, a);
            d[1] = unpremultiply((px >> 8) & 0xFF, a);
            d[2] = unpremultiply(px & 0xFF, a);
        }
        d[3] = static_cast<std::uint8_t>(a);
    }
}

// Writes the filter byte and the filtered row; `above` is the packed row above (zeros for the first).
void filterRow(PngFilter filter, const std::uint8_t* current, const std::uint8_t* above, std::size_t rowBytes,
               std::size_t bpp, std::uint8_t* out) {
    *out++ = filter;
    switch (filter) {
    case filterNone:
        std::memcpy(out, current, rowBytes);
        return;
    case filterUp:
        for (std::size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<std::uint8_t>(current[i] - above[i]);
        return;
    case filterPaeth:
        for (std::size_t i = 0; i < bpp && i < rowBytes; ++i)
            out[i] = static_cast<std::uint8_t>(current[i] - above[i]);  // left and upper-left are 0: the predictor is up
        for (std::size_t i = bpp; i < rowBytes; ++i) {
            int left = current[i - bpp], up = above[i], upLeft = above[i - bpp];
            int p = left + up - upLeft, pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
            int predictor = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
            out[i] = static_cast<std::uint8_t>(current[i] - predictor);
        }
        return;
    }
}

// Packed rows, the one above and the current one, reused from row to row.
struct RowScratch {
    std::vector<std::uint8_t> above, current;
};

// Packs and filters rows [first, last) into `out` (rowBytes + 1 bytes each).
void filterRows(const Image& image, bool opaque, PngFilter filter, int first, int last, RowScratch& scratch,
                std::uint8_t* out) {
    const int width = image.pixelWidth();
    const std::size_t bpp = opaque ? 3 : 4, rowBytes = static_cast<std::size_t>(width) * bpp;
    scratch.above.assign(rowBytes, 0);
    scratch.current.resize(rowBytes);
    if (first > 0 && filter != filterNone)
        packPngRow(image.pixels() + static_cast<std::size_t>(first - 1) * width, width, opaque, scratch.above.data());
    for (int y = first; y < last; ++y, out += rowBytes + 1) {
        packPngRow(image.pixels() + static_cast<std::size_t>(y) * width, width, opaque, scratch.current.data());
        filterRow(filter, scratch.current.data(), scratch.above.data(), rowBytes, bpp, out);
        std::swap(scratch.above, scratch.current);
    }
}

// Size of `data` deflated at `level`; none when it cannot be compressed.
std::optional<std::size_t> deflatedSize(libdeflate_compressor* compressor, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(compressor, data.size()));
    const std::size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
    if (size == 0) return std::nullopt;
    return size;
}

// A thread's compressor, inflater and buffers, kept from strip to strip: fresh ones fault in their
// pages on every screenshot, which costs more than the deflate on some virtual machines.
struct StripWorkspace {
    libdeflate_compressor* compressor = nullptr;
    int compressorLevel = -1;
    z_stream inflater{};
    bool inflaterReady = false;
    std::vector<std::uint8_t> filtered;
    std::vector<std::uint8_t> scratchOut;
    RowScratch scratch;

    StripWorkspace() = default;
    StripWorkspace(const StripWorkspace&) = delete;
    StripWorkspace& operator=(const StripWorkspace&) = delete;
    ~StripWorkspace() {
        if (compressor) libdeflate_free_compressor(compressor);
        if (inflaterReady) inflateEnd(&inflater);
    }

    libdeflate_compressor* compressorAt(int level) {
        if (compressor && compressorLevel == level) return compressor;
        if (compressor) libdeflate_free_compressor(compressor);
        compressor = libdeflate_alloc_compressor(level);
        compressorLevel = compressor ? level : -1;
        return compressor;
    }

    // A raw inflater, reset.
    z_stream* rawInflater() {
        if (!inflaterReady) inflaterReady = inflateInit2(&inflater, -15) == Z_OK;
        else if (inflateReset(&inflater) != Z_OK) return nullptr;
        return inflaterReady ? &inflater : nullptr;
    }
};

StripWorkspace& threadWorkspace() {
    thread_local StripWorkspace workspace;
    return workspace;
}

// The filter for the whole image, chosen by deflating a sample of rows each way at the level the
// image is written at (at a lower level the ranking differs: lazy matching favours unfiltered
// rows). libpng's own per-row heuristic (least sum of differences) rarely picks "none", yet on
// screenshots of flat interface and text "none" is both the smallest and by far the fastest;
// photos and gradients want a predictor.
PngFilter choosePngFilter(const Image& image, bool opaque, int level) {
    if (level == 0) return filterNone;
    libdeflate_compressor* compressor = threadWorkspace().compressorAt(level);
    if (!compressor) return filterUp;
    const int width = image.pixelWidth(), height = image.pixelHeight();
    const std::size_t bpp = opaque ? 3 : 4, rowBytes = static_cast<std::size_t>(width) * bpp;
    const int bands = std::min(12, height);
    std::vector<std::uint8_t> above(rowBytes), current(rowBytes);
    std::vector<std::uint8_t> samples[3];  // none, up, paeth: filter byte + filtered row, per sampled row
    constexpr PngFilter kinds[3] = {filterNone, filterUp, filterPaeth};
    for (auto& buffer : samples) buffer.reserve(static_cast<std::size_t>(bands) * 4 * (rowBytes + 1));
    for (int band = 0; band < bands; ++band) {
        int first = static_cast<int>(static_cast<long long>(band) * height / bands);
        for (int y = first; y < std::min(first + 4, height); ++y) {
            if (y > 0)
                packPngRow(image.pixels() + static_cast<std::size_t>(y - 1) * width, width, opaque, above.data());
            else
                std::fill(above.begin(), above.end(), 0);
            packPngRow(image.pixels() + static_cast<std::size_t>(y) * width, width, opaque, current.data());
            for (int k = 0; k < 3; ++k) {
                const std::size_t at = samples[k].size();
                samples[k].resize(at + rowBytes + 1);
                filterRow(kinds[k], current.data(), above.data(), rowBytes, bpp, samples[k].data() + at);
            }
        }
    }
    std::size_t sizes[3];
    for (int k = 0; k < 3; ++k) {
        auto size = deflatedSize(compressor, samples[k]);
        if (!size) return filterUp;
        sizes[k] = *size;
    }
    // Prefer the cheaper filter unless a costlier one clearly wins.
    int best = 0;
    if (sizes[1] * 100 < sizes[best] * 98) best = 1;
    if (sizes[2] * 100 < sizes[best] * 97) best = 2;
    return kinds[best];
}

int allowedProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Worker threads that stay for the process: a thread started per strip pays its start-up, and a
// new thread waits longer for a processor than a sleeping one that is woken.
class StripPool {
public:
    static StripPool& shared() {
        static auto* pool = new StripPool();  // never destroyed: its workers sleep until the process ends
        return *pool;
    }

    // Runs task(0) ... task(count - 1), on this thread and on up to count - 1 workers, and returns
    // when all have run.
    void run(int count, const std::function<void(int)>& task) {
        auto job = std::make_shared<Job>();
        job->task = &task;
        job->count = count;
        job->remaining = count;
        if (count > 1) {
            std::lock_guard lock(mutex_);
            jobs_.push_back(job);
            const int wanted = std::min(count, std::min(allowedProcessors(), kMaximumThreads)) - 1;
            while (workers_ < wanted) {
                try {
                    std::thread([this] { work(); }).detach();
                    ++workers_;
                } catch (const std::exception&) {
                    break;  // no more threads to be had: the ones there (or this thread alone) do the rest
                }
            }
        }
        wake_.notify_all();
        drain(*job);
        std::unique_lock lock(job->mutex);
        job->done.wait(lock, [&] { return job->remaining == 0; });
        lock.unlock();
        std::lock_guard poolLock(mutex_);
        std::erase(jobs_, job);
    }

private:
    struct Job {
        const std::function<void(int)>* task = nullptr;
        int count = 0;
        std::atomic<int> next{0};
        std::mutex mutex;
        std::condition_variable done;
        int remaining = 0;
    };

    static void drain(Job& job) {
        for (int i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) {
            (*job.task)(i);
            std::lock_guard lock(job.mutex);
            if (--job.remaining == 0) job.done.notify_all();
        }
    }

    void work() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] {
                    while (!jobs_.empty() && jobs_.front()->next.load() >= jobs_.front()->count) jobs_.pop_front();
                    return !jobs_.empty();
                });
                job = jobs_.front();
            }
            drain(*job);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> jobs_;
    int workers_ = 0;
};

// One strip's share of the zlib stream.
struct Strip {
    int first = 0, last = 0;
    // Left uninitialised: only the pages deflate writes are ever touched (page faults are most of
    // the cost of a large fresh buffer, on virtual machines above all).
    std::unique_ptr<std::uint8_t[]> deflated;
    std::size_t size = 0, capacity = 0;
    std::uint32_t adler = 1;  // of the strip's filtered rows alone
    std::uint32_t crc = 0;    // of the deflated bytes
    bool ok = false;

    std::span<const std::uint8_t> bytes() const { return {deflated.get(), size}; }
};

// Turns a complete raw deflate stream into one that the next strip's stream may follow: the
// final-block bit of its last block is cleared and an empty stored block brings it to a byte
// boundary (what a zlib full flush leaves). The last block is found by inflating the stream a
// block at a time; `room` must allow five more bytes. False when the stream does not inflate.
bool openDeflateEnd(std::uint8_t* data, std::size_t& size, StripWorkspace& workspace) {
    z_stream* stream = workspace.rawInflater();
    if (!stream || size == 0) return false;
    workspace.scratchOut.resize(64 * 1024);
    stream->next_in = data;
    stream->avail_in = static_cast<uInt>(size);
    // The first block's header starts at bit 0.
    bool last = data[0] & 1;
    if (last) data[0] &= std::uint8_t(~1u);
    for (;;) {
        stream->next_out = workspace.scratchOut.data();
        stream->avail_out = static_cast<uInt>(workspace.scratchOut.size());
        const int status = inflate(stream, Z_BLOCK);
        if (status == Z_STREAM_END) break;  // only reached when the bit was never found
        if (status != Z_OK && status != Z_BUF_ERROR) return false;
        if (status == Z_BUF_ERROR && stream->avail_in == 0) return false;
        if (!(stream->data_type & 128)) continue;
        if (last) break;  // the end of the block that was last
        // The next block's header begins at the first bit not yet consumed.
        const int unused = stream->data_type & 7;
        std::uint8_t* at = unused ? stream->next_in - 1 : stream->next_in;
        if (!unused && stream->avail_in == 0) return false;
        const std::uint8_t bit = unused ? std::uint8_t(0x100 >> unused) : 1;
        last = *at & bit;
        if (last) *at &= std::uint8_t(~bit);
    }
    if (!last || stream->avail_in != 0) return false;
    // The padding bits after the block's end become the stored block's three header bits (0, 00)
    // when they fit, else a zero byte holds them; then its LEN 0 and NLEN.
    const int unused = stream->data_type & 7;
    data[size - 1] &= std::uint8_t(0xFF >> unused);
    if (unused < 3) data[size++] = 0;
    for (std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) data[size++] = b;
    return true;
}

// Filters the strip's rows into one buffer and deflates it whole (libdeflate, about twice as fast
// as zlib at a smaller size). Strips cannot share a window, so each starts without one: the strip
// count keeps them large enough that this costs next to nothing.
void encodeStrip(const Image& image, bool opaque, PngFilter filter, int level, bool isLast, Strip& strip) {
    const std::size_t rowBytes = static_cast<std::size_t>(image.pixelWidth()) * (opaque ? 3 : 4) + 1;
    StripWorkspace& workspace = threadWorkspace();
    libdeflate_compressor* compressor = workspace.compressorAt(level);
    if (!compressor) return;
    const std::size_t rowsBytes = rowBytes * static_cast<std::size_t>(strip.last - strip.first);
    workspace.filtered.resize(rowsBytes);
    filterRows(image, opaque, filter, strip.first, strip.last, workspace.scratch, workspace.filtered.data());
    // Room for the worst case plus the empty stored block that ends a strip.
    strip.capacity = libdeflate_deflate_compress_bound(compressor, rowsBytes) + 8;
    strip.deflated.reset(new (std::nothrow) std::uint8_t[strip.capacity]);
    if (!strip.deflated) return;
    strip.size = libdeflate_deflate_compress(compressor, workspace.filtered.data(), rowsBytes, strip.deflated.get(),
                                             strip.capacity - 8);
    if (strip.size == 0) return;
    if (!isLast && !openDeflateEnd(strip.deflated.get(), strip.size, workspace)) return;
    strip.adler = libdeflate_adler32(1, workspace.filtered.data(), rowsBytes);
    strip.crc = libdeflate_crc32(0, strip.deflated.get(), strip.size);
    strip.ok = true;
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    out.insert(out.end(), bytes, bytes + 4);
}

// A chunk whose data is `head`, then `body` (with its CRC already known), then `tail`.
void putChunk(std::vector<std::uint8_t>& out, const char* type, std::span<const std::uint8_t> head,
              std::span<const std::uint8_t> body, std::uint32_t bodyCrc, std::span<const std::uint8_t> tail) {
    putBigEndian(out, static_cast<std::uint32_t>(head.size() + body.size() + tail.size()));
    const std::size_t crcFrom = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), head.begin(), head.end());
    uLong crc = crc32(0, out.data() + crcFrom, static_cast<uInt>(out.size() - crcFrom));
    out.insert(out.end(), body.begin(), body.end());
    crc = crc32_combine(crc, bodyCrc, static_cast<z_off_t>(body.size()));
    // zlib's crc32 starts over when given no buffer.
    if (!tail.empty()) {
        out.insert(out.end(), tail.begin(), tail.end());
        crc = crc32(crc, tail.data(), static_cast<uInt>(tail.size()));
    }
    putBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

void runOnEncoderThreads(int count, const std::function<void(int)>& task) {
    if (count > 0) StripPool::shared().run(count, task);
}

int allowedEncoderThreads() { return std::min(allowedProcessors(), kMaximumThreads); }

int automaticPngStripCount(int width, int height, bool opaque) {
    if (width <= 0 || height <= 0) return 1;
    const std::size_t raw = static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * (opaque ? 3 : 4) + 1);
    const std::size_t bySize = std::max<std::size_t>(1, raw / kMinimumStripBytes);
    const std::size_t byProcessors = std::min<std::size_t>(bySize, std::min(allowedProcessors(), kMaximumThreads));
    const std::size_t byMemory = (raw + kMaximumStripBytes - 1) / kMaximumStripBytes;
    return static_cast<int>(std::clamp<std::size_t>(std::max(byProcessors, byMemory), 1, static_cast<std::size_t>(height)));
}

std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image, const PngEncoderOptions& options) {
    const int width = image.pixelWidth(), height = image.pixelHeight();
    if (width <= 0 || height <= 0) return std::nullopt;
    const int level = std::clamp(options.compressionLevel, 0, 9);
    const bool opaque = image.isOpaque();
    const PngFilter filter = choosePngFilter(image, opaque, level);
    const int count = options.strips > 0 ? std::min(options.strips, height) : automaticPngStripCount(width, height, opaque);

    std::vector<Strip> strips(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        strips[i].first = static_cast<int>(static_cast<long long>(height) * i / count);
        strips[i].last = static_cast<int>(static_cast<long long>(height) * (i + 1) / count);
    }
    StripPool::shared().run(count, [&](int i) { encodeStrip(image, opaque, filter, level, i == count - 1, strips[i]); });

    std::size_t deflatedTotal = 0;
    std::uint32_t adler = 1;
    for (const Strip& strip : strips) {
        if (!strip.ok) return std::nullopt;
        deflatedTotal += strip.size;
        const std::size_t rowsBytes =
            static_cast<std::size_t>(strip.last - strip.first) * (static_cast<std::size_t>(width) * (opaque ? 3 : 4) + 1);
        adler = static_cast<std::uint32_t>(adler32_combine(adler, strip.adler, static_cast<z_off_t>(rowsBytes)));
    }

    std::vector<std::uint8_t> out;
    out.reserve(deflatedTotal + 64 + 12 * strips.size());
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), kSignature, kSignature + 8);
    std::vector<std::uint8_t> header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, static_cast<std::uint8_t>(opaque ? 2 : 6), 0, 0, 0});  // 8-bit RGB / RGBA
    putChunk(out, "IHDR", header, {}, 0, {});

    // zlib header: deflate with a 32 KiB window, the level hint, no dictionary; check bits last.
    const std::uint8_t levelHint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    std::uint16_t zlibHeader = static_cast<std::uint16_t>(0x78 << 8 | levelHint << 6);
    zlibHeader = static_cast<std::uint16_t>(zlibHeader + (31 - zlibHeader % 31) % 31);
    const std::uint8_t zlibHead[2] = {static_cast<std::uint8_t>(zlibHeader >> 8), static_cast<std::uint8_t>(zlibHeader)};
    std::uint8_t adlerBytes[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                  static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const bool first = i == 0, last = i + 1 == strips.size();
        putChunk(out, "IDAT", first ? std::span<const std::uint8_t>(zlibHead) : std::span<const std::uint8_t>(),
                 strips[i].bytes(), strips[i].crc,
                 last ? std::span<const std::uint8_t>(adlerBytes) : std::span<const std::uint8_t>());
    }
    putChunk(out, "IEND", {}, {}, 0, {});
    return out;
}

}  // namespace velra::codec
