#pragma once
// The shared owner of the quick viewer window. The viewer window itself arrives with the viewer
// work, which installs `presenter`; until then nothing is shown and no session is recorded.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/Uuid.h"
#include "editor/VelraQuickViewerItem.h"

namespace velra {

class VelraQuickViewerWindowCoordinator {
public:
    static VelraQuickViewerWindowCoordinator& shared();

    // Shows `items` of session `sessionID` from `index`, as the editor or in Quick Look mode.
    // False when no viewer window can be shown.
    bool present(const Uuid& sessionID, std::vector<VelraQuickViewerItem> items, int index, bool editorMode);
    // Closes the viewer window if one is open and forgets its state. Safe when none is open.
    void closeViewer();
    // Closes it only while it shows session `id`.
    void closeViewerIfShowing(const Uuid& id);

    // The viewer window's own calls.
    struct Presenter {
        std::function<void(const Uuid& sessionID, std::vector<VelraQuickViewerItem> items, int index, bool editor)> show;
        std::function<void()> close;
    };
    Presenter presenter;

    std::optional<Uuid> sessionID;
    bool isEditor = false;
};

}  // namespace velra
