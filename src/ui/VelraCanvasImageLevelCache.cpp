#include "ui/VelraCanvasImageLevelCache.h"

#include <glibmm/main.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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
                yieldToTheMainThread();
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

void yieldToTheMainThread() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    // Linux applies a nice value to the one thread named.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
}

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
                                                       std::size_t totalCostLimit, std::size_t countLimit,
                                                       std::size_t spareCostLimit)
    : totalCostLimit_(totalCostLimit),
      countLimit_(countLimit),
      spareCostLimit_(spareCostLimit),
      generation_(std::make_shared<Generation>()),
      decodeQueue_(std::move(decodeQueue)) {}

VelraCanvasImageLevelCache::~VelraCanvasImageLevelCache() {
    // Decodes still queued find the generation gone and stop; answers still on their way find the
    // cache gone.
    *alive_ = false;
    trimTimer_.disconnect();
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
    if (ImageRef cached = cachedLevel(key)) {
        trim();
        return cached;
    }
    trim();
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
            finishLevel(generation, key, std::move(result->level));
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

void VelraCanvasImageLevelCache::finishLevel(std::uint64_t generation, const std::string& key, ImageRef level) {
    if (generation != currentGeneration()) return;
    std::vector<Completion> completions;
    if (auto node = pendingCompletions_.extract(key)) completions = std::move(node.mapped());
    if (level) store(key, level);
    for (auto& completion : completions)
        if (completion) completion(key, level);
    // The views that asked now hold it, and may have let go of the level they showed before.
    level.reset();
    trim();
}

std::size_t VelraCanvasImageLevelCache::spareCost() const {
    std::size_t cost = 0;
    for (const Entry& entry : entries_)
        if (entry.image.use_count() == 1) cost += entry.cost;
    return cost;
}

void VelraCanvasImageLevelCache::trim() {
    // Walking from the least recently used; the first entry (the latest) is never let go here.
    std::size_t spare = spareCost();
    for (auto it = entries_.end(); spare > spareCostLimit_ && it != entries_.begin();) {
        --it;
        if (it == entries_.begin()) break;
        if (it->image.use_count() != 1) continue;
        spare -= it->cost;
        totalCost_ -= it->cost;
        index_.erase(it->key);
        it = entries_.erase(it);
    }
}

void VelraCanvasImageLevelCache::trimSoon() {
    if (trimTimer_.connected()) return;
    // After the frames still drawing the level have been replaced.
    trimTimer_ = Glib::signal_timeout().connect(
        [this] {
            trim();
            return false;
        },
        250);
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

ImageRef downsampleImage(const ImageRef& image, int maxPixelSize) {
    if (!image || maxPixelSize < 1) return nullptr;
    const int width = image->pixelWidth(), height = image->pixelHeight();
    const int longSide = longSideOf(width, height);
    if (maxPixelSize >= longSide) return image;
    // The box filter: the level benchmark measured it against cairo's box filter (the same result,
    // a few times slower), cairo's best filter (slower still, softer against the true mean) and
    // halving by 2 × 2 means first (faster, but thin lines and text drift from where the area
    // puts them).
    const auto [targetWidth, targetHeight] = scaledToLongSide(width, height, maxPixelSize);
    return areaDownscaled(*image, targetWidth, targetHeight);
}

ImageRef makeLevel(const ImageSource& source, int maxPixelSize, std::string* error) {
    ImageRef image = source.image();
    if (!image && source.file()) {
        const auto bytes = files::readRegularFile(*source.file(), kMaxPictureFileBytes, error);
        if (!bytes) return nullptr;
        // Scaled while it is decoded: the full size of a level below it is never held.
        image = codec::decodeAtLongSide(bytes->data(), bytes->size(), maxPixelSize, error);
    }
    if (!image) return nullptr;
    ImageRef level = downsampleImage(image, maxPixelSize);
    if (!level && error) *error = "Cannot scale the picture";
    return level;
}

}  // namespace velra
