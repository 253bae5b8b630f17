// What the viewer's keys do: the arrows step through the screenshots in Quick Look, Ctrl+Z and
// Ctrl+Shift+Z undo and redo in the editor, and single letters pick a tool there. Escape closes
// what is on top.

#include "viewer/VelraQuickViewerView.h"

namespace velra {

bool VelraQuickViewerView::isEditorShortcutMonitorEnabled() const {
    return !isEditorExportChoiceVisible.get() && !editorExportKind.get();
}

void VelraQuickViewerView::handleEditorShortcut(VelraEditorShortcut shortcut) {
    const bool editor = isEditorMode.get();
    auto tool = [&](VelraEditorTool t) {
        if (editor) selectEditorTool(t);
    };
    switch (shortcut) {
        case VelraEditorShortcut::previousScreenshot:
        case VelraEditorShortcut::nextScreenshot: {
            if (editor || isScreenshotTransitioning.get()) return;
            const int direction = shortcut == VelraEditorShortcut::nextScreenshot ? 1 : -1;
            const int target = selectedIndex.get() + direction;
            if (target >= 0 && target < int(items.size())) navigateToScreenshot(target, direction);
            return;
        }
        case VelraEditorShortcut::undo:
            if (editor) undoEditorAction();
            return;
        case VelraEditorShortcut::redo:
            if (editor) redoEditorAction();
            return;
        case VelraEditorShortcut::move: return tool(VelraEditorTool::move);
        case VelraEditorShortcut::marker: return tool(VelraEditorTool::marker);
        case VelraEditorShortcut::highlighter: return tool(VelraEditorTool::highlighter);
        case VelraEditorShortcut::blur: return tool(VelraEditorTool::blur);
        case VelraEditorShortcut::comment: return tool(VelraEditorTool::comment);
        case VelraEditorShortcut::arrow: return tool(VelraEditorTool::arrow);
    }
}

bool VelraQuickViewerView::handleEscape() {
    if (editorScreenshotMenu.get() || editorCommentMenuID.get() || isEditorStrokeMenuVisible.get() ||
        isEditorColourPickerVisible.get()) {
        closeEditorMenus();
        return true;
    }
    if (isEditorExportChoiceVisible.get()) {
        closeExportChoice();  // not while an export is being written
        return true;
    }
    if (!onClose) return false;
    onClose();
    return true;
}

}  // namespace velra
