/*
 * Keeps one in-memory record of editor work per session and cuts a deleted screenshot out of it.
 * Callers read a copy of the record, change it and put the whole record back. Pruning instead
 * edits the stored record in place: it gathers the ids of the affected pages, then those of their
 * strokes and comments, and only then erases.
 */
#include "editor/VelraEditorProgressStore.h"

#include <algorithm>
#include <unordered_set>

namespace velra {

VelraEditorProgressStore& VelraEditorProgressStore::shared() {
    static VelraEditorProgressStore store;
    return store;
}

VelraEditorProgressStore::Progress VelraEditorProgressStore::progress(const Uuid& sessionID) const {
    auto it = progressBySession.find(sessionID);
    // An unknown session yields a default record without adding an entry to the map.
    return it == progressBySession.end() ? Progress{} : it->second;
}

void VelraEditorProgressStore::store(const Uuid& sessionID, Progress progress) {
    progressBySession.insert_or_assign(sessionID, std::move(progress));
}

void VelraEditorProgressStore::pruneScreenshot(const Uuid& screenshotID, const Uuid& sessionID) {
    auto found = progressBySession.find(sessionID);
    if (found == progressBySession.end()) return;
    Progress& p = found->second;

    // One pass over the roots is enough because they are compared with the screenshot itself, not
    // with a parent: if B and C both have root A, pruning A gathers A, B and C.
    std::unordered_set<Uuid> pages{screenshotID};
    for (const auto& [page, root] : p.duplicateRoots)
        if (root == screenshotID) pages.insert(page);
    for (const auto& parked : p.redoPages)
        if (parked.root == screenshotID) pages.insert(parked.item.id);
    // Parked pages go only after their ids are in the set, since the history filter below still
    // needs them.
    std::erase_if(p.redoPages, [&](const VelraEditorParkedPage& parked) { return pages.count(parked.item.id) > 0; });

    // History entries carry just an id, so these ids must be collected while the strokes and
    // comments still exist.
    std::unordered_set<Uuid> strokeIDs, commentIDs;
    for (const auto* list : {&p.strokes, &p.redoStrokes})
        for (const auto& s : *list)
            if (pages.count(s->itemID)) strokeIDs.insert(s->id);
    for (const auto* list : {&p.comments, &p.redoComments})
        for (const auto& c : *list)
            if (pages.count(c.itemID)) commentIDs.insert(c.id);

    auto onRemovedPage = [&](const auto& x) { return pages.count(x.itemID) > 0; };
    auto strokeOnRemovedPage = [&](const VelraEditorStrokeRef& s) { return pages.count(s->itemID) > 0; };
    std::erase_if(p.strokes, strokeOnRemovedPage);
    std::erase_if(p.redoStrokes, strokeOnRemovedPage);
    std::erase_if(p.comments, onRemovedPage);
    std::erase_if(p.redoComments, onRemovedPage);
    std::erase_if(p.editorItems, [&](const VelraQuickViewerItem& item) { return pages.count(item.id) > 0; });
    for (const Uuid& page : pages) {
        p.duplicateParents.erase(page);
        p.duplicateRoots.erase(page);
        p.duplicateDirections.erase(page);
    }
    // The page list is held only while a duplicate exists, so it goes with the last one.
    if (p.duplicateRoots.empty()) p.editorItems.clear();

    auto namesRemoved = [&](const VelraEditorHistoryAction& a) {
        switch (a.kind) {
            case VelraEditorHistoryAction::Kind::stroke: return strokeIDs.count(a.id) > 0;
            case VelraEditorHistoryAction::Kind::duplicatePage: return pages.count(a.id) > 0;
            // Every kind other than a stroke or a duplicated page is looked up among the comment
            // ids.
            default: return commentIDs.count(a.id) > 0;
        }
    };
    std::erase_if(p.undoActions, namesRemoved);
    std::erase_if(p.redoActions, namesRemoved);

    if (p.strokes.empty() && p.redoStrokes.empty() && p.comments.empty() && p.redoComments.empty() &&
        p.editorItems.empty() && p.redoPages.empty())
        progressBySession.erase(found);
}

}  // namespace velra
