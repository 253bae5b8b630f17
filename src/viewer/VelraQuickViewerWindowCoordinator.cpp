#include "viewer/VelraQuickViewerWindowCoordinator.h"

#include "editor/VelraCanvasImageLevelCache.h"

namespace velra {

VelraQuickViewerWindowCoordinator& VelraQuickViewerWindowCoordinator::shared() {
    static VelraQuickViewerWindowCoordinator coordinator;
    return coordinator;
}

bool VelraQuickViewerWindowCoordinator::present(const Uuid& id, std::vector<VelraQuickViewerItem> items, int index,
                                                bool editorMode) {
    if (!presenter.show || items.empty()) return false;
    sessionID = id;
    isEditor = editorMode;
    presenter.show(id, std::move(items), index, editorMode);
    return true;
}

void VelraQuickViewerWindowCoordinator::closeViewer() {
    const bool wasShowing = sessionID.has_value();
    sessionID.reset();
    isEditor = false;
    if (wasShowing && presenter.close) presenter.close();
    // The viewer's levels are large; nothing else needs them once it has gone.
    if (wasShowing) VelraCanvasImageLevelCache::shared().invalidateAll();
}

void VelraQuickViewerWindowCoordinator::closeViewerIfShowing(const Uuid& id) {
    if (sessionID == id) closeViewer();
}

}  // namespace velra
