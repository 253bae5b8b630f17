#pragma once
// The editor's keyboard shortcuts, and which key press makes which.

#include <optional>

namespace velra {

enum class VelraEditorShortcut { previousScreenshot, nextScreenshot, undo, redo, move, marker, highlighter, blur, comment, arrow };

// One key press as the shortcut monitor sees it. The desktop's Ctrl stands for Command, Alt for
// Option and Super for Control; Lock and NumLock are not modifiers here.
struct EditorKeyPress {
    unsigned keyval = 0;      // as typed
    unsigned baseKeyval = 0;  // the same key in the first layout group without modifiers
    bool shift = false, command = false, option = false, control = false;
};

// Ctrl+Shift+Z redo, Ctrl+Z undo; without modifiers the arrows step between screenshots and M, S,
// H, B and C pick the move, marker, highlighter, blur and comment tools. Nothing else, and no key
// makes `arrow`.
std::optional<VelraEditorShortcut> editorShortcut(const EditorKeyPress& key);

}  // namespace velra
