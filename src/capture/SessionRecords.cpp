/*
 * Converts session kinds to text and back; the reverse lookup goes through the forward one, so
 * each spelling is kept once.
 */
#include "capture/SessionRecords.h"

namespace velra {

std::string_view rawValue(RecentSessionKind kind) {
    switch (kind) {
        case RecentSessionKind::image: return "Image";
        case RecentSessionKind::figma: return "Figma";
        case RecentSessionKind::url: return "URL";
    }
    return "Image";
}

std::optional<RecentSessionKind> recentSessionKind(std::string_view raw) {
    // A new kind must join this list too, or its text gives none.
    for (auto kind : {RecentSessionKind::image, RecentSessionKind::figma, RecentSessionKind::url})
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

}  // namespace velra
