// The editor toolbar's actions: choosing and hovering tools, folding the toolbar to its round
// button and back, and the colour and stroke section's two toggles.

#include "core/Curves.h"
#include "ui/VelraCursorCoordinator.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraQuickViewerView.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra {

void VelraQuickViewerView::selectEditorTool(VelraEditorTool tool) {
    withoutViewAnimation([&] {
        editor_.editorScreenshotMenu = std::nullopt;
        editor_.isEditorStrokeMenuVisible = false;
        editor_.isEditorScreenshotMenuHovered = false;
        // Leaves only the lambda, after the menus are closed: picking the current tool again keeps
        // the comment selection and schedules no cursor refresh.
        if (editor_.selectedEditorTool.get() == tool) return;
        editor_.focusedEditorCommentID = std::nullopt;
        editor_.editorCommentMenuID = std::nullopt;
        editor_.isEditorCommentMenuHovered = false;
        editor_.selectedEditorCommentID = std::nullopt;
        editor_.selectedEditorTool = tool;
        scheduleCursorRefresh();
    });
}

void VelraQuickViewerView::setHoveredEditorTool(VelraEditorTool tool, bool isHovering) {
    // When the pointer goes from marker to blur and blur's enter arrives first, marker's late
    // leave finds blur stored and changes nothing.
    if (isHovering)
        hoveredEditorTool = tool;
    else if (hoveredEditorTool.get() == tool)
        // An enter on another button may already have taken over.
        hoveredEditorTool = std::nullopt;
}

void VelraQuickViewerView::scheduleCursorRefresh() {
    // Posted, so the canvas has taken the new tool's cursor region before the pointer is looked at.
    cursorRefreshStep_ = Scheduler::main().schedule(0, [this] {
        ShellWindow* window = nullptr;
        // A set `cursorRefreshWindow` decides alone: if it returns null, nothing is refreshed and
        // the coordinator is not asked.
        if (cursorRefreshWindow) {
            window = cursorRefreshWindow();
        } else {
            auto& coordinator = VelraQuickViewerWindowCoordinator::shared();
            // The shared coordinator may be showing another view, whose window must not be
            // refreshed for this one.
            if (coordinator.view() == this && coordinator.viewerWindow()) window = &coordinator.viewerWindow()->shell();
        }
        if (window) VelraCursorCoordinator::shared().refreshPointerTracking(*window);
    });
}

void VelraQuickViewerView::toggleEditorToolbarExpansion() {
    // Tests whether the slot is filled, not whether its task has finished. Each sequence that runs
    // to its end must therefore empty `editorTransitionTask`, or this button would stop
    // responding.
    if (!editor_.isEditorMode.get() || editorTransitionTask) return;
    editorTransitionTask =
        isEditorToolbarExpanded.get() ? runToolbarCollapse() : runEditorEntry(ToolbarEntry::expansion);
}

// Hides the sections first, then narrows. The toolbar stays visible at its offset, which is why an
// expansion needs no slide. The slot is emptied as the 0.76 s narrowing starts, so a toggle during
// it is accepted and widens again.
Task VelraQuickViewerView::runToolbarCollapse() {
    withViewAnimation(Animation::timingCurve(kRevealEasing, 0.36), [&] {
        editorToolbarRevealCount = 0;
        hoveredEditorTool = std::nullopt;
    });
    co_await sleepFor(0.28);
    if (Task::currentIsCancelled()) co_return;
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.76), [&] { isEditorToolbarExpanded = false; });
    if (editorTransitionTask.holdsCurrent()) editorTransitionTask = Task();
}

// This and the stroke toggle each close the other's panel first, so at most one of the two is open
// after either call.
void VelraQuickViewerView::toggleColourPicker() {
    withoutViewAnimation([&] { editor_.isEditorStrokeMenuVisible = false; });
    withViewAnimation(Animation::easeOut(0.18),
                      [&] { editor_.isEditorColourPickerVisible = !editor_.isEditorColourPickerVisible.get(); });
}

void VelraQuickViewerView::toggleStrokeWidthPopover() {
    if (editor_.isEditorColourPickerVisible.get())
        withViewAnimation(Animation::easeOut(0.16), [&] { editor_.isEditorColourPickerVisible = false; });
    withViewAnimation(Animation::easeOut(0.18),
                      [&] { editor_.isEditorStrokeMenuVisible = !editor_.isEditorStrokeMenuVisible.get(); });
}

}  // namespace velra
