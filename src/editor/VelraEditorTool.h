#pragma once
// The editor's tools, with the raw texts they are known by.

#include <array>
#include <optional>
#include <string_view>

#include "editor/VelraEditorStrokeKind.h"

namespace velra {

enum class VelraEditorTool { move, marker, highlighter, blur, comment, arrow };

inline constexpr std::array<VelraEditorTool, 6> kAllEditorTools{
    VelraEditorTool::move,    VelraEditorTool::marker,  VelraEditorTool::highlighter,
    VelraEditorTool::blur,    VelraEditorTool::comment, VelraEditorTool::arrow};

std::string_view rawValue(VelraEditorTool tool);
// Exactly one of the six raw values, case-sensitive; anything else gives none.
std::optional<VelraEditorTool> editorTool(std::string_view raw);
// The stroke kind a drawing tool makes (marker, highlighter, blur); none for the other tools.
std::optional<VelraEditorStrokeKind> strokeKind(VelraEditorTool tool);

}  // namespace velra
