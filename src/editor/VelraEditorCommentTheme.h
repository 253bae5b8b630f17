#pragma once
// The colour theme of a numbered comment: an accent for swatches, markers and frames, and a deep
// shade of the same hue for its card.

#include <array>
#include <optional>
#include <string_view>

namespace velra {

enum class VelraEditorCommentTheme { blue, green, amber, red };

inline constexpr std::array<VelraEditorCommentTheme, 4> kAllCommentThemes{
    VelraEditorCommentTheme::blue, VelraEditorCommentTheme::green, VelraEditorCommentTheme::amber,
    VelraEditorCommentTheme::red};

std::string_view rawValue(VelraEditorCommentTheme theme);
// Exactly one of the four raw values, case-sensitive; anything else gives none.
std::optional<VelraEditorCommentTheme> commentTheme(std::string_view raw);
// Six hexadecimal digits, for colorFromHex.
std::string_view accentColour(VelraEditorCommentTheme theme);
std::string_view deepColour(VelraEditorCommentTheme theme);

}  // namespace velra
