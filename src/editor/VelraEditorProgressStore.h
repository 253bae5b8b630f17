#pragma once
// The editor's work per recent session while Velra runs: closing the viewer and opening the same
// session again brings back its strokes, comments, history and duplicate pages. Memory only: no
// file, no key, no encoding; everything is gone at quit. Main thread only.

#include <unordered_map>
#include <vector>

#include "core/Uuid.h"
#include "editor/VelraEditorComment.h"
#include "editor/VelraEditorDuplicateDirection.h"
#include "editor/VelraEditorHistoryAction.h"
#include "editor/VelraEditorStroke.h"
#include "editor/VelraQuickViewerItem.h"

namespace velra {

// A duplicate page taken back by undo, waiting for redo: where it stood and what it copies, with
// any annotation still on it.
struct VelraEditorParkedPage {
    VelraQuickViewerItem item;
    Uuid parent, root;
    VelraEditorDuplicateDirection direction = VelraEditorDuplicateDirection::right;
    int index = 0;  // its place in the pages
    VelraEditorStrokeList strokes;
    std::vector<VelraEditorComment> comments;
};

class VelraEditorProgressStore {
public:
    struct Progress {
        VelraEditorStrokeList strokes;
        VelraEditorStrokeList redoStrokes;
        std::vector<VelraEditorComment> comments;
        std::vector<VelraEditorComment> redoComments;  // deleted comments included
        std::vector<VelraEditorHistoryAction> undoActions;  // last on top
        std::vector<VelraEditorHistoryAction> redoActions;
        // Every page in canvas order when the editor holds a duplicate; empty otherwise, and the
        // three maps with it.
        std::vector<VelraQuickViewerItem> editorItems;
        std::unordered_map<Uuid, Uuid> duplicateParents;
        std::unordered_map<Uuid, Uuid> duplicateRoots;
        std::unordered_map<Uuid, VelraEditorDuplicateDirection> duplicateDirections;
        std::vector<VelraEditorParkedPage> redoPages;  // duplicates taken back by undo
    };

    static VelraEditorProgressStore& shared();

    // The session's record, or the empty record; creates nothing.
    Progress progress(const Uuid& sessionID) const;
    // Replaces the session's record (also an empty one).
    void store(const Uuid& sessionID, Progress progress);
    // Takes a deleted screenshot, every copy of it and every copy of a copy out of the session's
    // record, with their strokes, comments and history entries; drops the record when nothing is
    // left in it.
    void pruneScreenshot(const Uuid& screenshotID, const Uuid& sessionID);
    // Forgets a deleted session.
    void dropSession(const Uuid& sessionID) { progressBySession.erase(sessionID); }

    std::unordered_map<Uuid, Progress> progressBySession;
};

}  // namespace velra
