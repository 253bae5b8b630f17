// Duplicate pages and the page menu's actions: save to the session folder, export, copy, add or
// delete a duplicate. Rendering, encoding and writing run off the main thread; the outcome comes
// back as a notice while the view lives.

#include <algorithm>
#include <unordered_set>

#include "capture/ShotDelivery.h"
#include "capture/VelraShotsStorage.h"
#include "core/BackgroundWork.h"
#include "core/Curves.h"
#include "core/Files.h"
#include "export/ExportDestinationPicker.h"
#include "export/ImageClipboard.h"
#include "ui/Animation.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCouldNotPrepare = "Velra couldn\u2019t prepare this screenshot.";

// The annotated page as PNG bytes; none when it cannot be decoded, drawn or encoded.
std::optional<std::vector<std::uint8_t>> annotatedPNG(const VelraEditorExportCanvas& canvas) {
    // Decoding and drawing happen here, at full cost, so call this from background work.
    ImageRef image = renderAnnotatedImage(canvas);
    if (!image) return std::nullopt;
    return codec::encodePNG(*image, BackgroundShotWriter::kCompressionLevel);
}

// Tells three results apart: not prepared, prepared but with no path because the write failed, and
// written.
struct SaveOutcome {
    std::optional<fs::path> written;
    bool prepared = false;  // a name was found and the page rendered and encoded
};

// Saving into the session folder: a folder that has vanished is made again only inside the shots
// root and claimed for the signed-in account, as the capture does, so it can be deleted later.
SaveOutcome saveIntoSessionFolder(VelraShotsStorage& storage, const VelraEditorExportCanvas& canvas,
                                  const fs::path& folder, const std::string& title,
                                  const std::optional<std::string>& accountID) {
    // With the error code, a folder that cannot be examined counts as missing instead of throwing.
    std::error_code ec;
    const bool existed = fs::is_directory(folder, ec);
    if (!existed) {
        // Without an account the folder could not be claimed, so none is made.
        if (!accountID || !storage.ensureFolderInRoot(folder)) return {};
        if (!storage.claimFolderOwnership(folder, *accountID)) {
            // The folder was made just above, so a failed claim takes it away again rather than
            // leaving it unclaimed.
            storage.removeFolderIfEmpty(folder);
            return {};
        }
    }
    // Asked before rendering so that a folder with no name to give costs no decoding or encoding.
    // The name is not kept: the write below is given the folder and title again.
    if (!storage.nextScreenshotURL(folder, title, "png")) return {};
    auto png = annotatedPNG(canvas);
    if (!png) return {};
    // `prepared` is true whatever the write returns; an empty path then means the write failed.
    return {storage.writeNextScreenshot(folder, title, "png", std::span<const std::uint8_t>(*png)), true};
}

}  // namespace

// An original is its own root. Roots are stored flat, so a copy of a copy leads straight to the
// original without walking the parents.
Uuid VelraQuickViewerView::duplicateRootOf(const Uuid& pageID) const {
    auto root = editorDuplicateRoots.find(pageID);
    return root == editorDuplicateRoots.end() ? pageID : root->second;
}

// ---- Duplicates ----

void VelraQuickViewerView::duplicatePage(const VelraQuickViewerItem& item, VelraEditorDuplicateDirection direction) {
    duplicateCommentTipItemID = std::nullopt;
    const auto position = editorIndexOf(item.id);
    if (!position) return;
    const Uuid root = duplicateRootOf(item.id);
    // After every page of the same screenshot, whichever of them it copies.
    int insertion = *position + 1;
    // With pages A, A1, B, duplicating A starts at 1; A1 shares the root and moves it to 2, so the
    // copy lands between A1 and B.
    for (std::size_t i = 0; i < editorItems.size(); ++i)
        if (duplicateRootOf(editorItems[i].id) == root) insertion = int(i) + 1;
    // Made before the insertion, which can move the list's elements: if `item` refers into that
    // list it must not be read afterwards, so the later steps use the copy.
    const VelraQuickViewerItem copy = item.duplicated();
    std::optional<Uuid> anchorID;
    // The anchor is remembered by id because inserting a page shifts the indices after it.
    if (editorAnchorIndex >= 0 && editorAnchorIndex < int(editorItems.size()))
        anchorID = editorItems[std::size_t(editorAnchorIndex)].id;
    // The maps are filled before the page joins the list, so an arrangement made on insertion
    // finds its parent, root and direction. The parent is the page copied, which may itself be a
    // duplicate.
    editorDuplicateParents[copy.id] = item.id;
    editorDuplicateRoots[copy.id] = root;
    editorDuplicateDirections[copy.id] = direction;
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.54), [&] { insertDuplicatePage(copy, insertion, anchorID); });
    // A step of its own, which undo takes back.
    editorUndoActions.push_back(VelraEditorHistoryAction::duplicatePage(copy.id));
    // A new step ends the redo branch. Both stacks must be settled before the next call, which
    // publishes their depths and saves them.
    clearEditorRedoHistory();
    updateHistoryDepthsAndSaveProgress();
    reportOriginalIndex(copy.id);
    centreCanvasOnNewPage(copy);
    showExportNotice(direction == VelraEditorDuplicateDirection::right ? "Duplicate added to the right"
                                                                       : "Duplicate added below",
                     true);
}

// `index` must lie between 0 and the page count, the count itself meaning the end; it is not
// checked here.
void VelraQuickViewerView::insertDuplicatePage(const VelraQuickViewerItem& item, int index,
                                               const std::optional<Uuid>& anchorID) {
    editorItems.insert(editorItems.begin() + index, item);
    // An anchor at index 3 becomes 4 when the page goes in at 2. With no anchor id the index stays
    // as it was.
    if (anchorID)
        if (auto anchor = editorIndexOf(*anchorID)) editorAnchorIndex = *anchor;
    editorExportPreviewIndex = index;
    selectedIndex = index;
    annotationsChanged.emit();
}

void VelraQuickViewerView::dismissDuplicateCommentTip() { duplicateCommentTipItemID = std::nullopt; }

// Finishes the open comment before duplicating. The commit marks that comment as pending, and the
// discard then removes it, with its undo entry, if its text is still empty. This happens even when
// `index` turns out to be out of range.
void VelraQuickViewerView::duplicateFromCommentTip(int index) {
    duplicateCommentTipItemID = std::nullopt;
    commitActiveComment();
    discardComment(pendingEmptyEditorCommentID);
    focusedEditorCommentID = std::nullopt;
    selectedEditorCommentID = std::nullopt;
    if (index < 0 || index >= int(editorItems.size())) return;
    // A copy, since duplicating inserts into the list this page comes from.
    const VelraQuickViewerItem page = editorItems[std::size_t(index)];
    duplicatePage(page, VelraEditorDuplicateDirection::right);
}

void VelraQuickViewerView::deleteDuplicate(const VelraQuickViewerItem& item) {
    const auto rootEntry = editorDuplicateRoots.find(item.id);
    // Only duplicates have a root entry, so an original page can never be deleted here.
    if (rootEntry == editorDuplicateRoots.end()) return;
    const Uuid root = rootEntry->second;
    if (!editorIndexOf(item.id)) return;
    const Uuid pageID = item.id;  // `item` may be the page itself, about to go
    // Work in progress is committed first, so that what belongs to this page is found in the lists
    // and removed with it, and what belongs to another page is kept.
    commitActiveStroke();
    commitActiveComment();

    // Indices become ids before the removal shifts them; an index out of range stands for the root
    // page.
    auto idAt = [&](int index) {
        return index >= 0 && index < int(editorItems.size()) ? editorItems[std::size_t(index)].id : root;
    };
    const Uuid selectedID = idAt(selectedIndex.get()), anchorID = idAt(editorAnchorIndex),
               previewID = idAt(editorExportPreviewIndex);

    // Collected before the lists are emptied: a history entry holds only a kind and an id, so
    // afterwards nothing would tell which entries belonged to this page.
    std::unordered_set<Uuid> strokes, comments;
    for (const auto* list : {&editorStrokes, &editorRedoStrokes})
        for (const auto& s : *list)
            if (s && s->itemID == pageID) strokes.insert(s->id);
    for (const auto* list : {&editorComments, &editorRedoComments})
        for (const auto& c : *list)
            if (c.itemID == pageID) comments.insert(c.id);

    // Duplicates made from this page keep their place in the chain under its parent.
    auto parentEntry = editorDuplicateParents.find(pageID);
    // If A1 was copied from A and A2 from A1, deleting A1 leaves A2 with parent A. The value is
    // copied because the entry is erased below.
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
            // Comment entries and comment deletions both carry the comment's id, so one test
            // serves them.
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
    // Runs after the page has left the list, so the saved progress no longer holds it; once no
    // duplicate remains, the page list and its maps are left out of the save.
    updateHistoryDepthsAndSaveProgress();
    const int selected = selectedIndex.get();
    if (selected >= 0 && selected < int(editorItems.size())) reportOriginalIndex(editorItems[std::size_t(selected)].id);
    showExportNotice("Duplicate deleted", true);
}

// Puts the three indices back by id. With A, A1, B and B selected, deleting A1 moves the selection
// from 2 to 1; had A1 been selected, it would fall back to its root A, at 0.
void VelraQuickViewerView::removeDuplicateFromPages(const Uuid& itemID, const Uuid& rootID, const Uuid& selectedID,
                                                    const Uuid& anchorID, const Uuid& previewID) {
    std::erase_if(editorItems, [&](const VelraQuickViewerItem& page) { return page.id == itemID; });
    // The first page stands in if the root itself is not in the list.
    const int r = editorIndexOf(rootID).value_or(0);
    editorAnchorIndex = editorIndexOf(anchorID).value_or(r);
    editorExportPreviewIndex = editorIndexOf(previewID).value_or(r);
    selectedIndex = editorIndexOf(selectedID).value_or(r);
    annotationsChanged.emit();
}

// ---- The page menu's actions ----

void VelraQuickViewerView::performScreenshotMenuAction(VelraEditorScreenshotMenuAction action,
                                                       const VelraQuickViewerItem& item) {
    const VelraQuickViewerItem page = item;  // the menu's page, whatever the action does to the list
    withViewAnimation(Animation::timingCurve(kRevealEasing, 0.2), [&] { closeScreenshotMenu(); });
    // The hover flag is reset in a posted task, not at once, so until that runs selectPage still
    // ignores taps. The token guards against the view having gone by then.
    Scheduler::main().post(0, [this, alive = pageActionsLifetime_.token()] {
        if (alive) isEditorScreenshotMenuHovered = false;
    });
    switch (action) {
        case VelraEditorScreenshotMenuAction::saveToVelra: saveScreenshotToVelra(page); break;
        case VelraEditorScreenshotMenuAction::exportPage: exportScreenshot(page); break;
        case VelraEditorScreenshotMenuAction::copy: copyScreenshotToClipboard(page); break;
        case VelraEditorScreenshotMenuAction::duplicateRight:
            duplicatePage(page, VelraEditorDuplicateDirection::right);
            break;
        case VelraEditorScreenshotMenuAction::duplicateBelow:
            duplicatePage(page, VelraEditorDuplicateDirection::below);
            break;
        case VelraEditorScreenshotMenuAction::deleteDuplicate: deleteDuplicate(page); break;
    }
}

void VelraQuickViewerView::saveScreenshotToVelra(const VelraQuickViewerItem& item) {
    // The file's parent is the folder to save into, so a page without a file has nowhere to go.
    if (!item.fileURL) {
        showExportNotice(kCouldNotPrepare, false);
        return;
    }
    // The worker gets this as a plain pointer, so the storage must outlive the background work.
    VelraShotsStorage* storage = seams.shotsStorage ? seams.shotsStorage : &VelraShotsStorage::shared();
    // All the worker needs is captured by value here; it does not touch the view, so later edits
    // or a closed view cannot disturb it.
    runInBackground(
        [storage, canvas = exportCanvas(item), folder = item.fileURL->parent_path(), title = item.sessionTitle,
         account = activeAccountID()] { return saveIntoSessionFolder(*storage, canvas, folder, title, account); },
        [this, alive = pageActionsLifetime_.token()](SaveOutcome outcome) {
            if (!alive) return;
            // Must be tested before `written`, which is empty in this case too and would give the
            // wrong notice.
            if (!outcome.prepared) {
                showExportNotice(kCouldNotPrepare, false);
            } else if (!outcome.written) {
                showExportNotice("Velra couldn\u2019t save this screenshot.", false);
            } else {
                if (seams.revealFile)
                    seams.revealFile(*outcome.written);
                else
                    revealInFinder(*outcome.written);
                showExportNotice("Saved to Velra", true);
            }
        });
}

void VelraQuickViewerView::exportScreenshot(const VelraQuickViewerItem& item) {
    // Used only for the suggested file name, so falling back to 0 for a page no longer listed does
    // no harm to the export.
    const int index = editorIndexOf(item.id).value_or(0);
    ExportDestinationPicker& picker =
        seams.exportDestinationPicker ? *seams.exportDestinationPicker : ExportDestinationPicker::shared();
    // The answer may come after the page list has changed, so the callback holds its own copy of
    // the page.
    picker.chooseSaveDestination({exportFileName(item, index, "png"), "image/png", "PNG image"},
                                 [this, item, alive = pageActionsLifetime_.token()](std::optional<fs::path> chosen) {
                                     if (alive) finishScreenshotExport(chosen, item);
                                 });
}

void VelraQuickViewerView::finishScreenshotExport(const std::optional<fs::path>& destination,
                                                  const VelraQuickViewerItem& item) {
    // No destination means nothing was chosen: the export ends without a notice.
    if (!destination) return;
    enum class Outcome { notPrepared, notWritten, written };
    // The canvas is built only now, after the choice, so it takes the page's annotations as they
    // are at this point and not as they were when the picker opened.
    runInBackground(
        [canvas = exportCanvas(item), path = *destination] {
            auto png = annotatedPNG(canvas);
            if (!png) return Outcome::notPrepared;
            return files::writeAtomically(path, std::span<const std::uint8_t>(*png)) ? Outcome::written
                                                                                      : Outcome::notWritten;
        },
        [this, alive = pageActionsLifetime_.token()](Outcome outcome) {
            if (!alive) return;
            switch (outcome) {
                case Outcome::notPrepared: showExportNotice(kCouldNotPrepare, false); break;
                case Outcome::notWritten: showExportNotice("Velra couldn\u2019t export this screenshot.", false); break;
                case Outcome::written: showExportNotice("Screenshot exported", true); break;
            }
        });
}

void VelraQuickViewerView::copyScreenshotToClipboard(const VelraQuickViewerItem& item) {
    // Only the rendering runs in the background; the image goes to the clipboard from the
    // completion, and not at all if the view has gone meanwhile.
    runInBackground([canvas = exportCanvas(item)] { return renderAnnotatedImage(canvas); },
                    [this, alive = pageActionsLifetime_.token()](ImageRef image) {
                        if (!alive) return;
                        if (!image) {
                            showExportNotice(kCouldNotPrepare, false);
                            return;
                        }
                        const bool copied =
                            seams.copyImageToClipboard ? seams.copyImageToClipboard(image) : copyImageToClipboard(image);
                        if (copied)
                            showExportNotice("Copied to clipboard", true);
                        else
                            showExportNotice("Velra couldn\u2019t copy this screenshot.", false);
                    });
}

}  // namespace velra
