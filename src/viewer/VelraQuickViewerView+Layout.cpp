// Where the viewer's overlays sit over the stage, and what the viewer does when it goes away.

#include <algorithm>

#include "viewer/VelraQuickViewerLayout.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

// The floor of 1 keeps the size positive in tiny windows: 1000 × 800 gives 880 × 660, while 100 ×
// 100 gives 1 × 1.
Size viewerStageSize(Size window) {
    return {std::max(window.width - 120, 1.0), std::max(window.height - 140, 1.0)};
}

namespace {

// A page of the stage's arrangement as drawn in the window: its trailing x and top y.
struct DrawnPageEdges {
    double trailing, top;
};

// The canvas as committed: the zoom, and the offset with the pan under way.
Size committedShownOffset(const VelraEditorModel& v) {
    // The pan under way is added so that overlays stay with the page during a drag.
    return {v.committedOffset.get().width + v.livePanOffset.get().width,
            v.committedOffset.get().height + v.livePanOffset.get().height};
}

// Scales the page's place about the window's centre, then adds the offset and, vertically, the
// drop. In a 1000 × 800 window at zoom 1 with no offset, a centred 600 × 400 page has its trailing
// edge at 500 + 300 = 800 and its top at 400 - 200 + 27 = 227.
std::optional<DrawnPageEdges> drawnPageEdges(const VelraEditorModel& v, const Uuid& pageID, Size window, double zoom,
                                             Size o) {
    const auto p = v.editorIndexOf(pageID);
    if (!p) return std::nullopt;
    const auto arrangement = v.editorArrangement(viewerStageSize(window));
    const auto i = std::size_t(*p);
    // The index comes from the model and the lists from the arrangement, so it is checked against
    // all three before use.
    if (i >= arrangement.sizes.size() || i >= arrangement.centers.size() || i >= arrangement.centerYs.size())
        return std::nullopt;
    const double z = std::max(zoom, 0.001);
    const Size size = arrangement.sizes[i];
    return DrawnPageEdges{window.width / 2 + o.width + z * (arrangement.centers[i] + size.width / 2),
                          window.height / 2 + o.height + z * (arrangement.centerYs[i] - size.height / 2) +
                              kViewerCanvasDrop};
}

}  // namespace

std::optional<Point> VelraQuickViewerView::duplicateCommentTipPoint(Size window) const {
    return duplicateCommentTipPoint(window, editor_.committedZoom.get(), committedShownOffset(editor_));
}

// Takes the zoom and offset as arguments, so a caller can ask about values other than the
// committed ones.
std::optional<Point> VelraQuickViewerView::duplicateCommentTipPoint(Size window, double zoom, Size offset) const {
    const auto& id = editor_.duplicateCommentTipItemID.get();
    if (!id) return std::nullopt;
    const auto edges = drawnPageEdges(editor_, *id, window, zoom, offset);
    if (!edges) return std::nullopt;
    // Just inside the page's top trailing corner as drawn, the canvas's drop included.
    return Point{edges->trailing - 11, edges->top + 6};
}

std::optional<Rect> VelraQuickViewerView::screenshotMenuFrame(Size window) const {
    const auto& menu = editor_.editorScreenshotMenu.get();
    if (!menu) return std::nullopt;
    const auto edges = drawnPageEdges(editor_, menu->itemID, window, editor_.committedZoom.get(),
                                      committedShownOffset(editor_));
    if (!edges) return std::nullopt;
    const bool isDuplicate = editor_.editorDuplicateRoots.contains(menu->itemID);
    // The short menu is only for the duplicate kind on a page that is not among the duplicate
    // roots.
    const double height = menu->kind == VelraEditorScreenshotMenuKind::duplicate && !isDuplicate ? 84 : 116;
    constexpr double width = 255, inset = 8;
    // std::clamp needs its lower limit not to exceed its upper, so a window too small for the menu
    // pins it to the inset.
    auto place = [&](double edge, double room) { return room <= inset ? inset : std::clamp(edge, inset, room); };
    // For the page above, the short menu would like x 808 but is held at 1000 - 255 - 8 = 737; its
    // y stays at 227 - 2 = 225.
    return Rect{place(edges->trailing + 8, window.width - width - inset),
                place(edges->top - 2, window.height - height - inset), width, height};
}

void VelraQuickViewerView::handleViewerDisappear() {
    // Runs once per model: a second call must not commit and save again.
    if (hasDisappeared_) return;
    hasDisappeared_ = true;
    // The open stroke and comment are committed before the save, so that it comes after the last
    // edits.
    editor_.commitActiveStroke();
    editor_.commitActiveComment();
    editor_.saveEditorProgress();
    // Cancelled last, so that no delayed step acts on a viewer that has gone.
    for (Task* task : {&screenshotTransitionTask, &editorTransitionTask, &surfaceTransitionTask,
                       &editorExportNoticeTask, &export_.editorExportDismissTask, &export_.editorExportCacheTask})
        task->cancel();
}

}  // namespace velra
