#include "editor/VelraCanvasImageLevelCache.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "core/BackgroundWork.h"
#include "core/Files.h"
#include "core/Log.h"

namespace velra {

namespace {

class SerialLevelDecodeQueue final : public LevelDecodeQueue {
public:
    void submit(std::function<void()> work, std::function<void()> done) override {
        queue_.run(
            [work = std::move(work)] {
                work();
                return true;
            },
            [done = std::move(done)](bool) { done(); });
    }

private:
    SerialWorkQueue queue_;
};

int longSideOf(int width, int height) { return std::max(width, height); }

// Far past any screenshot, short of what would starve the machine. A stored path may by now name a
// FIFO, a device or a huge file: only a regular file within this is read.
constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{256} << 20;

}  // namespace

std::shared_ptr<LevelDecodeQueue> makeSerialLevelDecodeQueue() { return std::make_shared<SerialLevelDecodeQueue>(); }

// The one value the decode work shares with the main thread.
struct VelraCanvasImageLevelCache::Generation {
    std::mutex generationLock;
    std::uint64_t generation = 0;
};

VelraCanvasImageLevelCache& VelraCanvasImageLevelCache::shared() {
    // Kept for the life of the process, its worker included (never joined at exit).
    static auto* cache = new VelraCanvasImageLevelCache(makeSerialLevelDecodeQueue());
    return *cache;
}

VelraCanvasImageLevelCache::VelraCanvasImageLevelCache(std::shared_ptr<LevelDecodeQueue> decodeQueue,
                                                       std::size_t totalCostLimit, std::size_t countLimit)
    : totalCostLimit_(totalCostLimit),
      countLimit_(countLimit),
      generation_(std::make_shared<Generation>()),
      decodeQueue_(std::move(decodeQueue)) {}

VelraCanvasImageLevelCache::~VelraCanvasImageLevelCache() {
    // Decodes still queued find the generation gone and stop; answers still on their way find the
    // cache gone.
    *alive_ = false;
}

std::string VelraCanvasImageLevelCache::requestKey(const std::string& item, std::uint64_t generation, int pixelSize) {
    std::string key = std::to_string(generation) + "-" + std::to_string(pixelSize);
    return item.empty() ? key : item + "-" + key;
}

int VelraCanvasImageLevelCache::levelPixelSize(double scale, Size logicalSize, double zoom, int sourceLongSide) {
    const double z = zoom > 0.05 ? zoom : 0.05;
    const double needed = std::max(scale, 1.0) * std::max(logicalSize.width, logicalSize.height) * z * 1.12;
    int level = levelPixelSizes.back();
    for (int size : levelPixelSizes)
        if (size >= needed) {
            level = size;
            break;
        }
    return std::min(level, sourceLongSide);
}

std::uint64_t VelraCanvasImageLevelCache::currentGeneration() const {
    std::lock_guard lock(generation_->generationLock);
    return generation_->generation;
}

ImageRef VelraCanvasImageLevelCache::levelImage(const std::string& key, const ImageSource& source, int maxPixelSize,
                                                Completion completion) {
    if (source.empty()) return nullptr;
    const ImageRef& bitmap = source.image();
    if (bitmap && maxPixelSize >= longSideOf(bitmap->pixelWidth(), bitmap->pixelHeight())) return bitmap;
    if (ImageRef cached = cachedLevel(key)) return cached;
    if (auto pending = pendingCompletions_.find(key); pending != pendingCompletions_.end()) {
        pending->second.push_back(std::move(completion));
        return bitmap;
    }
    pendingCompletions_[key].push_back(std::move(completion));
    const std::uint64_t generation = currentGeneration();
    struct Result {
        ImageRef level;
        std::string error;
    };
    auto result = std::make_shared<Result>();
    decodeQueue_->submit(
        [cache = std::weak_ptr<Generation>(generation_), generation, source, maxPixelSize, result] {
            decodeLevel(cache, generation, source, maxPixelSize, result->level, result->error);
        },
        [this, alive = std::weak_ptr<bool>(alive_), generation, key, result, file = source.file()] {
            auto isAlive = alive.lock();
            if (!isAlive || !*isAlive) return;
            if (!result->level && !result->error.empty() && generation == currentGeneration())
                Logger::general().notice("Could not make a preview level of " +
                                         (file ? file->string() : std::string("a picture")) + ": " + result->error);
            finishLevel(generation, key, result->level);
        });
    return bitmap;
}

void VelraCanvasImageLevelCache::decodeLevel(const std::weak_ptr<Generation>& cache, std::uint64_t generation,
                                             const ImageSource& source, int maxPixelSize, ImageRef& level,
                                             std::string& error) {
    {
        auto shared = cache.lock();
        if (!shared) return;
        std::lock_guard lock(shared->generationLock);
        if (shared->generation != generation) return;
    }
    level = makeLevel(source, maxPixelSize, &error);
}

void VelraCanvasImageLevelCache::finishLevel(std::uint64_t generation, const std::string& key, const ImageRef& level) {
    if (generation != currentGeneration()) return;
    std::vector<Completion> completions;
    if (auto node = pendingCompletions_.extract(key)) completions = std::move(node.mapped());
    if (level) store(key, level);
    for (auto& completion : completions)
        if (completion) completion(key, level);
}

void VelraCanvasImageLevelCache::invalidateAll() {
    {
        std::lock_guard lock(generation_->generationLock);
        ++generation_->generation;
    }
    pendingCompletions_.clear();
    entries_.clear();
    index_.clear();
    totalCost_ = 0;
}

ImageRef VelraCanvasImageLevelCache::cachedLevel(const std::string& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->image;
}

void VelraCanvasImageLevelCache::store(const std::string& key, ImageRef level) {
    if (auto old = index_.find(key); old != index_.end()) {
        totalCost_ -= old->second->cost;
        entries_.erase(old->second);
        index_.erase(old);
    }
    const std::size_t cost = static_cast<std::size_t>(level->stride()) * level->pixelHeight();
    entries_.push_front({key, std::move(level), cost});
    index_[key] = entries_.begin();
    totalCost_ += cost;
    // Least recently used out first, until both limits hold (a level above the whole cost limit
    // does not stay at all).
    while (!entries_.empty() && (totalCost_ > totalCostLimit_ || entries_.size() > countLimit_)) {
        totalCost_ -= entries_.back().cost;
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
}

namespace {

// One axis of an area average: for each output pixel, the source pixels it covers and the share
// of each, in fixed point summing to exactly 1 << kShareBits.
constexpr int kShareBits = 14;

struct Taps {
    std::vector<int> first;  // per output pixel
    std::vector<int> count;
    std::vector<std::uint32_t> shares;  // `count` shares per output pixel, one after another
    std::vector<int> offset;
};

Taps areaTaps(int from, int to) {
    Taps taps;
    const double scale = double(from) / to;
    for (int o = 0; o < to; ++o) {
        const double start = o * scale, end = std::min(double(from), (o + 1) * scale);
        const int first = int(start), last = std::min(from, int(std::ceil(end)));
        taps.first.push_back(first);
        taps.count.push_back(last - first);
        taps.offset.push_back(int(taps.shares.size()));
        std::uint32_t total = 0, largest = 0;
        std::size_t largestAt = taps.shares.size();
        for (int i = first; i < last; ++i) {
            const double cover = std::min(end, i + 1.0) - std::max(start, double(i));
            const auto share = std::uint32_t(std::lround(cover / scale * (1 << kShareBits)));
            if (share > largest) largest = share, largestAt = taps.shares.size();
            taps.shares.push_back(share);
            total += share;
        }
        // Rounding leftovers go to the largest share, so flat colour stays exactly flat.
        taps.shares[largestAt] += (1u << kShareBits) - total;
    }
    return taps;
}

// Each output pixel the mean of the source area it covers, partial pixels by their share: the box
// filter, done in two passes of whole rows in fixed point. The level benchmark measured it against
// cairo's box filter (the same result, a few times slower), cairo's best filter (slower still,
// softer against the true mean) and halving by 2 × 2 means first (faster, but thin lines and text
// drift from where the area puts them).
ImageRef areaAverage(const Image& image, int width, int height) {
    const int sourceWidth = image.pixelWidth();
    const Taps across = areaTaps(sourceWidth, width), down = areaTaps(image.pixelHeight(), height);
    // One source row averaged across, four channels a pixel with 8 bits kept below the byte.
    auto averageAcross = [&](int y, std::uint16_t* out) {
        const std::uint32_t* in = image.pixels() + std::size_t(y) * sourceWidth;
        for (int x = 0; x < width; ++x, out += 4) {
            std::uint32_t a = 0, r = 0, g = 0, b = 0;
            const std::uint32_t* share = across.shares.data() + across.offset[x];
            const std::uint32_t* p = in + across.first[x];
            for (int k = 0; k < across.count[x]; ++k) {
                a += (p[k] >> 24) * share[k];
                r += ((p[k] >> 16) & 0xFF) * share[k];
                g += ((p[k] >> 8) & 0xFF) * share[k];
                b += (p[k] & 0xFF) * share[k];
            }
            constexpr std::uint32_t half = 1u << (kShareBits - 9);
            out[0] = std::uint16_t((a + half) >> (kShareBits - 8));
            out[1] = std::uint16_t((r + half) >> (kShareBits - 8));
            out[2] = std::uint16_t((g + half) >> (kShareBits - 8));
            out[3] = std::uint16_t((b + half) >> (kShareBits - 8));
        }
    };
    // Row by row, so the memory beyond the result is a few rows; a source row on the border of two
    // output rows is averaged across once, kept for the second.
    std::vector<std::uint16_t> row(std::size_t(width) * 4), kept(row.size());
    int keptRow = -1;
    std::vector<std::uint32_t> sums(row.size());
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const std::uint32_t* share = down.shares.data() + down.offset[y];
        for (int k = 0; k < down.count[y]; ++k) {
            const int sourceRow = down.first[y] + k;
            if (sourceRow != keptRow) averageAcross(sourceRow, row.data());
            const std::uint16_t* averaged = sourceRow == keptRow ? kept.data() : row.data();
            for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += averaged[i] * share[k];
            if (k == down.count[y] - 1 && sourceRow != keptRow) {
                std::swap(row, kept);
                keptRow = sourceRow;
            }
        }
        constexpr std::uint32_t half = 1u << (kShareBits + 7);
        std::uint32_t* out = pixels.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t* s = sums.data() + std::size_t(x) * 4;
            out[x] = ((s[0] + half) >> (kShareBits + 8)) << 24 | ((s[1] + half) >> (kShareBits + 8)) << 16 |
                     ((s[2] + half) >> (kShareBits + 8)) << 8 | ((s[3] + half) >> (kShareBits + 8));
        }
    }
    return Image::fromPixels(width, height, std::move(pixels));
}

}  // namespace

ImageRef downsampleImage(const ImageRef& image, int maxPixelSize) {
    if (!image || maxPixelSize < 1) return nullptr;
    const int width = image->pixelWidth(), height = image->pixelHeight();
    const int longSide = longSideOf(width, height);
    if (maxPixelSize >= longSide) return image;
    const double s = double(maxPixelSize) / longSide;
    const int targetWidth = std::max(1, int(std::lround(width * s)));
    const int targetHeight = std::max(1, int(std::lround(height * s)));
    return areaAverage(*image, targetWidth, targetHeight);
}

ImageRef makeLevel(const ImageSource& source, int maxPixelSize, std::string* error) {
    ImageRef image = source.image();
    if (!image && source.file()) {
        const auto bytes = files::readRegularFile(*source.file(), kMaxPictureFileBytes, error);
        if (!bytes) return nullptr;
        image = codec::decodeForLongSide(bytes->data(), bytes->size(), maxPixelSize, error);
    }
    if (!image) return nullptr;
    ImageRef level = downsampleImage(image, maxPixelSize);
    if (!level && error) *error = "Cannot scale the picture";
    return level;
}

}  // namespace velra
