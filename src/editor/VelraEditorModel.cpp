#include "editor/VelraEditorModel.h"

#include <algorithm>

namespace velra {

VelraEditorModel::VelraEditorModel(const std::vector<VelraQuickViewerItem>& itemsIn, Uuid sessionIDIn,
                                   bool startsInEditor, const VelraEditorProgressStore::Progress& progress,
                                   int startIndex, VelraEditorHost& host, VelraEditorSeams& seams)
    : items(itemsIn),
      sessionID(sessionIDIn),
      isEditorMode(startsInEditor),
      isCanvasReady(!startsInEditor),
      host_(host),
      seams_(seams) {
    const int s = items.empty() ? 0 : std::clamp(startIndex, 0, int(items.size()) - 1);
    editorItems = progress.editorItems.empty() ? items : progress.editorItems;
    // A draft presented again may have gained screenshots since its pages were saved: they join
    // the end, in capture order, so they can be annotated and the editor finds them.
    for (const auto& item : items) {
        const bool listed = std::any_of(editorItems.begin(), editorItems.end(),
                                        [&](const VelraQuickViewerItem& page) { return page.id == item.id; });
        if (!listed) editorItems.push_back(item);
    }
    int e = 0;
    if (!items.empty()) {
        auto it = std::find_if(editorItems.begin(), editorItems.end(),
                               [&](const VelraQuickViewerItem& page) { return page.id == items[std::size_t(s)].id; });
        if (it != editorItems.end()) e = int(it - editorItems.begin());
    }
    selectedIndex.set(startsInEditor ? e : s);
    editorAnchorIndex = e;
    editorExportPreviewIndex = e;
    editorDuplicateParents = progress.duplicateParents;
    editorDuplicateRoots = progress.duplicateRoots;
    editorDuplicateDirections = progress.duplicateDirections;

    // Stacks saved empty beside saved annotations are rebuilt: one step per stroke, then one per
    // comment, so undo takes the comments back first.
    auto rebuilt = [](const VelraEditorStrokeList& strokes, const std::vector<VelraEditorComment>& comments,
                      const std::vector<VelraEditorHistoryAction>& undo) {
        std::vector<VelraEditorHistoryAction> actions;
        for (const auto& s : strokes) actions.push_back(VelraEditorHistoryAction::stroke(s->id));
        for (const auto& c : comments) {
            // A deleted comment waits in the redo comments only for its undo: a redo step for it
            // would bring it back.
            const bool deleted = std::any_of(undo.begin(), undo.end(), [&](const VelraEditorHistoryAction& a) {
                return a.kind == VelraEditorHistoryAction::Kind::deleteComment && a.id == c.id;
            });
            if (!deleted) actions.push_back(VelraEditorHistoryAction::comment(c.id));
        }
        return actions;
    };
    editorUndoActions =
        progress.undoActions.empty() ? rebuilt(progress.strokes, progress.comments, {}) : progress.undoActions;
    editorRedoActions = progress.redoActions.empty()
                            ? rebuilt(progress.redoStrokes, progress.redoComments, editorUndoActions)
                            : progress.redoActions;
    editorUndoDepth.set(int(editorUndoActions.size()));
    editorRedoDepth.set(int(editorRedoActions.size()));
    editorStrokes = progress.strokes;
    editorRedoStrokes = progress.redoStrokes;
    editorComments = progress.comments;
    editorRedoComments = progress.redoComments;
    editorRedoPages = progress.redoPages;
}

const VelraQuickViewerItem& VelraEditorModel::currentItem() const {
    const int i = selectedIndex.get();
    if (isEditorMode.get() && i >= 0 && i < int(editorItems.size())) return editorItems[std::size_t(i)];
    return items[std::size_t(std::clamp(i, 0, int(items.size()) - 1))];
}

VelraEditorProgressStore& VelraEditorModel::progressStore() const {
    return seams_.progressStore ? *seams_.progressStore : VelraEditorProgressStore::shared();
}

}  // namespace velra
