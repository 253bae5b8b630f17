#pragma once
// The browsing data checklist's numbers: how far it scrolls, how its edges fade and what its badge
// says.

#include <algorithm>
#include <string>

namespace velra {

struct VelraBrowsingDataChecklistModel {
    static constexpr double kRowHeight = 52;
    // 8 above the rows, 44 below them.
    static constexpr double kListPadding = 52;
    static constexpr double kFadeDistance = 12;

    // Rows, the 1-point separators between them and the padding, less the card's height.
    static double maxScrollOffset(int entryCount, double rowHeight, double viewportHeight) {
        const int n = std::max(entryCount, 0);
        const double content = rowHeight * n + std::max(n - 1, 0) + kListPadding;
        return std::max(0.0, content - viewportHeight);
    }
    // The top edge's fade (0 unfaded ... 1 fully faded) and the bottom edge's.
    static double topFade(double scrollOffset) { return std::clamp(scrollOffset / kFadeDistance, 0.0, 1.0); }
    static double bottomFade(double scrollOffset, double maxOffset) {
        const double remaining = maxOffset - scrollOffset;
        return remaining <= 0 ? 0.0 : std::min(remaining / kFadeDistance, 1.0);
    }
    static std::string selectionSummary(int selectedCount, int entryCount) {
        if (selectedCount == entryCount) return "All " + std::to_string(entryCount) + " selected";
        return std::to_string(selectedCount) + " of " + std::to_string(entryCount) + " selected";
    }
    // The home's checklist height for `entryCount` domains (at least one row, at most 236).
    static double homeListHeight(int entryCount) {
        const int n = std::max(entryCount, 1);
        return std::min(236.0, kRowHeight * n + (n - 1) + kRowHeight);
    }
};

}  // namespace velra
