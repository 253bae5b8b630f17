#pragma once
// The shared owner of the quick viewer window (the viewer itself arrives with the viewer work).

#include <optional>

#include "core/Uuid.h"

namespace velra {

class VelraQuickViewerWindowCoordinator {
public:
    static VelraQuickViewerWindowCoordinator& shared();

    // Closes the viewer window if one is open and forgets its state. Safe when none is open.
    void closeViewer();

    std::optional<Uuid> sessionID;
    bool isEditor = false;
};

}  // namespace velra
