// The annotation history of the viewer: commits, undo and redo, and the save after every change.

#include <algorithm>

#include "core/Curves.h"
#include "ui/ViewAnimation.h"
#include "editor/VelraEditorModel.h"
#include "editor/VelraHistoryButtons.h"

namespace velra {

namespace {

using Kind = VelraEditorHistoryAction::Kind;

// Finds `id` searching from the end, as the history does, and moves it to the end of `to`.
template <class List, class IdOf>
bool moveLast(List& from, List& to, const Uuid& id, IdOf idOf) {
    // The last match is the most recently added one, the one a history step refers to.
    auto it = std::find_if(from.rbegin(), from.rend(), [&](const auto& x) { return idOf(x) == id; });
    if (it == from.rend()) return false;
    // A reverse iterator's base() is one past its element, hence the extra step: for a match at
    // index 2, `it.base()` is index 3 and `std::next(it).base()` is index 2.
    auto forward = std::next(it).base();
    // `from` and `to` must be different lists: a push onto the same one could invalidate `forward`
    // before the erase.
    to.push_back(std::move(*forward));
    from.erase(forward);
    return true;
}

const Uuid& strokeID(const VelraEditorStrokeRef& s) { return s->id; }
const Uuid& commentID(const VelraEditorComment& c) { return c.id; }

// Where a stroke lies on its page, normalised: its points' bounds grown by half its width.
Rect strokeBounds(const VelraEditorStroke& stroke, Size page) {
    const auto& points = stroke.normalisedPoints;
    // A stroke with no points counts as the whole page, which also keeps points[0] below valid.
    if (points.empty()) return {0, 0, 1, 1};
    double x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
    for (Point p : points) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    const double half = page.width > 0 ? stroke.lineWidthOnPage(page.width) / 2 : 0;
    // Each axis is divided by its own side, so one width gives two margins: a half of 8 on a page
    // of 800 × 400 gives hx 0.01 and hy 0.02. A page of unknown size adds no margin.
    const double hx = page.width > 0 ? half / page.width : 0, hy = page.height > 0 ? half / page.height : 0;
    // Not clamped to the page, so a thick stroke at the edge can start below 0 or end past 1. A
    // single point gets a box of 2 × hx by 2 × hy.
    return {x0 - hx, y0 - hy, x1 - x0 + 2 * hx, y1 - y0 + 2 * hy};
}

}  // namespace

void VelraEditorModel::commitActiveStroke() {
    if (!activeEditorStroke) return;
    // From here the stroke is const and shared, so the live list, the redo list and a save can
    // hold the same points without copying them.
    auto stroke = std::make_shared<const VelraEditorStroke>(std::move(*activeEditorStroke));
    editorStrokes.push_back(stroke);
    // The entry holds only the id. Undo looks the stroke up in editorStrokes, so the stroke and
    // its entry must be added together.
    editorUndoActions.push_back(VelraEditorHistoryAction::stroke(stroke->id));
    // Moving out of an optional leaves it engaged, so without the reset the emptied stroke would
    // still count as one in progress.
    activeEditorStroke.reset();
    // Must come before the save below, or the progress would be stored with steps that can no
    // longer be redone.
    clearEditorRedoHistory();
    updateHistoryDepthsAndSaveProgress();
}

void VelraEditorModel::commitActiveComment() {
    if (!activeEditorComment) return;
    VelraEditorComment comment = std::move(*activeEditorComment);
    activeEditorComment.reset();

    // A click leaves a rectangle of no size: it becomes 96 × 64 on screen at the current zoom,
    // within the page, centred where it was.
    auto page = std::find_if(editorItems.begin(), editorItems.end(),
                             [&](const VelraQuickViewerItem& item) { return item.id == comment.itemID; });
    // When the comment's page is no longer listed, its rectangle is committed as it was drawn.
    if (page != editorItems.end()) {
        const Size fitted = fittedPageSize(*page, canvasSize.get());
        const double W = fitted.width, H = fitted.height;
        Rect& r = comment.normalisedRect;
        // A hair of slack: a drag of exactly 4 points comes back from normalising a little short.
        if (W > 0 && H > 0 && (W * r.width < 4 - 1e-9 || H * r.height < 4 - 1e-9)) {
            // Dividing by the zoom keeps the box the same size on screen: at zoom 2 it is 48 × 32
            // page points. At 0.05 and under, the size stays at 1920 × 1280, the value of 96 /
            // 0.05 and 64 / 0.05, so a zoom of 0 never divides.
            const double z = committedZoom.get();
            const double w = std::min(W, z <= 0.05 ? 1920 : 96 / z);
            const double h = std::min(H, z <= 0.05 ? 1280 : 64 / z);
            // On a page 800 wide with a box of 96, a click at 10 gives -38, moved to 0, and a
            // click at 790 gives 742, moved to 704. The inner max keeps the upper bound from
            // falling below the lower one, which std::clamp requires.
            const double x = std::clamp(W * r.midX() - w / 2, 0.0, std::max(W - w, 0.0));
            const double y = std::clamp(H * r.midY() - h / 2, 0.0, std::max(H - h, 0.0));
            const double nw = std::max(W, 1.0), nh = std::max(H, 1.0);
            r = {x / nw, y / nh, w / nw, h / nh};
        }
    }

    // Copied first, because the comment is moved into the list on the next line and its id is
    // needed four more times.
    const Uuid id = comment.id;
    editorComments.push_back(std::move(comment));
    editorUndoActions.push_back(VelraEditorHistoryAction::comment(id));
    editorCommentDragStart.reset();
    clearEditorRedoHistory();
    updateHistoryDepthsAndSaveProgress();
    selectedEditorCommentID = id;
    focusedEditorCommentID = id;
    // Marks the comment as one discardComment may remove, entry and all, if it is still without
    // text when it is let go.
    pendingEmptyEditorCommentID = id;
}

// Deleted comments wait in editorRedoComments too, so this ends their return as well: their
// entries stay on the undo stack until stepHistory meets them and finds no target. The depths are
// not updated here, so callers follow with updateHistoryDepthsAndSaveProgress.
void VelraEditorModel::clearEditorRedoHistory() {
    editorRedoStrokes.clear();
    editorRedoComments.clear();
    editorRedoActions.clear();
    editorRedoPages.clear();
}

// Undo and redo mirror each other: an entry leaves one stack, its target moves between a live list
// and its redo list, and the entry goes onto the other stack only when its target was found.
static void stepHistory(VelraEditorModel& v, bool undo) {
    // Unfinished work is dropped, not committed, and the comment interface let go.
    v.activeEditorStroke.reset();
    v.activeEditorComment.reset();
    v.editorCommentDragStart.reset();
    v.focusedEditorCommentID = std::nullopt;
    v.editorCommentMenuID = std::nullopt;
    v.selectedEditorCommentID = std::nullopt;
    // References, so that one body serves both directions and changes the model's own stacks.
    auto& from = undo ? v.editorUndoActions : v.editorRedoActions;
    auto& to = undo ? v.editorRedoActions : v.editorUndoActions;
    if (from.empty()) {
        // Even with no step to take, a draft may have been dropped above, and the views must
        // redraw without it.
        v.annotationsChanged.emit();
        return;
    }
    const VelraEditorHistoryAction action = from.back();
    from.pop_back();
    bool found = false;
    // The page the step changed and the part of it, to be brought into view.
    std::optional<Uuid> changedPage;
    Rect changedPart{0, 0, 1, 1};
    // A page that is not listed gives a size of zero, for which strokeBounds adds no margin.
    auto pageSize = [&](const Uuid& pageID) {
        const auto index = v.editorIndexOf(pageID);
        return index ? v.fittedPageSize(v.editorItems[std::size_t(*index)], v.canvasSize.get()) : Size{};
    };
    auto strokeChanged = [&](const VelraEditorStrokeList& list) {
        // moveLast puts its target at the end of the destination list, so back() is the item just
        // moved, but only when it was found; otherwise it is some unrelated item.
        if (!found || list.empty()) return;
        changedPage = list.back()->itemID;
        changedPart = strokeBounds(*list.back(), pageSize(list.back()->itemID));
    };
    auto commentChanged = [&](const std::vector<VelraEditorComment>& list) {
        if (!found || list.empty()) return;
        changedPage = list.back().itemID;
        changedPart = list.back().normalisedRect;
    };
    switch (action.kind) {
        case Kind::stroke:
            // The target joins the end of the other list instead of its old place. As steps are
            // taken back newest first, strokes undone as B then A are redone as A then B, in their
            // first order.
            found = undo ? moveLast(v.editorStrokes, v.editorRedoStrokes, action.id, strokeID)
                         : moveLast(v.editorRedoStrokes, v.editorStrokes, action.id, strokeID);
            strokeChanged(undo ? v.editorRedoStrokes : v.editorStrokes);
            break;
        case Kind::comment:
            found = undo ? moveLast(v.editorComments, v.editorRedoComments, action.id, commentID)
                         : moveLast(v.editorRedoComments, v.editorComments, action.id, commentID);
            commentChanged(undo ? v.editorRedoComments : v.editorComments);
            break;
        case Kind::deleteComment:
            // The directions are the reverse of Kind::comment: a deleted comment waits in
            // editorRedoComments, so undoing the deletion brings it back to the live list.
            found = undo ? moveLast(v.editorRedoComments, v.editorComments, action.id, commentID)
                         : moveLast(v.editorComments, v.editorRedoComments, action.id, commentID);
            commentChanged(undo ? v.editorComments : v.editorRedoComments);
            break;
        case Kind::duplicatePage:
            // Both show the page themselves: the one it was made from, or the page back again.
            found = undo ? v.parkDuplicatePage(action.id) : v.restoreDuplicatePage(action.id);
            break;
    }
    // An entry whose target has gone (a deleted comment emptied away by a later commit) is dropped.
    if (found) to.push_back(action);
    // Needed even when nothing was found, since the popped entry has already shortened one stack.
    v.updateHistoryDepthsAndSaveProgress();
    if (changedPage) v.showChangedPage(*changedPage, changedPart);
}

void VelraEditorModel::undoEditorAction() { stepHistory(*this, true); }
void VelraEditorModel::redoEditorAction() { stepHistory(*this, false); }

// Takes the page out of the editor and keeps it, with its strokes, comments and place in the
// chain, in editorRedoPages for restoreDuplicatePage. Changes nothing and returns false for a page
// that is not listed or is an original, which has no root entry. The stacks and the save are left
// to stepHistory.
bool VelraEditorModel::parkDuplicatePage(const Uuid& pageID) {
    const auto index = editorIndexOf(pageID);
    const auto rootEntry = editorDuplicateRoots.find(pageID);
    if (!index || rootEntry == editorDuplicateRoots.end()) return false;
    VelraEditorParkedPage parked;
    parked.item = editorItems[std::size_t(*index)];
    parked.root = rootEntry->second;
    const auto parentEntry = editorDuplicateParents.find(pageID);
    // A duplicate with no recorded parent is treated as made from its original.
    parked.parent = parentEntry == editorDuplicateParents.end() ? parked.root : parentEntry->second;
    if (auto d = editorDuplicateDirections.find(pageID); d != editorDuplicateDirections.end()) parked.direction = d->second;
    parked.index = *index;
    // Anything still on it goes with it and comes back with it.
    for (const auto& s : editorStrokes)
        if (s->itemID == pageID) parked.strokes.push_back(s);
    // Copied above, then erased in a second pass, so both the parked and the remaining strokes
    // keep their order.
    std::erase_if(editorStrokes, [&](const VelraEditorStrokeRef& s) { return s->itemID == pageID; });
    for (const auto& c : editorComments)
        if (c.itemID == pageID) parked.comments.push_back(c);
    std::erase_if(editorComments, [&](const VelraEditorComment& c) { return c.itemID == pageID; });
    // With B made from A and A made from R, parking A makes R the parent of B, so no entry points
    // at a page that is gone.
    for (auto& [child, childParent] : editorDuplicateParents)
        if (childParent == pageID) childParent = parked.parent;
    editorDuplicateParents.erase(pageID);
    editorDuplicateRoots.erase(pageID);
    editorDuplicateDirections.erase(pageID);
    // The tip and the menu belong to a page by its id, so they close when that page goes.
    if (duplicateCommentTipItemID.get() == pageID) duplicateCommentTipItemID = std::nullopt;
    if (editorScreenshotMenu.get() && editorScreenshotMenu.get()->itemID == pageID) editorScreenshotMenu = std::nullopt;

    // The page it was made from takes its place as the selected, anchor and preview page.
    auto idInstead = [&](int i) {
        // Ids are kept instead of indices because the removal shifts the pages: in R, A, B the
        // page B moves from index 2 to 1 when A goes.
        const bool valid = i >= 0 && i < int(editorItems.size()) && editorItems[std::size_t(i)].id != pageID;
        return valid ? editorItems[std::size_t(i)].id : parked.parent;
    };
    const Uuid selectedID = idInstead(selectedIndex.get()), anchorID = idInstead(editorAnchorIndex),
               previewID = idInstead(editorExportPreviewIndex);
    // Copied before `parked` is moved away on the next line.
    const Uuid parent = parked.parent;
    editorRedoPages.push_back(std::move(parked));
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.54),
                      [&] { removeDuplicateFromPages(pageID, parent, selectedID, anchorID, previewID); });
    // Read again, since the removal has just set a new selectedIndex.
    if (const int selected = selectedIndex.get(); selected >= 0 && selected < int(editorItems.size()))
        reportOriginalIndex(editorItems[std::size_t(selected)].id);
    showChangedPage(parent, {0, 0, 1, 1});
    return true;
}

// The counterpart of parkDuplicatePage: puts the page back with its links, strokes and comments,
// then selects it and pans to it. A false return makes stepHistory drop the entry.
bool VelraEditorModel::restoreDuplicatePage(const Uuid& pageID) {
    auto it = std::find_if(editorRedoPages.rbegin(), editorRedoPages.rend(),
                           [&](const VelraEditorParkedPage& p) { return p.item.id == pageID; });
    if (it == editorRedoPages.rend()) return false;
    VelraEditorParkedPage parked = std::move(*it);
    editorRedoPages.erase(std::next(it).base());
    // The parked record is already erased by now, so a page whose original has gone, or that is
    // listed again, is given up for good.
    if (!editorIndexOf(parked.root) || editorIndexOf(pageID)) return false;
    // The parent may have gone while the page was parked; the original, checked above, is then the
    // parent.
    editorDuplicateParents[pageID] = editorIndexOf(parked.parent) ? parked.parent : parked.root;
    editorDuplicateRoots[pageID] = parked.root;
    editorDuplicateDirections[pageID] = parked.direction;
    for (auto& s : parked.strokes) editorStrokes.push_back(std::move(s));
    for (auto& c : parked.comments) editorComments.push_back(std::move(c));
    // The anchor is remembered by id because inserting a page before it shifts its index.
    std::optional<Uuid> anchorID;
    if (editorAnchorIndex >= 0 && editorAnchorIndex < int(editorItems.size()))
        anchorID = editorItems[std::size_t(editorAnchorIndex)].id;
    // Back where it stood while that is among its screenshot's pages, else after the last of them.
    int index = std::clamp(parked.index, 0, int(editorItems.size()));
    // With pages A, B and a parked copy of A from index 3, the clamp gives 2, the page before is
    // B, and the loop moves the index to 1, right after A. The loop runs to the end so that the
    // last match wins.
    if (index == 0 || duplicateRootOf(editorItems[std::size_t(index - 1)].id) != parked.root)
        for (std::size_t i = 0; i < editorItems.size(); ++i)
            if (duplicateRootOf(editorItems[i].id) == parked.root) index = int(i) + 1;
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.54),
                      [&] { insertDuplicatePage(parked.item, index, anchorID); });
    reportOriginalIndex(pageID);
    centreCanvasOnNewPage(parked.item);
    return true;
}

// Also true when the question has no answer: the page is not listed, or the canvas or the
// arrangement has no place for it. showChangedPage then leaves the canvas where it is.
bool VelraEditorModel::isPagePartInView(const Uuid& pageID, Rect part) const {
    const auto index = editorIndexOf(pageID);
    const Size canvas = canvasSize.get();
    if (!index || canvas.isEmpty()) return true;
    const VelraEditorArrangement arrangement = editorArrangement(canvas);
    const std::size_t i = std::size_t(*index);
    if (i >= arrangement.count()) return true;
    const Size page = arrangement.sizes[i];
    const double z = std::max(committedZoom.get(), 0.001);
    // The page's left edge on screen: on a canvas 1000 wide with no offset, at zoom 0.5, a page
    // 400 wide centred at 300 starts at 500 + 0.5 × (300 - 200) = 550.
    const double left = canvas.width / 2 + committedOffset.get().width + livePanOffset.get().width +
                        z * (arrangement.centers[i] - page.width / 2);
    const double top = canvas.height / 2 + committedOffset.get().height + livePanOffset.get().height +
                       z * (arrangement.centerYs[i] - page.height / 2);
    Rect shown{left + z * page.width * part.x, top + z * page.height * part.y, z * page.width * part.width,
               z * page.height * part.height};
    // A dot still takes a few points of the screen to be seen.
    shown = shown.insetBy(-std::max(0.0, (8 - shown.width) / 2), -std::max(0.0, (8 - shown.height) / 2));
    const Rect seen = shown.intersection({0, 0, canvas.width, canvas.height});
    // Half of it, or of as much of it as the canvas can hold.
    const double showable = std::min(shown.width, canvas.width) * std::min(shown.height, canvas.height);
    // A part of 3000 × 400 on a canvas of 1000 × 800 can show 1000 × 400 at most, so 200,000
    // square points are enough. Measured against its full area, a large part at high zoom could
    // never pass.
    return !seen.isEmpty() && seen.width * seen.height >= 0.5 * showable;
}

void VelraEditorModel::showChangedPage(const Uuid& pageID, Rect part) {
    if (!isEditorMode.get() || isPagePartInView(pageID, part)) return;
    // Detached, so nothing here waits for the pan or can cancel it; the token tells it whether the
    // model is still alive.
    runCanvasRecentring(lifetime_.token(), pageID, {part.midX(), part.midY()}).detach();
}

// Call it once the lists and both stacks agree, because the save copies them as they stand.
void VelraEditorModel::updateHistoryDepthsAndSaveProgress() {
    editorUndoDepth.setIfChanged(int(editorUndoActions.size()));
    editorRedoDepth.setIfChanged(int(editorRedoActions.size()));
    saveEditorProgress();
    annotationsChanged.emit();
}

// Hands the store a full snapshot of the committed work. A stroke or comment still being drawn is
// not part of it.
void VelraEditorModel::saveEditorProgress() {
    VelraEditorProgressStore::Progress p;
    p.strokes = editorStrokes;  // pointers to the shared committed strokes
    p.redoStrokes = editorRedoStrokes;
    p.comments = editorComments;
    p.redoComments = editorRedoComments;
    p.undoActions = editorUndoActions;
    p.redoActions = editorRedoActions;
    p.redoPages = editorRedoPages;
    // With no duplicate among the pages, the page list and its maps stay empty, and the
    // constructor then starts from `items`.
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

bool VelraEditorModel::discardComment(const std::optional<Uuid>& id) {
    if (!id || id != pendingEmptyEditorCommentID) return false;
    auto it = std::find_if(editorComments.begin(), editorComments.end(),
                           [&](const VelraEditorComment& c) { return c.id == *id; });
    // A comment that has text is kept, along with its undo step.
    if (it == editorComments.end() || !it->text.empty()) return false;
    editorComments.erase(it);
    // The kind is compared as well, because a deleteComment entry can carry the same id.
    auto namesIt = [&](const VelraEditorHistoryAction& a) { return a.kind == Kind::comment && a.id == *id; };
    std::erase_if(editorUndoActions, namesIt);
    std::erase_if(editorRedoComments, [&](const VelraEditorComment& c) { return c.id == *id; });
    std::erase_if(editorRedoActions, namesIt);
    // Nothing may read `id` after this: duplicateFromCommentTip passes pendingEmptyEditorCommentID
    // itself by reference, so the reset empties `id` too.
    pendingEmptyEditorCommentID.reset();
    updateHistoryDepthsAndSaveProgress();
    return true;
}

VelraHistoryButtons* VelraEditorModel::historyButtons() { return Gtk::make_managed<VelraHistoryButtons>(*this); }

}  // namespace velra
