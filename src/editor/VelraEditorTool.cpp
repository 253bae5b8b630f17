/*
 * Converts tools to their raw texts and back, and to the stroke kind they draw. The switch in
 * rawValue is the one table of texts; editorTool searches it, so both directions agree.
 */
#include "editor/VelraEditorTool.h"

namespace velra {

std::string_view rawValue(VelraEditorTool tool) {
    switch (tool) {
        case VelraEditorTool::move: return "move";
        case VelraEditorTool::marker: return "marker";
        case VelraEditorTool::highlighter: return "highlighter";
        case VelraEditorTool::blur: return "blur";
        case VelraEditorTool::comment: return "comment";
        case VelraEditorTool::arrow: return "arrow";
    }
    // Reached only by a value outside the enum.
    return "move";
}

std::optional<VelraEditorTool> editorTool(std::string_view raw) {
    // A tool left out of kAllEditorTools would not be found here, even with a text above.
    for (auto tool : kAllEditorTools)
        if (rawValue(tool) == raw) return tool;
    return std::nullopt;
}

std::optional<VelraEditorStrokeKind> strokeKind(VelraEditorTool tool) {
    switch (tool) {
        case VelraEditorTool::marker: return VelraEditorStrokeKind::marker;
        case VelraEditorTool::highlighter: return VelraEditorStrokeKind::highlighter;
        case VelraEditorTool::blur: return VelraEditorStrokeKind::blur;
        default: return std::nullopt;
    }
}

}  // namespace velra
