#include "core/PngEncoder.h"

#include <libdeflate.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include <algorithm>
#include <array>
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
enum PngFilter : std::uint8_t { filterNone = 0, filterSub = 1, filterUp = 2, filterPaeth = 4 };

// Below this many raw bytes a strip costs more in thread start-up and lost context than it gains.
constexpr std::size_t kMinimumStripBytes = 256 * 1024;
// Above this many raw bytes a strip is cut again, so that the rows a thread filters and keeps
// for the next image stay small.
constexpr std::size_t kMaximumStripBytes = 2 * 1024 * 1024;
// Threads at most, whatever the processors.
constexpr int kMaximumThreads = 16;
constexpr std::size_t kStripsPerThread = 3;
// Levels up to this one code interface strips with the strip coder's screen search; higher levels
// (and 0, stored) go to libdeflate.
constexpr int kStripCoderLevels = 5;

inline std::uint8_t unpremultiply(std::uint32_t c, std::uint32_t a) {
    if (a == 0) return 0;
    std::uint32_t v = (c * 255 + a / 2) / a;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels at a time into 12 bytes of RGB, where the processor has byte shuffles (nearly all
// do; the build's baseline does not promise them). Returns the alpha bytes of every pixel ANDed.
__attribute__((target("ssse3"))) std::uint32_t packOpaqueRowSsse3(const std::uint32_t* src, int width,
                                                                 std::uint8_t* d) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    __m128i all = _mm_set1_epi32(-1);
    int x = 0;
    // Each store writes 16 bytes for 12: a store runs only while six pixels (18 bytes) remain, and
    // the rest go the scalar way, so nothing is written past the row.
    for (; x + 6 <= width; x += 4, d += 12) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        all = _mm_and_si128(all, px);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(px, order));
    }
    all = _mm_and_si128(all, _mm_shuffle_epi32(all, _MM_SHUFFLE(1, 0, 3, 2)));
    all = _mm_and_si128(all, _mm_shuffle_epi32(all, _MM_SHUFFLE(2, 3, 0, 1)));
    std::uint32_t alpha = static_cast<std::uint32_t>(_mm_cvtsi128_si32(all));
    for (; x < width; ++x, d += 3) {
        const std::uint32_t px = src[x];
        alpha &= px;
        d[0] = static_cast<std::uint8_t>(px >> 16);
        d[1] = static_cast<std::uint8_t>(px >> 8);
        d[2] = static_cast<std::uint8_t>(px);
    }
    return alpha;
}
bool hasSsse3() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return has;
}
#endif

// Converts one row to what the PNG holds: RGB when the image is opaque, else unpremultiplied RGBA.
// For RGB, whether the row really is opaque: false when a pixel's alpha is below 255 (the image
// must then be written as RGBA).
bool packPngRow(const std::uint32_t* src, int width, bool opaque, std::uint8_t* d) {
    if (opaque) {
#if defined(__x86_64__) || defined(__i386__)
        if (hasSsse3()) return (packOpaqueRowSsse3(src, width, d) >> 24) == 0xFF;
#endif
        std::uint32_t alpha = 0xFF000000u;
        for (int x = 0; x < width; ++x, d += 3) {
            std::uint32_t px = src[x];
            alpha &= px;
            d[0] = static_cast<std::uint8_t>(px >> 16);
            d[1] = static_cast<std::uint8_t>(px >> 8);
            d[2] = static_cast<std::uint8_t>(px);
        }
        return alpha == 0xFF000000u;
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
    return true;
}

// The PNG residual of one byte, as deflate sees it: small when it is near 0 either way round.
inline std::uint32_t residualCost(std::uint8_t r) { return r < 128 ? r : 256u - r; }

inline std::uint8_t paethPredictor(int left, int up, int upLeft) {
    const int pa = std::abs(up - upLeft), pb = std::abs(left - upLeft), pc = std::abs(left + up - 2 * upLeft);
    return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft));
}

// Filtered byte i (i >= bpp) of a row by each filter, scalar.
struct Residuals {
    std::uint8_t none, sub, up, paeth;
};
inline Residuals residualsAt(const std::uint8_t* cur, const std::uint8_t* above, std::size_t i, std::size_t bpp) {
    const std::uint8_t c = cur[i], a = cur[i - bpp], b = above[i], d = above[i - bpp];
    return {c, static_cast<std::uint8_t>(c - a), static_cast<std::uint8_t>(c - b),
            static_cast<std::uint8_t>(c - paethPredictor(a, b, d))};
}

#if defined(__SSE2__)
// Paeth's prediction for 16 bytes at once (in 16-bit lanes, as the predictor needs 9 bits).
inline __m128i paethPredict16(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    auto half = [&](__m128i a8, __m128i b8, __m128i c8) {
        const __m128i bc = _mm_sub_epi16(b8, c8), ac = _mm_sub_epi16(a8, c8);
        auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
        const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
        // a when pa <= pb and pa <= pc; else b when pb <= pc; else c.
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b8), _mm_and_si128(notB, c8));
        return _mm_or_si128(_mm_andnot_si128(notA, a8), _mm_and_si128(notA, bOrC));
    };
    const __m128i lo = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    return _mm_packus_epi16(lo, hi);
}
// Sum of residualCost over 16 residual bytes, added into two 64-bit lanes.
inline __m128i residualCost16(__m128i r) {
    return _mm_sad_epu8(_mm_min_epu8(r, _mm_sub_epi8(_mm_setzero_si128(), r)), _mm_setzero_si128());
}
inline std::uint64_t lanesSum(__m128i v) {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}
#endif

// Percent of a packed row's bytes that repeat the pixel to their left: interface and text repeat
// in long runs, photographs hardly at all.
int repeatPercent(const std::uint8_t* cur, std::size_t n, std::size_t bpp) {
    if (n <= bpp) return 100;
    std::size_t same = 0, i = bpp;
#if defined(__SSE2__)
    // Equal bytes count 1 each, summed in two 64-bit lanes (no popcount instruction is assumed).
    const __m128i one = _mm_set1_epi8(1);
    __m128i sums = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i - bpp));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(c, a), one), _mm_setzero_si128()));
    }
    same += static_cast<std::size_t>(lanesSum(sums));
#endif
    for (; i < n; ++i) same += cur[i] == cur[i - bpp];
    return static_cast<int>(same * 100 / (n - bpp));
}

// An odd multiple of 16, so that the groups costed fall on every phase of patterns whose period
// is a power of two.
constexpr std::size_t kCostStride = 80;

// Writes one packed row into `out` (the filter byte, then the row): unfiltered, or with the
// predictor whose residuals cost least by residualCost, libpng's heuristic (small residuals either
// way round deflate best). `above` is the packed row above (zeros for the first row).
void filterRow(bool predict, const std::uint8_t* cur, const std::uint8_t* above, std::size_t n, std::size_t bpp,
               std::uint8_t* out) {
    if (!predict) {
        *out++ = filterNone;
        std::memcpy(out, cur, n);
        return;
    }
    std::uint64_t cost[3] = {0, 0, 0};  // sub, up, paeth
    const std::size_t head = std::min(bpp, n);
    for (std::size_t i = 0; i < head; ++i) {  // left and upper-left are 0: Sub is None, Paeth is Up
        const std::uint32_t none = residualCost(cur[i]), up = residualCost(static_cast<std::uint8_t>(cur[i] - above[i]));
        cost[0] += none, cost[1] += up, cost[2] += up;
    }
    std::size_t i = head;
#if defined(__SSE2__)
    // One 16-byte group in every kCostStride bytes is enough to tell the filters apart on a
    // row of thousands of bytes; rows shorter than a few groups are costed whole.
    const std::size_t step = n >= 16 * kCostStride ? kCostStride : 16;
    __m128i sums[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (; i + 16 <= n; i += step) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i - bpp));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i - bpp));
        sums[0] = _mm_add_epi64(sums[0], residualCost16(_mm_sub_epi8(c, a)));
        sums[1] = _mm_add_epi64(sums[1], residualCost16(_mm_sub_epi8(c, b)));
        sums[2] = _mm_add_epi64(sums[2], residualCost16(_mm_sub_epi8(c, paethPredict16(a, b, d))));
    }
    for (int k = 0; k < 3; ++k) cost[k] += lanesSum(sums[k]);
#endif
    for (std::size_t j = i; j < n; ++j) {
        const Residuals r = residualsAt(cur, above, j, bpp);
        cost[0] += residualCost(r.sub), cost[1] += residualCost(r.up), cost[2] += residualCost(r.paeth);
    }
    // Ties go to the cheaper filter to undo.
    const PngFilter filter = cost[0] <= cost[1] && cost[0] <= cost[2] ? filterSub
                             : cost[1] <= cost[2]                     ? filterUp
                                                                      : filterPaeth;
    *out++ = filter;
    if (filter == filterSub) {
        std::memcpy(out, cur, head);
        for (std::size_t j = head; j < n; ++j) out[j] = static_cast<std::uint8_t>(cur[j] - cur[j - bpp]);
        return;
    }
    if (filter == filterUp) {
        for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<std::uint8_t>(cur[j] - above[j]);
        return;
    }
    for (std::size_t j = 0; j < head; ++j) out[j] = static_cast<std::uint8_t>(cur[j] - above[j]);
    std::size_t j = head;
#if defined(__SSE2__)
    for (; j + 16 <= n; j += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + j));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + j - bpp));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + j));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + j - bpp));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_sub_epi8(c, paethPredict16(a, b, d)));
    }
#endif
    for (; j < n; ++j) out[j] = residualsAt(cur, above, j, bpp).paeth;
}

// Rows that repeat at least this much go unfiltered (interface, text); rows that repeat less than
// the lower bound are predicted (photographs, gradients). Rows between are decided per strip by
// deflating a few of them both ways.
constexpr int kSurelyFlatPercent = 90, kSurelyPhotoPercent = 50;
constexpr int kTrialRows = 4;

// Finds the blocks of a raw deflate stream without inflating it: symbols are decoded, nothing is
// written, so a strip's stream is walked in a fraction of an inflate's time.
class DeflateBlockWalker {
public:
    // The decoding tables it builds go into `literals` and `distances` (kept by the caller, so
    // that walking many streams allocates nothing).
    using Table = std::vector<std::uint32_t>;
    DeflateBlockWalker(const std::uint8_t* data, std::size_t size, Table& literals, Table& distances)
        : start_(data), in_(data), end_(data + size), literals_(literals), distances_(distances) {}

    // Walks every block; on success `finalHeaderBit` is the bit position of the final block's
    // header and `endBit` the first bit after it. False when the stream is malformed or cut short.
    bool walk(std::size_t& finalHeaderBit, std::size_t& endBit) {
        for (;;) {
            refill();
            const std::size_t header = position();
            const std::uint32_t final = take(1), type = take(2);
            bool ok = false;
            switch (type) {
            case 0: ok = skipStored(); break;
            case 1: ok = skipFixed(); break;
            case 2: ok = skipDynamic(); break;
            default: return false;
            }
            if (!ok || overrun()) return false;
            if (final) {
                finalHeaderBit = header;
                endBit = position();
                return true;
            }
        }
    }

private:
    // Primary tables decode codes of up to kPrimaryBits at once; longer ones go through a second
    // table. Entry: symbol << 16 | length (1..15), or for a link to a second table
    // offset << 16 | kLink | its index bits. 0: a code the stream never defined.
    static constexpr int kPrimaryBits = 10;
    static constexpr std::uint32_t kLink = 0x100;

    // Bits already taken from the input; bytes past its end read as zeros and are caught by overrun().
    std::size_t position() const { return static_cast<std::size_t>(in_ - start_) * 8 + padded_ * 8 - count_; }
    bool overrun() const { return position() > static_cast<std::size_t>(end_ - start_) * 8; }

    // At least 56 bits in the buffer.
    void refill() {
        if (end_ - in_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in_, 8);
            buffer_ |= word << count_;
            in_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            if (in_ < end_)
                buffer_ |= std::uint64_t{*in_++} << count_;
            else
                ++padded_;
            count_ += 8;
        }
    }

    std::uint32_t take(int bits) {
        const auto value = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << bits) - 1));
        buffer_ >>= bits;
        count_ -= bits;
        return value;
    }

    // One symbol; false for an undefined code. Needs up to 15 bits in the buffer.
    bool decode(const Table& table, std::uint32_t& symbol) {
        std::uint32_t entry = table[buffer_ & ((1u << kPrimaryBits) - 1)];
        if (entry & kLink) {
            take(kPrimaryBits);
            entry = table[(entry >> 16) + (buffer_ & ((1u << (entry & 0xF)) - 1))];
        }
        const int length = static_cast<int>(entry & 0xF);
        if (length == 0) return false;
        take(length);
        symbol = entry >> 16;
        return true;
    }

    // Canonical Huffman codes from their lengths. Over-subscribed lengths are refused.
    static bool build(const std::uint8_t* lengths, int count, Table& table) {
        int perLength[16] = {};
        for (int i = 0; i < count; ++i) ++perLength[lengths[i]];
        perLength[0] = 0;
        int left = 1, longest = 0;
        for (int len = 1; len <= 15; ++len) {
            left = (left << 1) - perLength[len];
            if (left < 0) return false;
            if (perLength[len]) longest = len;
        }
        int next[16] = {};
        for (int len = 1, code = 0; len <= 15; ++len) {
            code = (code + perLength[len - 1]) << 1;
            next[len] = code;
        }
        const int secondBits = std::max(0, longest - kPrimaryBits);
        table.assign(std::size_t{1} << kPrimaryBits, 0);
        for (int symbol = 0; symbol < count; ++symbol) {
            const int len = lengths[symbol];
            if (len == 0) continue;
            std::uint32_t code = static_cast<std::uint32_t>(next[len]++), reversed = 0;
            for (int i = 0; i < len; ++i, code >>= 1) reversed = reversed << 1 | (code & 1);
            if (len <= kPrimaryBits) {
                const std::uint32_t entry = static_cast<std::uint32_t>(symbol) << 16 | static_cast<std::uint32_t>(len);
                for (std::uint32_t at = reversed; at < (1u << kPrimaryBits); at += 1u << len) table[at] = entry;
                continue;
            }
            const std::uint32_t prefix = reversed & ((1u << kPrimaryBits) - 1);
            if (!(table[prefix] & kLink)) {
                table[prefix] = static_cast<std::uint32_t>(table.size()) << 16 | kLink | static_cast<std::uint32_t>(secondBits);
                table.resize(table.size() + (std::size_t{1} << secondBits), 0);
            }
            const std::size_t offset = table[prefix] >> 16;
            const int rest = len - kPrimaryBits;
            const std::uint32_t entry = static_cast<std::uint32_t>(symbol) << 16 | static_cast<std::uint32_t>(rest);
            for (std::uint32_t at = reversed >> kPrimaryBits; at < (1u << secondBits); at += 1u << rest)
                table[offset + at] = entry;
        }
        return true;
    }

    bool skipStored() {
        take(count_ & 7);  // to the byte boundary
        const std::uint32_t length = take(16), inverse = take(16);
        if ((length ^ 0xFFFF) != inverse) return false;
        // Whole bytes still buffered are dropped first, then the input pointer moves.
        std::size_t remaining = length;
        while (remaining > 0 && count_ >= 8) {
            take(8);
            --remaining;
        }
        if (remaining == 0) return true;
        if (remaining > static_cast<std::size_t>(end_ - in_)) return false;
        in_ += remaining;
        buffer_ = 0;  // it held bits of the bytes skipped (count_ is 0 here)
        return true;
    }

    bool skipFixed() {
        std::uint8_t lengths[288 + 32];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        std::fill(lengths + 288, lengths + 320, 5);
        if (!build(lengths, 288, literals_) || !build(lengths + 288, 32, distances_)) return false;
        return skipSymbols();
    }

    bool skipDynamic() {
        const std::uint32_t literalCount = take(5) + 257, distanceCount = take(5) + 1, codeLengthCount = take(4) + 4;
        if (literalCount > 286 || distanceCount > 30) return false;
        static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::uint8_t codeLengths[19] = {};
        for (std::uint32_t i = 0; i < codeLengthCount; ++i) {
            refill();
            codeLengths[kOrder[i]] = static_cast<std::uint8_t>(take(3));
        }
        Table& codeLengthTable = distances_;  // free until the distance code is built
        if (!build(codeLengths, 19, codeLengthTable)) return false;
        std::uint8_t lengths[286 + 30] = {};
        const std::uint32_t total = literalCount + distanceCount;
        for (std::uint32_t i = 0; i < total;) {
            refill();
            std::uint32_t symbol = 0, repeat = 0;
            if (!decode(codeLengthTable, symbol)) return false;
            if (symbol < 16) {
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t value = 0;
            if (symbol == 16) {
                if (i == 0) return false;
                value = lengths[i - 1], repeat = take(2) + 3;
            } else if (symbol == 17) {
                repeat = take(3) + 3;
            } else {
                repeat = take(7) + 11;
            }
            if (i + repeat > total) return false;
            while (repeat--) lengths[i++] = value;
        }
        if (overrun() || lengths[256] == 0) return false;  // a block must be able to end
        if (!build(lengths, static_cast<int>(literalCount), literals_) ||
            !build(lengths + literalCount, static_cast<int>(distanceCount), distances_))
            return false;
        return skipSymbols();
    }

    bool skipSymbols() {
        static constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            refill();
            // 15 + 5 + 15 + 13 bits at most for one symbol with its distance: every symbol that
            // starts with 48 bits in the buffer finishes without a refill.
            while (count_ >= 48) {
                std::uint32_t symbol = 0;
                if (!decode(literals_, symbol)) return false;
                if (symbol < 256) continue;
                if (symbol == 256) return !overrun();
                if (symbol > 285) return false;
                take(kLengthExtra[symbol - 257]);
                std::uint32_t distance = 0;
                if (!decode(distances_, distance) || distance > 29) return false;
                take(kDistanceExtra[distance]);
            }
            if (overrun()) return false;
        }
    }

    const std::uint8_t* start_;
    const std::uint8_t* in_;
    const std::uint8_t* end_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;           // bits in buffer_
    std::size_t padded_ = 0;  // zero bytes read past the end
    Table& literals_;
    Table& distances_;
};

// A grow-only byte buffer left uninitialised: only the pages deflate writes are ever touched.
struct ByteBuffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t capacity = 0;
    std::size_t touched = 0;  // the most bytes ever written into it: its pages that are in

    bool reserve(std::size_t size) {
        if (capacity >= size) return true;
        data.reset(new (std::nothrow) std::uint8_t[size]);
        capacity = data ? size : 0;
        touched = 0;
        return data != nullptr;
    }
};

// The strip coder's tokens and hash heads, kept per thread so that coding many strips allocates nothing.
struct StripCoderBuffers {
    std::vector<std::uint32_t> tokens;
    std::vector<std::uint32_t> heads;
};

// A thread's compressor and buffers, kept from strip to strip and from image to image: fresh ones
// fault in their pages every time, and on virtual machines under load a page fault costs tens of
// microseconds, more than the deflate of that page.
struct StripWorkspace {
    libdeflate_compressor* compressor = nullptr;
    int compressorLevel = -1;
    libdeflate_compressor* trialCompressor = nullptr;  // the fastest level, for the filter trials
    std::vector<std::uint8_t> packed;                  // the row above the strip, then its rows
    std::vector<std::uint8_t> filtered;
    std::vector<std::uint8_t> trial;
    std::vector<int> repeats, unsure;
    ByteBuffer trialOutput;
    DeflateBlockWalker::Table literalTable, distanceTable;
    StripCoderBuffers coder;

    StripWorkspace() = default;
    StripWorkspace(const StripWorkspace&) = delete;
    StripWorkspace& operator=(const StripWorkspace&) = delete;
    ~StripWorkspace() {
        if (compressor) libdeflate_free_compressor(compressor);
        if (trialCompressor) libdeflate_free_compressor(trialCompressor);
    }

    libdeflate_compressor* compressorAt(int level) {
        if (compressor && compressorLevel == level) return compressor;
        if (compressor) libdeflate_free_compressor(compressor);
        compressor = libdeflate_alloc_compressor(level);
        compressorLevel = compressor ? level : -1;
        return compressor;
    }
};

StripWorkspace& threadWorkspace() {
    thread_local StripWorkspace workspace;
    return workspace;
}

// Size of `size` bytes deflated at the fastest level; none when it cannot be compressed.
std::optional<std::size_t> trialSize(StripWorkspace& workspace, const std::uint8_t* data, std::size_t size) {
    if (!workspace.trialCompressor) workspace.trialCompressor = libdeflate_alloc_compressor(1);
    if (!workspace.trialCompressor) return std::nullopt;
    const std::size_t bound = libdeflate_deflate_compress_bound(workspace.trialCompressor, size);
    if (!workspace.trialOutput.reserve(bound)) return std::nullopt;
    const std::size_t deflated =
        libdeflate_deflate_compress(workspace.trialCompressor, data, size, workspace.trialOutput.data.get(), bound);
    if (deflated == 0) return std::nullopt;
    return deflated;
}

// Packs and filters rows [first, last) into workspace.filtered (rowBytes + 1 bytes each), each row
// unfiltered or predicted as its repeats say; rows that repeat neither clearly nor hardly at all
// go the way a trial on a few of them deflates smaller. Returns how many rows were predicted; none
// when the rows were to be RGB and one is not opaque (`translucent` is then set, and a strip that
// sees it set stops too).
std::optional<int> filterStrip(const Image& image, bool opaque, int first, int last, StripWorkspace& workspace,
                               std::atomic<bool>& translucent) {
    const int width = image.pixelWidth(), rows = last - first;
    const std::size_t bpp = opaque ? 3 : 4, rowBytes = static_cast<std::size_t>(width) * bpp;
    workspace.packed.resize(rowBytes * static_cast<std::size_t>(rows + 1));
    std::uint8_t* packed = workspace.packed.data();  // strip row r at packed + (r + 1) * rowBytes
    if (first > 0)
        packPngRow(image.pixels() + static_cast<std::size_t>(first - 1) * width, width, opaque, packed);
    else
        std::memset(packed, 0, rowBytes);
    auto rowAt = [&](int r) { return packed + static_cast<std::size_t>(r + 1) * rowBytes; };
    workspace.repeats.resize(static_cast<std::size_t>(rows));
    workspace.unsure.clear();
    for (int r = 0; r < rows; ++r) {
        if (!packPngRow(image.pixels() + static_cast<std::size_t>(first + r) * width, width, opaque, rowAt(r)) ||
            translucent.load(std::memory_order_relaxed)) {
            translucent.store(true, std::memory_order_relaxed);
            return std::nullopt;
        }
        const int p = repeatPercent(rowAt(r), rowBytes, bpp);
        workspace.repeats[static_cast<std::size_t>(r)] = p;
        if (p >= kSurelyPhotoPercent && p < kSurelyFlatPercent) workspace.unsure.push_back(r);
    }
    bool predictUnsure = false;
    if (!workspace.unsure.empty()) {
        // A few of them, spread over the strip, deflated unfiltered and predicted.
        const std::size_t samples = std::min<std::size_t>(kTrialRows, workspace.unsure.size());
        std::optional<std::size_t> sizes[2];
        workspace.trial.resize(samples * (rowBytes + 1));
        for (int way = 0; way < 2; ++way) {
            for (std::size_t k = 0; k < samples; ++k) {
                const int r = workspace.unsure[k * workspace.unsure.size() / samples];
                filterRow(way == 1, rowAt(r), rowAt(r - 1), rowBytes, bpp, workspace.trial.data() + k * (rowBytes + 1));
            }
            sizes[way] = trialSize(workspace, workspace.trial.data(), workspace.trial.size());
        }
        predictUnsure = sizes[0] && sizes[1] && *sizes[1] < *sizes[0];
    }
    int predicted = 0;
    workspace.filtered.resize((rowBytes + 1) * static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const int p = workspace.repeats[static_cast<std::size_t>(r)];
        const bool predict = p < kSurelyPhotoPercent || (p < kSurelyFlatPercent && predictUnsure);
        predicted += predict;
        filterRow(predict, rowAt(r), rowAt(r - 1), rowBytes, bpp,
                  workspace.filtered.data() + static_cast<std::size_t>(r) * (rowBytes + 1));
    }
    return predicted;
}

int allowedProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// A process-wide object, made on first use and never destroyed, that a child forked from this
// process gets afresh: the child has none of the parent's worker threads, and a lock or wait one
// of them was in at the fork would hold the child for good.
template <class T>
T& encoderSingleton() {
    static T* instance = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        instance = new T();
        pthread_atfork(nullptr, nullptr, [] { instance = new T(); });
    });
    return *instance;
}

// Worker threads that stay for the process: a thread started per strip pays its start-up, and a
// new thread waits longer for a processor than a sleeping one that is woken.
class StripPool {
public:
    // Never destroyed: its workers sleep until the process ends.
    static StripPool& shared() { return encoderSingleton<StripPool>(); }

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

// Strips' deflated bytes, kept for the next image: the strips of the next screenshot land in
// buffers whose pages are already there. What is kept is bounded by the bytes written into them.
class StripOutputCache {
public:
    // Never destroyed: workers may still hand buffers back.
    static StripOutputCache& shared() { return encoderSingleton<StripOutputCache>(); }

    // A kept buffer of at least `capacity` bytes, the one most of whose pages are in; else a new one.
    ByteBuffer take(std::size_t capacity) {
        {
            std::lock_guard lock(mutex_);
            auto best = kept_.end();
            for (auto it = kept_.begin(); it != kept_.end(); ++it)
                if (it->capacity >= capacity && (best == kept_.end() || it->touched > best->touched)) best = it;
            if (best != kept_.end()) {
                ByteBuffer buffer = std::move(*best);
                keptBytes_ -= buffer.touched;
                kept_.erase(best);
                return buffer;
            }
        }
        ByteBuffer buffer;
        buffer.reserve(capacity);
        return buffer;
    }

    // `used`: how many bytes were written into it this time.
    void give(ByteBuffer buffer, std::size_t used) {
        if (!buffer.data) return;
        buffer.touched = std::max(buffer.touched, used);
        std::lock_guard lock(mutex_);
        if (kept_.size() >= kMaximumKeptBuffers || keptBytes_ + buffer.touched > kMaximumKeptBytes) return;
        keptBytes_ += buffer.touched;
        kept_.push_back(std::move(buffer));
    }

private:
    static constexpr std::size_t kMaximumKeptBuffers = 64;
    static constexpr std::size_t kMaximumKeptBytes = 8 * 1024 * 1024;
    std::mutex mutex_;
    std::vector<ByteBuffer> kept_;
    std::size_t keptBytes_ = 0;
};

// One strip's share of the zlib stream.
struct Strip {
    int first = 0, last = 0;
    ByteBuffer output;
    std::size_t size = 0;
    std::uint32_t adler = 1;  // of the strip's filtered rows alone
    std::uint32_t crc = 0;    // of the deflated bytes
    bool ok = false;

    Strip() = default;
    Strip(const Strip&) = delete;
    Strip& operator=(const Strip&) = delete;
    ~Strip() { StripOutputCache::shared().give(std::move(output), size); }

    std::span<const std::uint8_t> bytes() const { return {output.data.get(), size}; }
};

// Turns a complete raw deflate stream into one that the next strip's stream may follow: the
// final-block bit of its last block is cleared and an empty stored block brings it to a byte
// boundary (what a zlib full flush leaves). `room` must allow five more bytes. False when the
// stream does not walk to its end.
bool openDeflateEnd(std::uint8_t* data, std::size_t& size, StripWorkspace& workspace) {
    if (size == 0) return false;
    std::size_t finalHeader = 0, end = 0;
    DeflateBlockWalker walker(data, size, workspace.literalTable, workspace.distanceTable);
    if (!walker.walk(finalHeader, end)) return false;
    if ((end + 7) / 8 != size) return false;
    data[finalHeader >> 3] &= static_cast<std::uint8_t>(~(1u << (finalHeader & 7)));
    // The padding bits after the block's end become the stored block's three header bits (0, 00)
    // when they fit, else a zero byte holds them; then its LEN 0 and NLEN.
    const int unused = static_cast<int>(size * 8 - end);
    data[size - 1] &= static_cast<std::uint8_t>(0xFF >> unused);
    if (unused < 3) data[size++] = 0;
    for (std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) data[size++] = b;
    return true;
}

// Screens repeat in the few ways a general deflate searches for at every byte at some cost: a
// pixel repeats the one to its left, a row the row above (or the row above one pixel aside, as a
// diagonal gradient does), a glyph an earlier one. The strip coder looks for those alone, greedily,
// with one hash entry per four-byte key for the glyphs and none inside matches, and codes literals and
// matches under Huffman codes made for each block from its own counts. It is several times faster
// than a deflate level with a full match search, at about the same size on screens, and it writes
// its own block ends, so a strip's stream is never walked to find its final block.
class StripCoder {
public:
    using Buffers = StripCoderBuffers;

    // Codes `data` (rows of `stride` bytes, pixels of `bpp` bytes) as blocks ending in the final
    // block (`isLast`) or, for a strip that others follow, in an empty stored block at a byte
    // boundary. Returns the bytes written into `out`, which must hold bound(size). `photo`: the
    // rows are mostly photographs and gradients, to be searched less (tokenizeScreen).
    static std::size_t code(const std::uint8_t* data, std::size_t size, std::size_t stride, std::size_t bpp,
                            bool isLast, Buffers& buffers, std::uint8_t* out, bool photo) {
        StripCoder coder(out, buffers);
        buffers.heads.assign(std::size_t{1} << kHashBits, 0);
        buffers.tokens.resize(kBlockTokens + 2);
        std::size_t at = 0;
        do {
            const std::size_t end = coder.tokenizeScreen(data, size, at, stride, bpp, photo);
            coder.block(data, at, end, isLast && end == size);
            at = end;
        } while (at < size);
        if (!isLast) {
            coder.put(0, 3);  // an empty stored block: not final, then LEN 0 and NLEN 0xFFFF
            coder.align();
            for (std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) coder.put(b, 8);
        }
        coder.align();
        return coder.size();
    }
    // A literal takes at most 15 bits and a match of three or more bytes at most 48.
    static std::size_t bound(std::size_t size) { return size * 2 + (size / (kBlockTokens / 2) + 2) * 1024; }

private:
    // A block ends after this many matches (two words each) or input bytes: its own codes follow
    // the content.
    static constexpr std::size_t kBlockTokens = 64 * 1024, kBlockBytes = 256 * 1024;
    static constexpr std::size_t kWindow = 32768, kLongest = 258;
    static constexpr int kHashBits = 14;
    // Photo strips: after 2^kPhotoSkipShift misses in a row one byte more goes unsearched per step,
    // up to kPhotoLongestSkip; earlier glyphs are looked for only in the first kPhotoGlyphMisses.
    // (On the bench screens about a third of the coder's time, at files up to 6% larger.)
    static constexpr int kPhotoSkipShift = 3;
    static constexpr std::size_t kPhotoLongestSkip = 32, kPhotoGlyphMisses = 16;
    static constexpr int kLiteralSymbols = 286, kDistanceSymbols = 30, kMaxBits = 15;

    StripCoder(std::uint8_t* out, Buffers& buffers) : out_(out), at_(out), tokens_(buffers.tokens), heads_(buffers.heads) {}
    std::size_t size() const { return std::size_t(at_ - out_); }

    // Up to 32 bits; whole 32-bit words go out at once (little-endian, as deflate packs bits).
    void put(std::uint32_t bits, int count) {
        buffer_ |= std::uint64_t(bits) << filled_;
        filled_ += count;
        if (filled_ >= 32) {
            const std::uint32_t word = std::uint32_t(buffer_);
            const std::uint8_t bytes[4] = {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
                                           std::uint8_t(word >> 24)};
            std::memcpy(at_, bytes, 4);
            at_ += 4;
            buffer_ >>= 32;
            filled_ -= 32;
        }
    }
    void align() {
        while (filled_ >= 8) {
            *at_++ = std::uint8_t(buffer_);
            buffer_ >>= 8;
            filled_ -= 8;
        }
        if (filled_ > 0) {
            *at_++ = std::uint8_t(buffer_);
            buffer_ = 0;
            filled_ = 0;
        }
    }

    static constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // The length code (0..28) of every match length, looked up rather than searched.
    static int lengthCode(std::size_t length) {
        static const auto kCodeOf = [] {
            std::array<std::uint8_t, 259> codes{};
            for (int len = 3, k = 0; len <= 258; ++len) {
                while (k < 28 && kLengthBase[k + 1] <= len) ++k;
                codes[std::size_t(len)] = std::uint8_t(k);
            }
            return codes;
        }();
        return kCodeOf[length];
    }
    // The distance code (0..29) of distance - 1.
    static int distanceCode(std::uint32_t d) {
        if (d < 4) return int(d);
        const int bits = 31 - __builtin_clz(d);
        return 2 * bits + int((d >> (bits - 1)) & 1);
    }
    static int distanceExtraBits(int code) { return code < 4 ? 0 : code / 2 - 1; }
    static std::uint32_t distanceBase(int code) {  // of distance - 1
        return code < 4 ? std::uint32_t(code) : (2u + std::uint32_t(code & 1)) << distanceExtraBits(code);
    }

    // Bytes from `a` equal to those from `b`, up to `limit`.
    static std::size_t matchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
        std::size_t len = 0;
        for (; len + 8 <= limit; len += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, a + len, 8);
            std::memcpy(&y, b + len, 8);
            if (x != y) return len + std::size_t(__builtin_ctzll(x ^ y)) / 8;
        }
        while (len < limit && a[len] == b[len]) ++len;
        return len;
    }

    // Only matches are kept as tokens (where each starts, then its length and distance); the
    // literals between them are coded straight from the data.
    void match(std::size_t at, std::size_t length, std::size_t distance) {
        ++literalCounts_[257 + lengthCode(length)];
        ++distanceCounts_[distanceCode(std::uint32_t(distance - 1))];
        tokens_[tokenCount_++] = std::uint32_t(at);
        tokens_[tokenCount_++] = std::uint32_t(length - 3) << 16 | std::uint32_t(distance - 1);
    }
    void startBlock() {
        tokenCount_ = 0;
        std::fill(std::begin(literalCounts_), std::end(literalCounts_), 0u);
        std::fill(std::begin(distanceCounts_), std::end(distanceCounts_), 0u);
        std::fill(&skippedCounts_[0][0], &skippedCounts_[0][0] + 4 * 256, 0u);
    }

    // Tokens of one block from `from`: the longest of the match with the pixel to the left, with
    // the row above, with the row above one pixel to either side (diagonal gradients, whose rows
    // are the row above shifted, and their residuals) and with the last place the next four bytes
    // were seen. In strips of photographs most bytes match nothing: after a run of misses the
    // search steps over more and more bytes (they stay literals), and stops looking for earlier
    // glyphs, which photographs repeat only near other matches.
    std::size_t tokenizeScreen(const std::uint8_t* d, std::size_t size, std::size_t from, std::size_t stride,
                               std::size_t bpp, bool photo) {
        startBlock();
        const std::size_t end = std::min(size, from + kBlockBytes);
        std::uint32_t* const heads = heads_.data();
        std::size_t i = from, misses = 0;
        while (i < end && tokenCount_ < kBlockTokens) {
            const std::size_t limit = std::min(kLongest, size - i);
            std::size_t best = 0, distance = 0;
            auto consider = [&](std::size_t back, std::size_t shortest) {
                if (back == 0 || back > i || back > kWindow) return;
                const std::size_t len = matchLength(d + i, d + i - back, limit);
                if (len >= shortest && len > best) best = len, distance = back;
            };
            if (limit >= 3) {
                consider(bpp, 3);
                if (best < limit) consider(stride, 3);
                if (best < limit) consider(stride - bpp, 3);
                if (best < limit) consider(stride + bpp, 3);
                if (best < limit && limit >= 4 && (!photo || misses < kPhotoGlyphMisses)) {
                    std::uint32_t key;
                    std::memcpy(&key, d + i, 4);
                    const std::uint32_t h = (key * 0x9E3779B1u) >> (32 - kHashBits);
                    const std::uint32_t seen = heads[h];
                    heads[h] = std::uint32_t(i + 1);
                    // A far match of a few bytes costs more bits than its literals.
                    if (seen) consider(i + 1 - seen, 5);
                }
            }
            if (best) {
                match(i, best, distance);
                i += best;
                misses = 0;
                continue;
            }
            ++literalCounts_[d[i++]];
            if (!photo) continue;
            std::size_t skip = std::min({++misses >> kPhotoSkipShift, kPhotoLongestSkip, end - i});
            // Four tables, so that equal bytes in a row do not wait on each other's count.
            for (; skip >= 4; skip -= 4, i += 4)
                ++skippedCounts_[0][d[i]], ++skippedCounts_[1][d[i + 1]], ++skippedCounts_[2][d[i + 2]],
                    ++skippedCounts_[3][d[i + 3]];
            for (; skip > 0; --skip) ++skippedCounts_[0][d[i++]];
        }
        for (int b = 0; b < 256; ++b)
            literalCounts_[b] += skippedCounts_[0][b] + skippedCounts_[1][b] + skippedCounts_[2][b] + skippedCounts_[3][b];
        return i;
    }

    // Code lengths of at most `maxBits` for the counts (0: unused symbol), a Huffman code whose
    // counts are halved until it fits. At least two symbols get a code, so that it is complete.
    // The leaves sorted once, the inner nodes come out in order: two queues, no heap.
    static void codeLengths(const std::uint32_t* given, int n, int maxBits, std::uint8_t* lengths) {
        std::uint32_t counts[kLiteralSymbols];
        std::copy(given, given + n, counts);
        int used = 0;
        for (int i = 0; i < n; ++i) used += counts[i] > 0;
        for (int i = 0; used < 2 && i < n; ++i)
            if (!counts[i]) counts[i] = 1, ++used;
        std::fill(lengths, lengths + n, 0);
        // The used symbols by count (then by symbol, so that the code does not depend on the sort).
        std::uint64_t leaves[kLiteralSymbols];
        int leafCount = 0;
        for (int i = 0; i < n; ++i)
            if (counts[i]) leaves[leafCount++] = std::uint64_t(counts[i]) << 16 | std::uint64_t(i);
        std::sort(leaves, leaves + leafCount);
        for (;;) {
            std::uint64_t weight[2 * kLiteralSymbols];
            int parent[2 * kLiteralSymbols];
            for (int i = 0; i < leafCount; ++i) weight[i] = leaves[i] >> 16;
            int leaf = 0, inner = leafCount, made = leafCount;
            auto smallest = [&] {
                if (leaf < leafCount && (inner >= made || weight[leaf] <= weight[inner])) return leaf++;
                return inner++;
            };
            while (made < 2 * leafCount - 1) {
                const int a = smallest(), b = smallest();
                weight[made] = weight[a] + weight[b];
                parent[a] = parent[b] = made++;
            }
            // Depths from the root (the last node made) down: a parent is always made after its children.
            int depth[2 * kLiteralSymbols];
            depth[made - 1] = 0;
            int longest = 0;
            for (int i = made - 2; i >= 0; --i) {
                depth[i] = depth[parent[i]] + 1;
                if (i < leafCount) longest = std::max(longest, depth[i]);
            }
            if (longest <= maxBits) {
                for (int i = 0; i < leafCount; ++i) lengths[leaves[i] & 0xFFFF] = std::uint8_t(depth[i]);
                return;
            }
            // Halving keeps the order, so the leaves stay sorted.
            for (int i = 0; i < leafCount; ++i) {
                const std::uint64_t halved = std::max<std::uint64_t>(1, (leaves[i] >> 16) / 2);
                leaves[i] = halved << 16 | (leaves[i] & 0xFFFF);
            }
        }
    }

    // Canonical codes, bit-reversed for writing least significant bit first.
    static void canonicalCodes(const std::uint8_t* lengths, int n, std::uint16_t* codes) {
        int perLength[16] = {}, next[16] = {};
        for (int i = 0; i < n; ++i) ++perLength[lengths[i]];
        perLength[0] = 0;
        for (int len = 1, code = 0; len <= 15; ++len) {
            code = (code + perLength[len - 1]) << 1;
            next[len] = code;
        }
        for (int i = 0; i < n; ++i) {
            const int len = lengths[i];
            if (!len) continue;
            std::uint32_t code = std::uint32_t(next[len]++), reversed = 0;
            for (int b = 0; b < len; ++b, code >>= 1) reversed = reversed << 1 | (code & 1);
            codes[i] = std::uint16_t(reversed);
        }
    }

    // The block of the tokens gathered, under a dynamic Huffman code of their counts.
    void block(const std::uint8_t* data, std::size_t from, std::size_t end, bool final) {
        literalCounts_[256] = 1;  // the end of the block
        std::uint8_t lengths[kLiteralSymbols + kDistanceSymbols];
        std::uint8_t* const litLengths = lengths;
        codeLengths(literalCounts_, kLiteralSymbols, kMaxBits, litLengths);
        int hlit = kLiteralSymbols;
        while (hlit > 257 && litLengths[hlit - 1] == 0) --hlit;
        std::uint8_t distLengths[kDistanceSymbols];
        codeLengths(distanceCounts_, kDistanceSymbols, kMaxBits, distLengths);
        int hdist = kDistanceSymbols;
        while (hdist > 1 && distLengths[hdist - 1] == 0) --hdist;
        std::uint16_t litCodes[kLiteralSymbols] = {}, distCodes[kDistanceSymbols] = {};
        canonicalCodes(litLengths, kLiteralSymbols, litCodes);
        canonicalCodes(distLengths, kDistanceSymbols, distCodes);

        // The code lengths of both codes as one sequence, run-length coded (16: repeat the last
        // 3..6 times, 17/18: zeros).
        std::copy(distLengths, distLengths + hdist, lengths + hlit);
        const int total = hlit + hdist;
        std::pair<std::uint8_t, std::uint8_t> rle[kLiteralSymbols + kDistanceSymbols];  // symbol, extra value
        int rleCount = 0;
        for (int i = 0; i < total;) {
            int run = 1;
            while (i + run < total && lengths[i + run] == lengths[i]) ++run;
            if (lengths[i] == 0 && run >= 3) {
                const int take = std::min(run, 138);
                rle[rleCount++] = take >= 11 ? std::pair<std::uint8_t, std::uint8_t>{18, std::uint8_t(take - 11)}
                                             : std::pair<std::uint8_t, std::uint8_t>{17, std::uint8_t(take - 3)};
                i += take;
            } else if (lengths[i] != 0 && run >= 4) {
                rle[rleCount++] = {lengths[i], 0};
                const int take = std::min(run - 1, 6);
                rle[rleCount++] = {16, std::uint8_t(take - 3)};
                i += 1 + take;
            } else {
                rle[rleCount++] = {lengths[i], 0};
                ++i;
            }
        }
        std::uint32_t clCounts[19] = {};
        for (int i = 0; i < rleCount; ++i) ++clCounts[rle[i].first];
        std::uint8_t clLengths[19];
        codeLengths(clCounts, 19, 7, clLengths);
        std::uint16_t clCodes[19] = {};
        canonicalCodes(clLengths, 19, clCodes);
        static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        int hclen = 19;
        while (hclen > 4 && clLengths[kOrder[hclen - 1]] == 0) --hclen;

        put(final ? 1 : 0, 1);
        put(2, 2);  // dynamic Huffman codes
        put(std::uint32_t(hlit - 257), 5);
        put(std::uint32_t(hdist - 1), 5);
        put(std::uint32_t(hclen - 4), 4);
        for (int i = 0; i < hclen; ++i) put(clLengths[kOrder[i]], 3);
        for (int i = 0; i < rleCount; ++i) {
            const auto [symbol, extra] = rle[i];
            put(clCodes[symbol], clLengths[symbol]);
            if (symbol == 16) put(extra, 2);
            else if (symbol == 17) put(extra, 3);
            else if (symbol == 18) put(extra, 7);
        }
        // Each symbol as its code and length in one word. The bits gather in locals; after each
        // addition whole bytes go out as one unaligned 8-byte store (the output has room past its
        // end), leaving under 8 bits, so up to 56 bits may go in at once.
        std::uint32_t literal[kLiteralSymbols], distance[kDistanceSymbols];
        for (int i = 0; i < kLiteralSymbols; ++i) literal[i] = std::uint32_t(litCodes[i]) | std::uint32_t(litLengths[i]) << 16;
        for (int i = 0; i < kDistanceSymbols; ++i) distance[i] = std::uint32_t(distCodes[i]) | std::uint32_t(distLengths[i]) << 16;
        std::uint64_t buffer = buffer_;
        int filled = filled_;
        std::uint8_t* at = at_;
        auto emit = [&](std::uint64_t bits, int count) {
            buffer |= bits << filled;
            filled += count;
            std::memcpy(at, &buffer, 8);
            at += filled >> 3;
            buffer = (filled & ~7) == 64 ? 0 : buffer >> (filled & ~7);
            filled &= 7;
        };
        emit(0, 0);  // under 8 bits from here on
        // Literals three at a time (45 bits at most).
        auto literals = [&](const std::uint8_t* p, std::size_t n) {
            for (; n >= 3; n -= 3, p += 3) {
                const std::uint32_t a = literal[p[0]], b = literal[p[1]], c = literal[p[2]];
                const int la = int(a >> 16), lb = int(b >> 16);
                emit(std::uint64_t(a & 0xFFFF) | std::uint64_t(b & 0xFFFF) << la | std::uint64_t(c & 0xFFFF) << (la + lb),
                     la + lb + int(c >> 16));
            }
            for (; n > 0; --n, ++p) emit(literal[*p] & 0xFFFF, int(literal[*p] >> 16));
        };
        const std::uint32_t* const tokens = tokens_.data();
        std::size_t next = from;
        for (std::size_t t = 0; t < tokenCount_; t += 2) {
            const std::size_t start = tokens[t];
            literals(data + next, start - next);
            const std::uint32_t token = tokens[t + 1];
            const std::size_t length = (token >> 16) + 3;
            const int k = lengthCode(length);
            const std::uint32_t code = literal[257 + k];
            const int codeBits = int(code >> 16);
            const std::uint32_t back = token & 0x7FFF;
            const int dc = distanceCode(back);
            const std::uint32_t dcode = distance[dc];
            // The length's code and extra bits, then the distance's: 48 bits at most.
            const int lengthBits = codeBits + kLengthExtra[k];
            const std::uint64_t lengthPart = (code & 0xFFFF) | std::uint64_t(length - std::size_t(kLengthBase[k])) << codeBits;
            const std::uint64_t distancePart = (dcode & 0xFFFF) | std::uint64_t(back - distanceBase(dc)) << (dcode >> 16);
            emit(lengthPart | distancePart << lengthBits, lengthBits + int(dcode >> 16) + distanceExtraBits(dc));
            next = start + length;
        }
        literals(data + next, end - next);
        buffer_ = buffer;
        filled_ = filled;
        at_ = at;
        put(litCodes[256], litLengths[256]);
    }

    std::uint8_t* out_;
    std::uint8_t* at_;
    std::uint64_t buffer_ = 0;
    int filled_ = 0;
    std::vector<std::uint32_t>& tokens_;
    std::vector<std::uint32_t>& heads_;
    std::size_t tokenCount_ = 0;
    std::uint32_t literalCounts_[kLiteralSymbols] = {};
    std::uint32_t distanceCounts_[kDistanceSymbols] = {};
    std::uint32_t skippedCounts_[4][256] = {};  // literals stepped over, merged at the block's end
};

// Filters the strip's rows into one buffer and deflates it whole (the strip coder, or libdeflate at
// the higher levels). Strips cannot share a window, so each starts without one: the strip
// count keeps them large enough that this costs next to nothing.
void encodeStrip(const Image& image, bool opaque, int level, bool isLast, Strip& strip, std::atomic<bool>& translucent) {
    const std::size_t rowBytes = static_cast<std::size_t>(image.pixelWidth()) * (opaque ? 3 : 4) + 1;
    StripWorkspace& workspace = threadWorkspace();
    const std::size_t rowsBytes = rowBytes * static_cast<std::size_t>(strip.last - strip.first);
    const std::optional<int> filtered = filterStrip(image, opaque, strip.first, strip.last, workspace, translucent);
    if (!filtered) return;
    const int predicted = *filtered;
    // A strip mostly of photographs and gradients goes to the strip coder at every level: a web
    // page's gradients repeat the row above one pixel aside, which its search finds at a fraction
    // of a full search's time (at the levels a shot uses, a lighter one still). Interface and text
    // go to the strip coder at the levels a shot uses, and to libdeflate's full search where a
    // caller asks for more.
    const bool photo = predicted * 2 > strip.last - strip.first;
    if (level > 0 && (photo || level <= kStripCoderLevels)) {
        strip.output = StripOutputCache::shared().take(StripCoder::bound(rowsBytes));
        if (!strip.output.data) return;
        strip.size = StripCoder::code(workspace.filtered.data(), rowsBytes, rowBytes, opaque ? 3 : 4, isLast,
                                      workspace.coder, strip.output.data.get(), photo && level <= kStripCoderLevels);
        if (strip.size == 0) return;
        strip.adler = libdeflate_adler32(1, workspace.filtered.data(), rowsBytes);
        strip.crc = libdeflate_crc32(0, strip.output.data.get(), strip.size);
        strip.ok = true;
        return;
    }
    libdeflate_compressor* compressor = workspace.compressorAt(level);
    if (!compressor) return;
    // Room for the worst case plus the empty stored block that ends a strip.
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor, rowsBytes);
    strip.output = StripOutputCache::shared().take(bound + 8);
    if (!strip.output.data) return;
    strip.size = libdeflate_deflate_compress(compressor, workspace.filtered.data(), rowsBytes, strip.output.data.get(),
                                             bound);
    if (strip.size == 0) return;
    if (!isLast && !openDeflateEnd(strip.output.data.get(), strip.size, workspace)) return;
    strip.adler = libdeflate_adler32(1, workspace.filtered.data(), rowsBytes);
    strip.crc = libdeflate_crc32(0, strip.output.data.get(), strip.size);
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
    // A few strips per thread: a strip of flat interface deflates many times faster than one of a
    // photo, and threads that finish early take the next strip instead of waiting for the slowest.
    const std::size_t byProcessors =
        std::min<std::size_t>(bySize, kStripsPerThread * static_cast<std::size_t>(allowedEncoderThreads()));
    const std::size_t byMemory = (raw + kMaximumStripBytes - 1) / kMaximumStripBytes;
    return static_cast<int>(std::clamp<std::size_t>(std::max(byProcessors, byMemory), 1, static_cast<std::size_t>(height)));
}

bool encodePNG(const Image& image, const PngEncoderOptions& options, std::vector<std::uint8_t>& out) {
    out.clear();
    const int width = image.pixelWidth(), height = image.pixelHeight();
    if (width <= 0 || height <= 0) return false;
    const int level = std::clamp(options.compressionLevel, 0, 9);
    // Screens are opaque: the strips pack RGB and check the alpha as they go, and only when a pixel
    // is not opaque is the image coded again as RGBA (no pass over the pixels beforehand).
    bool opaque = true;
    std::atomic<bool> translucent{false};
    std::vector<Strip> strips;
    for (;;) {
        const int count =
            options.strips > 0 ? std::min(options.strips, height) : automaticPngStripCount(width, height, opaque);
        std::vector<Strip> cut(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            cut[i].first = static_cast<int>(static_cast<long long>(height) * i / count);
            cut[i].last = static_cast<int>(static_cast<long long>(height) * (i + 1) / count);
        }
        strips.swap(cut);
        StripPool::shared().run(
            count, [&](int i) { encodeStrip(image, opaque, level, i == count - 1, strips[i], translucent); });
        if (!opaque || !translucent.load()) break;
        opaque = false;
        translucent.store(false);
    }

    std::size_t deflatedTotal = 0;
    std::uint32_t adler = 1;
    for (const Strip& strip : strips) {
        if (!strip.ok) return false;
        deflatedTotal += strip.size;
        const std::size_t rowsBytes =
            static_cast<std::size_t>(strip.last - strip.first) * (static_cast<std::size_t>(width) * (opaque ? 3 : 4) + 1);
        adler = static_cast<std::uint32_t>(adler32_combine(adler, strip.adler, static_cast<z_off_t>(rowsBytes)));
    }

    out.reserve(deflatedTotal + 64 + 12 * strips.size());
#ifdef MADV_POPULATE_WRITE
    // A fresh output (a shot's PNG is several megabytes) is made present in one call rather than
    // faulted in a page at a time as the strips are copied in; a kernel without the call faults.
    if (out.capacity() >= (std::size_t{1} << 20)) {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto from = reinterpret_cast<std::uintptr_t>(out.data()) & ~(page - 1);
        madvise(reinterpret_cast<void*>(from), reinterpret_cast<std::uintptr_t>(out.data()) + out.capacity() - from,
                MADV_POPULATE_WRITE);
    }
#endif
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
    return true;
}

std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image, const PngEncoderOptions& options) {
    std::vector<std::uint8_t> out;
    if (!encodePNG(image, options, out)) return std::nullopt;
    return out;
}

}  // namespace velra::codec
