#include "recents/RecentsPictureLevels.h"

#include "ui/VelraCanvasImageLevelCache.h"

namespace velra {

namespace {

// One decode worker for both: the recents show one set of pictures at a time.
const std::shared_ptr<LevelDecodeQueue>& recentsDecodeQueue() {
    static const auto* queue = new std::shared_ptr<LevelDecodeQueue>(makeSerialLevelDecodeQueue());
    return *queue;
}

}  // namespace

// Kept for the life of the process, as the pictures drawing from them may outlive any view.
VelraCanvasImageLevelCache& recentRowPreviewLevels() {
    static auto* cache = new VelraCanvasImageLevelCache(recentsDecodeQueue(), VelraCanvasImageLevelCache::kTotalCostLimit,
                                                        kRecentRowLevelsKept);
    return *cache;
}

VelraCanvasImageLevelCache& recentScreenshotViewerLevels() {
    static auto* cache = new VelraCanvasImageLevelCache(recentsDecodeQueue(), VelraCanvasImageLevelCache::kTotalCostLimit,
                                                        kRecentScreenshotLevelsKept);
    return *cache;
}

}  // namespace velra
