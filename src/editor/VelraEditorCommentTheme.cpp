/*
 * Keeps a theme's raw name and its two colours together in one switch, which the three accessors
 * and the reverse lookup share, so a name given out by rawValue is read back by commentTheme.
 */
#include "editor/VelraEditorCommentTheme.h"

namespace velra {

namespace {

// The views point at string literals, so they stay valid for the whole run.
struct ThemeRow {
    std::string_view raw, accent, deep;
};

constexpr ThemeRow row(VelraEditorCommentTheme theme) {
    switch (theme) {
        case VelraEditorCommentTheme::blue: return {"blue", "3086FF", "1C4D94"};
        case VelraEditorCommentTheme::green: return {"green", "18C916", "176B20"};
        case VelraEditorCommentTheme::amber: return {"amber", "FFB515", "805A00"};
        case VelraEditorCommentTheme::red: return {"red", "F1262D", "8A1519"};
    }
    // Reached by a value outside the enumeration, which then takes the blue row.
    return {"blue", "3086FF", "1C4D94"};
}

}  // namespace

std::string_view rawValue(VelraEditorCommentTheme theme) { return row(theme).raw; }
std::string_view accentColour(VelraEditorCommentTheme theme) { return row(theme).accent; }
std::string_view deepColour(VelraEditorCommentTheme theme) { return row(theme).deep; }

std::optional<VelraEditorCommentTheme> commentTheme(std::string_view raw) {
    for (auto theme : kAllCommentThemes)
        if (row(theme).raw == raw) return theme;
    return std::nullopt;
}

}  // namespace velra
