// The page layer's decisions: the arrangement, which pages are built, what each page draws, its
// title, its menus and its tap.

#include <algorithm>
#include <cmath>

#include "ui/Animation.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

// Computed afresh from the current page list, duplicate maps and anchor at each call, so a caller
// sees a page inserted or deleted just before.
VelraEditorArrangement VelraQuickViewerView::editorArrangement(Size viewport) const {
    return makeEditorArrangement({editorItems, editorDuplicateParents, editorDuplicateDirections,
                                  editorReferenceViewportSize, editorAnchorIndex},
                                 viewport);
}

Size VelraQuickViewerView::fittedPageSize(const VelraQuickViewerItem& item, Size canvas) const {
    // The qualification matters: inside the class the bare name finds this member and hides the
    // free function.
    return velra::fittedPageSize(item.pictureSize(), canvas, editorReferenceViewportSize);
}

// Tests the page's rectangle on screen: half the viewport, plus the page centre times the zoom,
// plus the pan. In a 1000 × 800 viewport at zoom 2 with no pan, a page 400 wide centred at x = 300
// has its centre at 500 + 600 = 1100 and its left edge at 700, so horizontally it counts as near.
bool VelraQuickViewerView::isPageNearViewport(Size pageSize, Point pageCentre, Size viewport) const {
    // The floor keeps a zero or negative zoom from collapsing or mirroring the page.
    const double z = std::max(committedZoom.get(), 0.001);
    // A pan still under way counts too, so pages are judged where the drag has taken them.
    const double px = committedOffset.get().width + livePanOffset.get().width;
    const double py = committedOffset.get().height + livePanOffset.get().height;
    const double cx = viewport.width * 0.5 + pageCentre.x * z + px;
    const double cy = viewport.height * 0.5 + pageCentre.y * z + py;
    const double hw = pageSize.width * z * 0.5, hh = pageSize.height * z * 0.5;
    // For a shorter side of 800 the margin is 144; for 600 it would be 108, so 140 applies.
    const double margin = std::max(std::min(viewport.width, viewport.height) * 0.18, 140.0);
    return cx + hw >= -margin && cx - hw <= viewport.width + margin && cy + hh >= -margin &&
           cy - hh <= viewport.height + margin;
}

// The pointers are borrowed: use them before the strokes change. The stroke being drawn comes
// last, after the committed ones.
std::vector<const VelraEditorStroke*> VelraQuickViewerView::strokesOfPage(const Uuid& pageID) const {
    std::vector<const VelraEditorStroke*> out;
    for (const auto& s : editorStrokes)
        if (s->itemID == pageID) out.push_back(s.get());
    if (activeEditorStroke && activeEditorStroke->itemID == pageID) out.push_back(&*activeEditorStroke);
    return out;
}

// Points into the comment list itself, so adding or removing a comment can leave these pointers
// dangling.
std::vector<const VelraEditorComment*> VelraQuickViewerView::commentsOfPage(const Uuid& pageID) const {
    std::vector<const VelraEditorComment*> out;
    for (const auto& c : editorComments)
        if (c.itemID == pageID) out.push_back(&c);
    if (activeEditorComment && activeEditorComment->itemID == pageID) out.push_back(&*activeEditorComment);
    return out;
}

// Duplicates are numbered among the pages sharing their root, in page order. With pages A, A1, A2,
// B, where A1 and A2 come from A, A2 is "Duplicate · 2", while B, given index 3, is "4".
std::string VelraQuickViewerView::pageTitleText(const VelraQuickViewerItem& item, int index) const {
    if (auto root = editorDuplicateRoots.find(item.id); root != editorDuplicateRoots.end()) {
        int n = 0, position = 1;
        for (const auto& page : editorItems) {
            auto r = editorDuplicateRoots.find(page.id);
            // An original has no entry in the roots map, so it is not counted among its
            // duplicates.
            if (r == editorDuplicateRoots.end() || r->second != root->second) continue;
            ++n;
            if (page.id == item.id) {
                position = n;
                break;
            }
        }
        return item.sessionTitle + " \u00B7 Duplicate \u00B7 " + std::to_string(position);
    }
    return item.sessionTitle + " \u00B7 " + std::to_string(index + 1);
}

void VelraQuickViewerView::toggleScreenshotMenu(const VelraQuickViewerItem& item, VelraEditorScreenshotMenuKind kind) {
    focusedEditorCommentID = std::nullopt;
    editorCommentMenuID = std::nullopt;
    isEditorCommentMenuHovered = false;
    if (isEditorColourPickerVisible.get())
        withViewAnimation(Animation::easeOut(0.16), [&] { isEditorColourPickerVisible = false; });
    duplicateCommentTipItemID = std::nullopt;
    // The page and the kind together identify a menu: asking for the same pair again closes it,
    // any other pair replaces it.
    const VelraEditorScreenshotMenuSelection selection{item.id, kind};
    if (editorScreenshotMenu.get() == selection)
        editorScreenshotMenu = std::nullopt;
    else
        editorScreenshotMenu = selection;
}

void VelraQuickViewerView::selectPage(int index, const VelraQuickViewerItem& item) {
    // While the menu is hovered a tap neither selects the page beneath nor closes the menu.
    if (isEditorScreenshotMenuHovered.get()) return;
    selectedIndex = index;
    editorScreenshotMenu = std::nullopt;
    reportOriginalIndex(item.id);
}

void VelraQuickViewerView::closeEditorMenus() {
    withViewAnimation(Animation::easeOut(0.16), [&] {
        editorScreenshotMenu = std::nullopt;
        editorCommentMenuID = std::nullopt;
        isEditorStrokeMenuVisible = false;
        isEditorColourPickerVisible = false;
    });
}

// The callback gets an index into `items`, not into the editor's page list, so a duplicate is
// reported as its root. A root absent from `items` reports nothing.
void VelraQuickViewerView::reportOriginalIndex(const Uuid& pageID) {
    auto r = editorDuplicateRoots.find(pageID);
    const Uuid root = r == editorDuplicateRoots.end() ? pageID : r->second;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].id == root) {
            if (onIndexChange) onIndexChange(int(i));
            return;
        }
}

std::optional<int> VelraQuickViewerView::editorIndexOf(const Uuid& pageID) const {
    for (std::size_t i = 0; i < editorItems.size(); ++i)
        if (editorItems[i].id == pageID) return int(i);
    return std::nullopt;
}

}  // namespace velra
