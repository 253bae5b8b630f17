// What the viewer's keys do: the arrows step through the screenshots in Quick Look, Ctrl+Z and
// Ctrl+Shift+Z undo and redo in the editor, and single letters pick a tool there. Escape closes
// what is on top.

#include "viewer/VelraQuickViewerView.h"

namespace velra {

bool VelraQuickViewerView::isEditorShortcutMonitorEnabled() const {
    return !export_.isEditorExportChoiceVisible.get() && !export_.editorExportKind.get();
}

void VelraQuickViewerView::handleEditorShortcut(VelraEditorShortcut shortcut) {
    const bool editor = editor_.isEditorMode.get();
    auto tool = [&](VelraEditorTool t) {
        if (editor) selectEditorTool(t);
    };
    switch (shortcut) {
        case VelraEditorShortcut::previousScreenshot:
        case VelraEditorShortcut::nextScreenshot: {
            if (editor || isScreenshotTransitioning.get()) return;
            const int direction = shortcut == VelraEditorShortcut::nextScreenshot ? 1 : -1;
            const int target = editor_.selectedIndex.get() + direction;
            if (target >= 0 && target < int(items.size())) navigateToScreenshot(target, direction);
            return;
        }
        case VelraEditorShortcut::undo:
            if (editor) editor_.undoEditorAction();
            return;
        case VelraEditorShortcut::redo:
            if (editor) editor_.redoEditorAction();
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
    if (editor_.editorScreenshotMenu.get() || editor_.editorCommentMenuID.get() ||
        editor_.isEditorStrokeMenuVisible.get() || editor_.isEditorColourPickerVisible.get()) {
        editor_.closeEditorMenus();
        return true;
    }
    if (export_.isEditorExportChoiceVisible.get()) {
        export_.closeExportChoice();  // not while an export is being written
        return true;
    }
    if (!onClose) return false;
    onClose();
    return true;
}

}  // namespace velra
