#include "viewer/VelraQuickViewerWindowCoordinator.h"

#include <algorithm>

#include "editor/VelraCanvasImageLevelCache.h"

namespace velra {

VelraQuickViewerWindowCoordinator& VelraQuickViewerWindowCoordinator::shared() {
    static VelraQuickViewerWindowCoordinator coordinator;
    return coordinator;
}

bool VelraQuickViewerWindowCoordinator::openViewer(const Uuid& id, std::vector<VelraQuickViewerItem> pages, int page,
                                                   bool editorMode, std::function<void(int)> indexChange) {
    if (pages.empty()) return false;
    closeViewer();
    sessionID = id;
    isEditor = editorMode;
    index = std::clamp(page, 0, int(pages.size()) - 1);
    items = std::move(pages);
    onIndexChange = std::move(indexChange);
    if (!presenter.show) return false;
    presenter.show(id, items, index, editorMode);
    return true;
}

void VelraQuickViewerWindowCoordinator::reportIndexChange(int page) {
    if (!sessionID || page < 0 || page >= int(items.size())) return;
    index = page;
    // A copy: the opener may close the viewer from inside.
    if (auto report = onIndexChange) report(page);
}

void VelraQuickViewerWindowCoordinator::closeViewer() {
    const bool wasShowing = sessionID.has_value();
    sessionID.reset();
    isEditor = false;
    items.clear();
    index = 0;
    onIndexChange = nullptr;
    if (wasShowing && presenter.close) presenter.close();
    // The viewer's levels are large; nothing else needs them once it has gone.
    if (wasShowing) VelraCanvasImageLevelCache::shared().invalidateAll();
}

void VelraQuickViewerWindowCoordinator::closeViewerIfShowing(const Uuid& id) {
    if (sessionID == id) closeViewer();
}

}  // namespace velra
