/*
 * Derives a comment's label on each call, leaving the stored title untrimmed.
 */
#include "editor/VelraEditorComment.h"

#include "core/Text.h"

namespace velra {

std::string VelraEditorComment::displayTitle() const {
    std::string shown = text::trimmed(title);
    if (shown.empty()) return "Comment " + std::to_string(number);
    return shown;
}

}  // namespace velra
