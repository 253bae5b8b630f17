#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra {

VelraQuickViewerWindowCoordinator& VelraQuickViewerWindowCoordinator::shared() {
    static VelraQuickViewerWindowCoordinator coordinator;
    return coordinator;
}

void VelraQuickViewerWindowCoordinator::closeViewer() {
    sessionID.reset();
    isEditor = false;
}

}  // namespace velra
