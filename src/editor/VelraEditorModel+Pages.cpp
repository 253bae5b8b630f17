// Duplicate pages: adding one to the right of or below its page, the comment tip's shortcut to it,
// and deleting one.

#include <algorithm>
#include <unordered_set>

#include "core/Curves.h"
#include "editor/VelraEditorModel.h"
#include "ui/Animation.h"
#include "ui/ViewAnimation.h"

namespace velra {

// Roots are flat: a copy of a copy names the original, not the page it was copied from. Comparing
// roots therefore tells whether two pages come from the same screenshot.
Uuid VelraEditorModel::duplicateRootOf(const Uuid& pageID) const {
    auto root = editorDuplicateRoots.find(pageID);
    return root == editorDuplicateRoots.end() ? pageID : root->second;
}

// ---- Duplicates ----

void VelraEditorModel::duplicatePage(const VelraQuickViewerItem& item, VelraEditorDuplicateDirection direction) {
    duplicateCommentTipItemID = std::nullopt;
    const auto position = editorIndexOf(item.id);
    if (!position) return;
    const Uuid root = duplicateRootOf(item.id);
    // After every page of the same screenshot, whichever of them it copies.
    int insertion = *position + 1;
    // With pages A, A's copy and B, duplicating A gives 2, not 1. There is no break, so the last
    // page of the screenshot decides.
    for (std::size_t i = 0; i < editorItems.size(); ++i)
        if (duplicateRootOf(editorItems[i].id) == root) insertion = int(i) + 1;
    // `item` may refer into editorItems, which the insertion can reallocate, so all that is needed
    // from it is read before then.
    const VelraQuickViewerItem copy = item.duplicated();
    std::optional<Uuid> anchorID;
    if (editorAnchorIndex >= 0 && editorAnchorIndex < int(editorItems.size()))
        anchorID = editorItems[std::size_t(editorAnchorIndex)].id;
    // The links are in place before insertDuplicatePage emits annotationsChanged, so a listener
    // that asks for the new page's root finds it.
    editorDuplicateParents[copy.id] = item.id;
    editorDuplicateRoots[copy.id] = root;
    editorDuplicateDirections[copy.id] = direction;
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.54), [&] { insertDuplicatePage(copy, insertion, anchorID); });
    // A step of its own, which undo takes back.
    editorUndoActions.push_back(VelraEditorHistoryAction::duplicatePage(copy.id));
    // Before the save, so that the stored progress holds the new step and no stale redo.
    clearEditorRedoHistory();
    updateHistoryDepthsAndSaveProgress();
    reportOriginalIndex(copy.id);
    centreCanvasOnNewPage(copy);
    host_.showEditorNotice(
        direction == VelraEditorDuplicateDirection::right ? "Duplicate added to the right" : "Duplicate added below",
        true);
}

// Shared by a new duplicate and a restored one. `index` must lie between 0 and the number of
// pages. The page becomes the selected and preview page; its links, the history and the save are
// the caller's work.
void VelraEditorModel::insertDuplicatePage(const VelraQuickViewerItem& item, int index,
                                           const std::optional<Uuid>& anchorID) {
    editorItems.insert(editorItems.begin() + index, item);
    // The anchor stays on the same page: with the anchor at 2, an insertion at 1 moves it to 3.
    if (anchorID)
        if (auto anchor = editorIndexOf(*anchorID)) editorAnchorIndex = *anchor;
    editorExportPreviewIndex = index;
    selectedIndex = index;
    annotationsChanged.emit();
}

void VelraEditorModel::dismissDuplicateCommentTip() { duplicateCommentTipItemID = std::nullopt; }

void VelraEditorModel::duplicateFromCommentTip(int index) {
    duplicateCommentTipItemID = std::nullopt;
    // Committing first turns a comment draft into the pending one, which the next line removes
    // again if it has no text; a comment with text is kept. The commit also focuses and selects
    // the comment, so both are cleared only afterwards.
    commitActiveComment();
    discardComment(pendingEmptyEditorCommentID);
    focusedEditorCommentID = std::nullopt;
    selectedEditorCommentID = std::nullopt;
    if (index < 0 || index >= int(editorItems.size())) return;
    // A copy, because duplicatePage inserts into the list this element lives in.
    const VelraQuickViewerItem page = editorItems[std::size_t(index)];
    duplicatePage(page, VelraEditorDuplicateDirection::right);
}

// Deletes a duplicate for good, with its annotations and each history entry that names them,
// unlike parkDuplicatePage, which keeps them for redo. An original has no root entry and is left
// alone.
void VelraEditorModel::deleteDuplicate(const VelraQuickViewerItem& item) {
    const auto rootEntry = editorDuplicateRoots.find(item.id);
    if (rootEntry == editorDuplicateRoots.end()) return;
    const Uuid root = rootEntry->second;
    if (!editorIndexOf(item.id)) return;
    const Uuid pageID = item.id;  // `item` may be the page itself, about to go
    // Drafts are committed first, so that one on this page is collected and removed with the rest,
    // and one on another page is kept.
    commitActiveStroke();
    commitActiveComment();

    auto idAt = [&](int index) {
        // This may return the id of the page being deleted; removeDuplicateFromPages no longer
        // finds it then and uses the original.
        return index >= 0 && index < int(editorItems.size()) ? editorItems[std::size_t(index)].id : root;
    };
    const Uuid selectedID = idAt(selectedIndex.get()), anchorID = idAt(editorAnchorIndex),
               previewID = idAt(editorExportPreviewIndex);

    // Collected before the lists are emptied, since a history entry names an annotation but not
    // its page.
    std::unordered_set<Uuid> strokes, comments;
    for (const auto* list : {&editorStrokes, &editorRedoStrokes})
        for (const auto& s : *list)
            if (s && s->itemID == pageID) strokes.insert(s->id);
    for (const auto* list : {&editorComments, &editorRedoComments})
        for (const auto& c : *list)
            if (c.itemID == pageID) comments.insert(c.id);

    // Duplicates made from this page keep their place in the chain under its parent.
    auto parentEntry = editorDuplicateParents.find(pageID);
    // Read before the page's own entry is erased below; it is the new parent for copies both
    // listed and parked.
    const Uuid parent = parentEntry == editorDuplicateParents.end() ? root : parentEntry->second;
    for (auto& [child, childParent] : editorDuplicateParents)
        if (childParent == pageID) childParent = parent;
    editorDuplicateParents.erase(pageID);
    editorDuplicateRoots.erase(pageID);
    editorDuplicateDirections.erase(pageID);

    for (auto* list : {&editorStrokes, &editorRedoStrokes})
        std::erase_if(*list, [&](const VelraEditorStrokeRef& s) { return s && s->itemID == pageID; });
    for (auto* list : {&editorComments, &editorRedoComments})
        std::erase_if(*list, [&](const VelraEditorComment& c) { return c.itemID == pageID; });
    // Undo and redo never reach what went with the page.
    auto forgotten = [&](const VelraEditorHistoryAction& a) {
        switch (a.kind) {
            case VelraEditorHistoryAction::Kind::stroke: return strokes.count(a.id) > 0;
            case VelraEditorHistoryAction::Kind::duplicatePage: return a.id == pageID;
            // Covers comment and deleteComment entries, which both carry a comment's id.
            default: return comments.count(a.id) > 0;
        }
    };
    // Copies of it waiting for redo would come back under a page that is gone: under its parent.
    for (auto& parked : editorRedoPages)
        if (parked.parent == pageID) parked.parent = parent;
    std::erase_if(editorUndoActions, forgotten);
    std::erase_if(editorRedoActions, forgotten);
    selectedEditorCommentID = std::nullopt;
    focusedEditorCommentID = std::nullopt;

    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.54),
                      [&] { removeDuplicateFromPages(pageID, root, selectedID, anchorID, previewID); });
    // After the removal, so that the depths and the stored pages match what is left.
    updateHistoryDepthsAndSaveProgress();
    const int selected = selectedIndex.get();
    if (selected >= 0 && selected < int(editorItems.size())) reportOriginalIndex(editorItems[std::size_t(selected)].id);
    host_.showEditorNotice("Duplicate deleted", true);
}

// The pages to stay on come as ids and are looked up after the erase, when the indices have
// shifted. One that is gone gives way to `rootID`, and if that is not listed either, to index 0.
// With R, A, B and A removed, a selection on B goes from 2 to 1 and one on A goes to R at 0.
void VelraEditorModel::removeDuplicateFromPages(const Uuid& itemID, const Uuid& rootID, const Uuid& selectedID,
                                                const Uuid& anchorID, const Uuid& previewID) {
    std::erase_if(editorItems, [&](const VelraQuickViewerItem& page) { return page.id == itemID; });
    const int r = editorIndexOf(rootID).value_or(0);
    editorAnchorIndex = editorIndexOf(anchorID).value_or(r);
    editorExportPreviewIndex = editorIndexOf(previewID).value_or(r);
    selectedIndex = editorIndexOf(selectedID).value_or(r);
    annotationsChanged.emit();
}

}  // namespace velra
