#pragma once
// The shared owner of the quick viewer window. The viewer window itself arrives with the viewer
// work, which installs `presenter`; until then openViewer records what is open (session, pages,
// page, mode) and no window shows.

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

    // Closes any open viewer, then opens `items` of session `sessionID` at `index` (clamped to the
    // pages), as the editor or in Quick Look mode. `onIndexChange` hears the page the viewer moves
    // to. Nothing opens without pages. False when no viewer window could be shown.
    bool openViewer(const Uuid& sessionID, std::vector<VelraQuickViewerItem> items, int index, bool editorMode,
                    std::function<void(int)> onIndexChange = {});
    // The viewer window moved to page `index`: recorded and passed on to the opener.
    void reportIndexChange(int index);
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

    // What is open.
    std::optional<Uuid> sessionID;
    bool isEditor = false;
    std::vector<VelraQuickViewerItem> items;
    int index = 0;
    std::function<void(int)> onIndexChange;
};

}  // namespace velra
