// The annotation history of the viewer: commits, undo and redo, and the save after every change.

#include <algorithm>

#include "viewer/VelraQuickViewerView.h"

namespace velra {

namespace {

using Kind = VelraEditorHistoryAction::Kind;

// Finds `id` searching from the end, as the history does, and moves it to the end of `to`.
template <class List, class IdOf>
bool moveLast(List& from, List& to, const Uuid& id, IdOf idOf) {
    auto it = std::find_if(from.rbegin(), from.rend(), [&](const auto& x) { return idOf(x) == id; });
    if (it == from.rend()) return false;
    auto forward = std::next(it).base();
    to.push_back(std::move(*forward));
    from.erase(forward);
    return true;
}

const Uuid& strokeID(const VelraEditorStrokeRef& s) { return s->id; }
const Uuid& commentID(const VelraEditorComment& c) { return c.id; }

}  // namespace

void VelraQuickViewerView::commitActiveStroke() {
    if (!activeEditorStroke) return;
    auto stroke = std::make_shared<const VelraEditorStroke>(std::move(*activeEditorStroke));
    editorStrokes.push_back(stroke);
    editorUndoActions.push_back(VelraEditorHistoryAction::stroke(stroke->id));
    activeEditorStroke.reset();
    editorRedoStrokes.clear();
    editorRedoComments.clear();
    editorRedoActions.clear();
    updateHistoryDepthsAndSaveProgress();
}

void VelraQuickViewerView::commitActiveComment() {
    if (!activeEditorComment) return;
    VelraEditorComment comment = std::move(*activeEditorComment);
    activeEditorComment.reset();

    // A click leaves a rectangle of no size: it becomes 96 × 64 on screen at the current zoom,
    // within the page, centred where it was.
    auto page = std::find_if(editorItems.begin(), editorItems.end(),
                             [&](const VelraQuickViewerItem& item) { return item.id == comment.itemID; });
    if (page != editorItems.end()) {
        const Size fitted = fittedPageSize(*page, canvasSize.get());
        const double W = fitted.width, H = fitted.height;
        Rect& r = comment.normalisedRect;
        // A hair of slack: a drag of exactly 4 points comes back from normalising a little short.
        if (W > 0 && H > 0 && (W * r.width < 4 - 1e-9 || H * r.height < 4 - 1e-9)) {
            const double z = committedZoom.get();
            const double w = std::min(W, z <= 0.05 ? 1920 : 96 / z);
            const double h = std::min(H, z <= 0.05 ? 1280 : 64 / z);
            const double x = std::clamp(W * r.midX() - w / 2, 0.0, std::max(W - w, 0.0));
            const double y = std::clamp(H * r.midY() - h / 2, 0.0, std::max(H - h, 0.0));
            const double nw = std::max(W, 1.0), nh = std::max(H, 1.0);
            r = {x / nw, y / nh, w / nw, h / nh};
        }
    }

    const Uuid id = comment.id;
    editorComments.push_back(std::move(comment));
    editorUndoActions.push_back(VelraEditorHistoryAction::comment(id));
    editorCommentDragStart.reset();
    editorRedoStrokes.clear();
    editorRedoComments.clear();
    editorRedoActions.clear();
    updateHistoryDepthsAndSaveProgress();
    selectedEditorCommentID = id;
    focusedEditorCommentID = id;
    pendingEmptyEditorCommentID = id;
}

// Undo and redo mirror each other: an entry leaves one stack, its target moves between a live list
// and its redo list, and the entry goes onto the other stack only when its target was found.
static void stepHistory(VelraQuickViewerView& v, bool undo) {
    // Unfinished work is dropped, not committed, and the comment interface let go.
    v.activeEditorStroke.reset();
    v.activeEditorComment.reset();
    v.editorCommentDragStart.reset();
    v.focusedEditorCommentID = std::nullopt;
    v.editorCommentMenuID = std::nullopt;
    v.selectedEditorCommentID = std::nullopt;
    auto& from = undo ? v.editorUndoActions : v.editorRedoActions;
    auto& to = undo ? v.editorRedoActions : v.editorUndoActions;
    if (from.empty()) {
        v.annotationsChanged.emit();
        return;
    }
    const VelraEditorHistoryAction action = from.back();
    from.pop_back();
    bool found = false;
    switch (action.kind) {
        case Kind::stroke:
            found = undo ? moveLast(v.editorStrokes, v.editorRedoStrokes, action.id, strokeID)
                         : moveLast(v.editorRedoStrokes, v.editorStrokes, action.id, strokeID);
            break;
        case Kind::comment:
            found = undo ? moveLast(v.editorComments, v.editorRedoComments, action.id, commentID)
                         : moveLast(v.editorRedoComments, v.editorComments, action.id, commentID);
            break;
        case Kind::deleteComment:
            found = undo ? moveLast(v.editorRedoComments, v.editorComments, action.id, commentID)
                         : moveLast(v.editorComments, v.editorRedoComments, action.id, commentID);
            break;
    }
    // An entry whose target has gone (a deleted comment emptied away by a later commit) is dropped.
    if (found) to.push_back(action);
    v.updateHistoryDepthsAndSaveProgress();
}

void VelraQuickViewerView::undoEditorAction() { stepHistory(*this, true); }
void VelraQuickViewerView::redoEditorAction() { stepHistory(*this, false); }

void VelraQuickViewerView::updateHistoryDepthsAndSaveProgress() {
    editorUndoDepth.setIfChanged(int(editorUndoActions.size()));
    editorRedoDepth.setIfChanged(int(editorRedoActions.size()));
    saveEditorProgress();
    annotationsChanged.emit();
}

void VelraQuickViewerView::saveEditorProgress() {
    VelraEditorProgressStore::Progress p;
    p.strokes = editorStrokes;  // pointers to the shared committed strokes
    p.redoStrokes = editorRedoStrokes;
    p.comments = editorComments;
    p.redoComments = editorRedoComments;
    p.undoActions = editorUndoActions;
    p.redoActions = editorRedoActions;
    const bool onlyOriginals = std::all_of(editorItems.begin(), editorItems.end(), [&](const VelraQuickViewerItem& page) {
        return std::any_of(items.begin(), items.end(), [&](const VelraQuickViewerItem& o) { return o.id == page.id; });
    });
    if (!onlyOriginals) {
        p.editorItems = editorItems;
        p.duplicateParents = editorDuplicateParents;
        p.duplicateRoots = editorDuplicateRoots;
        p.duplicateDirections = editorDuplicateDirections;
    }
    progressStore().store(sessionID, std::move(p));
}

bool VelraQuickViewerView::discardComment(const std::optional<Uuid>& id) {
    if (!id || id != pendingEmptyEditorCommentID) return false;
    auto it = std::find_if(editorComments.begin(), editorComments.end(),
                           [&](const VelraEditorComment& c) { return c.id == *id; });
    if (it == editorComments.end() || !it->text.empty()) return false;
    editorComments.erase(it);
    auto namesIt = [&](const VelraEditorHistoryAction& a) { return a.kind == Kind::comment && a.id == *id; };
    std::erase_if(editorUndoActions, namesIt);
    std::erase_if(editorRedoComments, [&](const VelraEditorComment& c) { return c.id == *id; });
    std::erase_if(editorRedoActions, namesIt);
    pendingEmptyEditorCommentID.reset();
    updateHistoryDepthsAndSaveProgress();
    return true;
}

}  // namespace velra
