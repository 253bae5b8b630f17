/*
 * Maps one key press to at most one editor shortcut and keeps no state. Modifiers are matched
 * first, as exact sets; a bare key is then tried as an arrow by its typed keyval and as a letter
 * by its unmodified character.
 */
#include "editor/VelraEditorShortcut.h"

#include <gdk/gdkkeysyms.h>

namespace velra {

namespace {

// The character of the key without modifiers, lower-cased.
unsigned character(const EditorKeyPress& key) {
    // With baseKeyval 0 the typed keyval stands in: a capital GDK_KEY_M (0x4d) gains 0x20 below
    // and becomes GDK_KEY_m (0x6d).
    unsigned k = key.baseKeyval ? key.baseKeyval : key.keyval;
    if (k >= GDK_KEY_A && k <= GDK_KEY_Z) k += GDK_KEY_a - GDK_KEY_A;
    return k;
}

}  // namespace

std::optional<VelraEditorShortcut> editorShortcut(const EditorKeyPress& key) {
    const unsigned c = character(key);
    if (key.command && key.shift && !key.option && !key.control)
        return c == GDK_KEY_z ? std::optional(VelraEditorShortcut::redo) : std::nullopt;
    if (key.command && !key.shift && !key.option && !key.control)
        return c == GDK_KEY_z ? std::optional(VelraEditorShortcut::undo) : std::nullopt;
    // Past the two undo and redo cases any modifier ends the match, so Shift+M gives nothing.
    if (key.command || key.shift || key.option || key.control) return std::nullopt;
    switch (key.keyval) {
        case GDK_KEY_Left: return VelraEditorShortcut::previousScreenshot;
        case GDK_KEY_Right: return VelraEditorShortcut::nextScreenshot;
        default: break;
    }
    switch (c) {
        case GDK_KEY_m: return VelraEditorShortcut::move;
        case GDK_KEY_s: return VelraEditorShortcut::marker;
        case GDK_KEY_h: return VelraEditorShortcut::highlighter;
        case GDK_KEY_b: return VelraEditorShortcut::blur;
        case GDK_KEY_c: return VelraEditorShortcut::comment;
        default: return std::nullopt;
    }
}

}  // namespace velra
