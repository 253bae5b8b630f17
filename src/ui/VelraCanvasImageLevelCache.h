#pragma once
// Downsampled copies ("levels") of pictures for the places that draw them far smaller than their
// pixels: editor pages, the Quick Look surface, recent-session thumbnails. A view asks for the
// level that suits its size, shows what is there at once and gets the proper level later, made
// one request after another on a worker thread. Levels are kept by exact cost, least recently
// used first out; of the levels no view holds any more (whose memory the cache alone keeps), only
// a few of the latest, so what the cache costs beyond the levels on screen and their neighbours
// stays small.
//
// Everything here belongs to the main thread except the decode work, which reaches the cache only
// through `generation` and its lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <sigc++/connection.h>

#include "core/Geometry.h"
#include "core/Image.h"
#include "core/ImageSource.h"

namespace velra {

// Where level decodes run: one job after another off the main thread, each `done` step answering
// through the main loop in order. Tests hand the cache a queue they step by hand.
class LevelDecodeQueue {
public:
    virtual ~LevelDecodeQueue() = default;
    virtual void submit(std::function<void()> work, std::function<void()> done) = 0;
};

// One worker of the `SerialWorkQueue` mechanism.
std::shared_ptr<LevelDecodeQueue> makeSerialLevelDecodeQueue();

// Puts the calling worker thread behind the main thread (a higher nice value, once per thread):
// on a machine short of cores a decode or a drawing took the core from a frame in the middle of
// it. Only for threads of their own, never the shared pool's.
void yieldToTheMainThread();

class VelraCanvasImageLevelCache {
public:
    // Called on the main thread with the key and the level; a null level when the picture could not
    // be decoded or scaled (so a view of a file picture can show its fallback).
    using Completion = std::function<void(const std::string& key, const ImageRef& level)>;

    static constexpr std::array<int, 6> levelPixelSizes{256, 512, 1024, 2048, 4096, 8192};
    static constexpr std::size_t kTotalCostLimit = std::size_t{256} << 20;
    static constexpr std::size_t kCountLimit = 64;
    // The levels held by the cache alone: enough for the last few pages left or the level of the
    // zoom just left, not for a walk through every page.
    static constexpr std::size_t kSpareCostLimit = std::size_t{24} << 20;

    static VelraCanvasImageLevelCache& shared();

    explicit VelraCanvasImageLevelCache(std::shared_ptr<LevelDecodeQueue> decodeQueue,
                                        std::size_t totalCostLimit = kTotalCostLimit,
                                        std::size_t countLimit = kCountLimit,
                                        std::size_t spareCostLimit = kSpareCostLimit);
    ~VelraCanvasImageLevelCache();
    VelraCanvasImageLevelCache(const VelraCanvasImageLevelCache&) = delete;
    VelraCanvasImageLevelCache& operator=(const VelraCanvasImageLevelCache&) = delete;

    // The picture to show now: the cached level, else the source's bitmap (null for a file source).
    // A bitmap source no larger than `maxPixelSize` is its own level: nothing is decoded or cached and
    // `completion` never runs. Otherwise a missing level is made once however many ask for it, and
    // each completion runs at most once, in the order asked.
    ImageRef levelImage(const std::string& key, const ImageSource& source, int maxPixelSize, Completion completion);

    // Forgets every level and every pending request: completions registered before never run, and
    // decodes already queued or running are discarded.
    void invalidateAll();

    // Lets go of the least recently used levels that nothing but the cache holds, until those left
    // cost at most the spare limit; the most recently used level always stays (a level made ahead
    // of its view). Runs on every request and store, and a moment after a view let go of a level
    // (`trimSoon`), once its last drawing has let go of it too.
    void trim();
    void trimSoon();

    // "<item>-<generation>-<pixel size>", or "<generation>-<pixel size>" without an item. The
    // generation makes a replaced picture a new key even under the same item.
    static std::string requestKey(const std::string& item, std::uint64_t generation, int pixelSize);

    // The level's long side for a view of `logicalSize` points at `zoom` on a display of `scale`:
    // the first level size covering 1.12 × the pixels needed (8192 at most), never more than the
    // source's own long side.
    static int levelPixelSize(double scale, Size logicalSize, double zoom, int sourceLongSide);

    // What the cache holds now.
    std::size_t count() const { return entries_.size(); }
    std::size_t totalCost() const { return totalCost_; }
    // The cost of the levels nothing but the cache holds.
    std::size_t spareCost() const;
    bool contains(const std::string& key) const { return index_.count(key) > 0; }
    bool isPending(const std::string& key) const { return pendingCompletions_.count(key) > 0; }

private:
    struct Generation;
    struct Entry {
        std::string key;
        ImageRef image;
        std::size_t cost;
    };

    static void decodeLevel(const std::weak_ptr<Generation>& cache, std::uint64_t generation,
                            const ImageSource& source, int maxPixelSize, ImageRef& level,
                            std::string& error);
    void finishLevel(std::uint64_t generation, const std::string& key, ImageRef level);
    std::uint64_t currentGeneration() const;
    ImageRef cachedLevel(const std::string& key);
    void store(const std::string& key, ImageRef level);

    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t totalCost_ = 0;
    std::size_t totalCostLimit_, countLimit_, spareCostLimit_;
    sigc::connection trimTimer_;
    std::unordered_map<std::string, std::vector<Completion>> pendingCompletions_;
    std::shared_ptr<Generation> generation_;  // the decode work holds it weakly
    std::shared_ptr<LevelDecodeQueue> decodeQueue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// `image` scaled so its long side is `maxPixelSize` (each side rounded, at least 1); the image
// itself when it is not larger. Null when no bitmap can be made.
ImageRef downsampleImage(const ImageRef& image, int maxPixelSize);

// The level of `source` at `maxPixelSize`, on any thread: a file is decoded (a JPEG already scaled
// by the decoder) and then downsampled. Null, with the cause in `error`, when that fails.
ImageRef makeLevel(const ImageSource& source, int maxPixelSize, std::string* error = nullptr);

}  // namespace velra
