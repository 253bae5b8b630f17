// The switch between Quick Look and the editor: the entry, the exit, the toolbar's opening reveal
// (and its expansion from the round button, which shares the widening and the reveal steps), the
// removal of the surface no longer shown and the page Quick Look returns to.
//
// Each sequence lives in `editorTransitionTask`; a pause cut short by cancellation is followed by a
// check that stops the sequence, so a switch made mid-way takes over from the state it finds.

#include <algorithm>
#include <cmath>

#include "core/Curves.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

namespace {

Animation standardEase(double seconds) { return Animation::timingCurve(kSharedEasing, seconds); }
Animation quickOut(double seconds) { return Animation::timingCurve(kRevealEasing, seconds); }

}  // namespace

// Refused while an exit still runs, because the toolbar counts as visible until that sequence's
// last step, and refused again once an entry has hidden the entry button.
void VelraQuickViewerView::enterEditorMode() {
    if (!isEditorEntryVisible.get() || isEditorToolbarVisible.get()) return;
    editorTransitionTask.cancel();
    surfaceTransitionTask.cancel();
    editorTransitionTask = runEditorEntry(ToolbarEntry::editorEntry);
}

// The toolbar turns visible only 0.18 s into the opening reveal, so the check for an unfinished
// task keeps a second call in that gap from starting the reveal again.
void VelraQuickViewerView::startEditorEntryIfNeeded() {
    if (isEditorToolbarVisible.get() || (editorTransitionTask && !editorTransitionTask.isFinished())) return;
    editorTransitionTask = runEditorEntry(ToolbarEntry::opening);
}

// Ignored until the toolbar is visible, so for the first 0.38 s of an entry. A call during a
// running exit starts the exit again from its first step.
void VelraQuickViewerView::leaveEditorMode() {
    if (!isEditorToolbarVisible.get()) return;
    editor_.editorScreenshotMenu = std::nullopt;
    editor_.isEditorScreenshotMenuHovered = false;
    editorTransitionTask.cancel();
    // The pending removal has to go too. The mode stays on editor for the 1.48 s of the exit's
    // pauses, so a removal scheduled by a recent entry would pass its mode check and take away the
    // surface mounted below.
    surfaceTransitionTask.cancel();
    withoutViewAnimation([&] { isQuickLookSurfaceMounted = true; });
    editorTransitionTask = runEditorExit();
}

void VelraQuickViewerView::scheduleQuickLookSurfaceUnmount() {
    surfaceTransitionTask.cancel();
    surfaceTransitionTask = unmountSurfaceLater(true);
}

// Waits slightly longer than the 0.82 s mode animation, so the outgoing surface stays in place
// until that has ended. `quickLook` names the surface to remove: true needs editor mode to be on
// by then, false needs it off.
Task VelraQuickViewerView::unmountSurfaceLater(bool quickLook) {
    co_await sleepFor(0.84);
    if (Task::currentIsCancelled()) co_return;
    // Only in the mode that hides the surface: a switch back keeps it.
    if (editor_.isEditorMode.get() != quickLook) co_return;
    withoutViewAnimation([&] {
        if (quickLook)
            isQuickLookSurfaceMounted = false;
        else
            isEditorCanvasMounted = false;
    });
    if (surfaceTransitionTask.holdsCurrent()) surfaceTransitionTask = Task();
}

// Runs the steps its kind needs, then the shared widening and reveal. The pauses add up to 2.0 s
// for an editor entry, 1.8 s for an opening and 1.1 s for an expansion.
Task VelraQuickViewerView::runEditorEntry(ToolbarEntry kind) {
    if (kind == ToolbarEntry::opening) {
        co_await sleepFor(0.18);
        if (Task::currentIsCancelled()) co_return;
        withoutViewAnimation([&] {
            isEditorToolbarVisible = true;
            editorToolbarOffsetX = -72.0;
        });
    } else if (kind == ToolbarEntry::editorEntry) {
        const int selected = editor_.selectedIndex.get();
        // In Quick Look `selectedIndex` counts `items`, in the editor it counts the editor's
        // pages. The position is therefore translated through the item's id, and falls back to 0
        // when the index is out of range or no page has that id.
        const int shown = selected >= 0 && selected < int(items.size()) ? selected : 0;
        const auto page = editor_.editorIndexOf(items[std::size_t(shown)].id);
        const int e = page.value_or(0);
        editor_.selectedIndex = e;
        editor_.editorAnchorIndex = e;
        editor_.editorExportPreviewIndex = e;
        const Size canvas = editor_.canvasSize.get();
        // A canvas without an area leaves the earlier reference size as it is.
        if (canvas.width > 0 && canvas.height > 0) editor_.editorReferenceViewportSize = canvas;
        // Mounted ahead of the animation, so the canvas is there while `editorSurfaceProgress`
        // runs to 1.
        withoutViewAnimation([&] { isEditorCanvasMounted = true; });
        // Called before `isEditorMode` changes, as on the way out: a listener should use the
        // argument, since the model still holds the old mode.
        if (onEditorModeChange) onEditorModeChange(true);
        withViewAnimation(standardEase(0.82), [&] {
            editor_.selectedEditorTool = VelraEditorTool::move;
            isEditorEntryVisible = false;
            editor_.isEditorMode = true;
            editorSurfaceProgress = 1.0;
        });
        scheduleQuickLookSurfaceUnmount();
        co_await sleepFor(0.38);
        if (Task::currentIsCancelled()) co_return;
        // Puts the toolbar at its folded start without animation, whatever values an earlier
        // sequence left, so the slide below begins at -72.
        withoutViewAnimation([&] {
            editorToolbarRevealCount = 0;
            isEditorToolbarExpanded = false;
            editorToolbarOffsetX = -72.0;
            isEditorToolbarVisible = true;
        });
    }
    // An expansion starts from a round button already in place, so it skips the slide.
    if (kind != ToolbarEntry::expansion) {
        withViewAnimation(quickOut(0.52), [&] { editorToolbarOffsetX = 0.0; });
        co_await sleepFor(0.52);
        if (Task::currentIsCancelled()) co_return;
    }
    withViewAnimation(standardEase(0.82), [&] { isEditorToolbarExpanded = true; });
    co_await sleepFor(0.22);
    // The toolbar's sections, one every 88 ms.
    for (int n = 1; n <= 10; ++n) {
        // Covers the 0.22 s pause before the loop as well as the pause of the step before. The
        // sections start while the 0.82 s widening is still running, the tenth about 1.01 s after
        // it began.
        if (Task::currentIsCancelled()) co_return;
        withViewAnimation(quickOut(0.42), [&] { editorToolbarRevealCount = n; });
        co_await sleepFor(0.088);
    }
    // A sequence that took over meanwhile keeps its slot.
    if (editorTransitionTask.holdsCurrent()) editorTransitionTask = Task();
}

// Takes the entry's steps backwards: sections, width, slide, then the mode itself. Until the last
// pause is over the viewer is still in editor mode, so a cancelled exit has changed only the
// toolbar.
Task VelraQuickViewerView::runEditorExit() {
    withViewAnimation(quickOut(0.36), [&] { editorToolbarRevealCount = 0; });
    co_await sleepFor(0.3);
    if (Task::currentIsCancelled()) co_return;
    withViewAnimation(standardEase(0.76), [&] { isEditorToolbarExpanded = false; });
    co_await sleepFor(0.78);
    if (Task::currentIsCancelled()) co_return;
    withViewAnimation(quickOut(0.44), [&] { editorToolbarOffsetX = -72.0; });
    co_await sleepFor(0.4);
    if (Task::currentIsCancelled()) co_return;

    // Quick Look shows the screenshot of the page nearest the centre (a duplicate's original).
    const int last = int(items.size()) - 1;
    // `std::clamp` needs `last` to be at least 0, which holds because `items` is never empty. This
    // value stands if the page found below matches no item.
    int shown = std::clamp(editor_.selectedIndex.get(), 0, last);
    if (!editor_.editorItems.empty()) {
        // Has to be read before the zoom and offset are reset further down, as it measures with
        // both. For a copy of the third screenshot the root's id leads to `items[2]`, so `shown`
        // becomes 2.
        const int p = nearestEditorPageIndex();
        const auto& page = editor_.editorItems[std::size_t(p >= 0 && p < int(editor_.editorItems.size()) ? p : 0)];
        const auto root = editor_.editorDuplicateRoots.find(page.id);
        const Uuid id = root != editor_.editorDuplicateRoots.end() ? root->second : page.id;
        const auto it = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.id == id; });
        if (it != items.end()) shown = int(it - items.begin());
    }
    // A screenshot change cancelled in an earlier pause returns without restoring its values. Left
    // set, `isScreenshotTransitioning` would make `navigateToScreenshot` refuse every later
    // request.
    screenshotTransitionTask.cancel();
    withoutViewAnimation([&] {
        editor_.selectedIndex = shown;
        screenshotTransitionScale = 1.0;
        screenshotTransitionOffset = 0.0;
        screenshotTransitionOpacity = 1.0;
        isScreenshotTransitioning = false;
        isEditorToolbarVisible = false;
        editor_.selectedEditorTool = VelraEditorTool::move;
        hoveredEditorTool = std::nullopt;
        editor_.isCanvasDragging = false;
    });
    if (onIndexChange) onIndexChange(shown);
    if (onEditorModeChange) onEditorModeChange(false);
    withViewAnimation(standardEase(0.82), [&] {
        isEditorEntryVisible = true;
        editor_.isEditorMode = false;
        editorSurfaceProgress = 0.0;
        editor_.committedZoom = 1.0;
        editor_.committedOffset = Size{};
    });
    surfaceTransitionTask = unmountSurfaceLater(false);
    if (editorTransitionTask.holdsCurrent()) editorTransitionTask = Task();
}

int VelraQuickViewerView::nearestEditorPageIndex() const {
    if (editor_.editorItems.empty()) return 0;
    const auto arrangement = editor_.editorArrangement(editor_.canvasSize.get());
    const std::size_t count = std::min(arrangement.centers.size(), arrangement.centerYs.size());
    // Without laid out centres there is nothing to measure, so the selected page is used, clamped
    // to the pages.
    if (count == 0) return std::clamp(editor_.selectedIndex.get(), 0, int(editor_.editorItems.size()) - 1);
    // At zoom 0 all the centres would fall on one point and the first page would win; the lower
    // bound keeps them apart.
    const double z = std::max(editor_.committedZoom.get(), 0.001);
    const double ox = editor_.committedOffset.get().width + editor_.livePanOffset.get().width;
    const double oy = editor_.committedOffset.get().height + editor_.livePanOffset.get().height;
    int best = 0;
    double bestDistance = INFINITY;
    for (std::size_t i = 0; i < count; ++i) {
        // Centres are relative to the canvas centre, so the length of the drawn position is the
        // distance. With zoom 0.5, offset 100 and centres at -400, 0 and 400 on one axis, the
        // distances are 100, 100 and 300, and the first page is kept.
        const double d = std::hypot(ox + z * arrangement.centers[i], oy + z * arrangement.centerYs[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

}  // namespace velra
