#include "core/PngEncoder.h"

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
constexpr int kMaximumStrips = 16;
constexpr std::size_t kWindow = 32 * 1024;
constexpr std::size_t kChunkBytes = 128 * 1024;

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

// Size of `data` deflated at level 1.
std::optional<std::size_t> deflatedSize(const std::vector<std::uint8_t>& data) {
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    std::vector<std::uint8_t> scratch(64 * 1024);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(scratch.size());
        status = deflate(&stream, Z_FINISH);
    }
    const std::size_t total = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return total;
}

// The filter for the whole image, chosen by deflating a sample of rows each way. libpng's own
// per-row heuristic (least sum of differences) rarely picks "none", yet on screenshots of flat
// interface and text "none" is both the smallest and by far the fastest; photos and gradients want
// a predictor.
PngFilter choosePngFilter(const Image& image, bool opaque, int level) {
    if (level == 0) return filterNone;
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
        auto size = deflatedSize(samples[k]);
        if (!size) return filterUp;
        sizes[k] = *size;
    }
    // Prefer the cheaper filter unless a costlier one clearly wins.
    int best = 0;
    if (sizes[1] * 100 < sizes[best] * 98) best = 1;
    if (sizes[2] * 100 < sizes[best] * 97) best = 2;
    return kinds[best];
}

// A thread's deflate state and row buffers, kept from strip to strip: fresh ones fault in their
// pages on every screenshot, which costs more than the deflate on some virtual machines.
struct StripWorkspace {
    z_stream stream{};
    bool initialised = false;
    std::vector<std::uint8_t> chunk;
    RowScratch scratch;

    StripWorkspace() = default;
    StripWorkspace(const StripWorkspace&) = delete;
    StripWorkspace& operator=(const StripWorkspace&) = delete;
    ~StripWorkspace() {
        if (initialised) deflateEnd(&stream);
    }

    // The stream, reset to a new raw deflate at this level and strategy.
    bool reset(int level, int strategy) {
        if (!initialised) {
            initialised = deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
            return initialised;
        }
        return deflateReset(&stream) == Z_OK && deflateParams(&stream, level, strategy) == Z_OK;
    }
};

StripWorkspace& threadWorkspace() {
    thread_local StripWorkspace workspace;
    return workspace;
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
            const int wanted = std::min(count - 1, kMaximumStrips - 1);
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

void encodeStrip(const Image& image, bool opaque, PngFilter filter, int level, bool isLast, Strip& strip) {
    const std::size_t rowBytes = static_cast<std::size_t>(image.pixelWidth()) * (opaque ? 3 : 4) + 1;
    // Rows are filtered a chunk at a time into one small buffer that stays in cache, never into a
    // copy of the whole strip.
    const int chunkRows = static_cast<int>(std::max<std::size_t>(1, kChunkBytes / rowBytes));
    StripWorkspace& workspace = threadWorkspace();
    workspace.chunk.resize(rowBytes * static_cast<std::size_t>(chunkRows));
    std::uint8_t* chunk = workspace.chunk.data();
    RowScratch& scratch = workspace.scratch;
    // The strategy libpng picks: plain deflate for unfiltered rows, "filtered" for predicted ones.
    if (!workspace.reset(level, filter == filterNone ? Z_DEFAULT_STRATEGY : Z_FILTERED)) return;
    z_stream& stream = workspace.stream;
    // The rows above the strip, filtered as the strip before filters them, are its dictionary:
    // matches may reach back across the strip's start as in one long stream. They fit the chunk.
    if (strip.first > 0) {
        const int primeRows = std::min(strip.first, static_cast<int>((kWindow + rowBytes - 1) / rowBytes));
        filterRows(image, opaque, filter, strip.first - primeRows, strip.first, scratch, chunk);
        const std::size_t primed = rowBytes * primeRows, dictionary = std::min(primed, kWindow);
        deflateSetDictionary(&stream, chunk + primed - dictionary, static_cast<uInt>(dictionary));
    }
    const std::size_t rowsBytes = rowBytes * static_cast<std::size_t>(strip.last - strip.first);
    // Room for the worst case plus the flush's empty stored block.
    strip.capacity = deflateBound(&stream, static_cast<uLong>(rowsBytes)) + 16;
    strip.deflated.reset(new (std::nothrow) std::uint8_t[strip.capacity]);
    if (!strip.deflated) return;
    stream.next_out = strip.deflated.get();
    stream.avail_out = static_cast<uInt>(strip.capacity);
    std::uint32_t adler = 1;
    bool done = false;
    for (int y = strip.first; y < strip.last; y += chunkRows) {
        const int rows = std::min(chunkRows, strip.last - y);
        filterRows(image, opaque, filter, y, y + rows, scratch, chunk);
        const std::size_t bytes = rowBytes * rows;
        adler = static_cast<std::uint32_t>(adler32(adler, chunk, static_cast<uInt>(bytes)));
        stream.next_in = chunk;
        stream.avail_in = static_cast<uInt>(bytes);
        const bool end = y + rows >= strip.last;
        const int status = deflate(&stream, !end ? Z_NO_FLUSH : isLast ? Z_FINISH : Z_FULL_FLUSH);
        // The bound leaves room for everything: running out of it is a failure, not a loop.
        if (status == Z_STREAM_ERROR || stream.avail_in != 0 || stream.avail_out == 0) break;
        done = end && (isLast ? status == Z_STREAM_END : status == Z_OK);
    }
    strip.size = stream.total_out;
    if (!done) return;
    strip.adler = adler;
    strip.crc = static_cast<std::uint32_t>(crc32(0, strip.deflated.get(), static_cast<uInt>(strip.size)));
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

int automaticPngStripCount(int width, int height, bool opaque) {
    if (width <= 0 || height <= 0) return 1;
    const std::size_t raw = static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * (opaque ? 3 : 4) + 1);
    const int bySize = static_cast<int>(std::max<std::size_t>(1, raw / kMinimumStripBytes));
    return std::clamp(std::min(bySize, allowedProcessors()), 1, std::min(kMaximumStrips, height));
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
