/*
 * Computes the sizes, fades and scroll offsets of the recents list, plus the sentence saying when
 * a session goes. Results depend only on the arguments and fixed constants, so calls need no
 * order. listGeometry builds on rowsHeight, and its overflow has the meaning the scroll functions
 * expect.
 */
#include "recents/RecentsLayout.h"

#include <algorithm>
#include <cmath>

namespace velra {

std::string retentionNoticeText(double sessionDate, RecentRetentionPeriod period, const RecentDateFormatting& formatting) {
    if (period == RecentRetentionPeriod::untilDeleted) return "This session will be kept until you delete it";
    // If the calendar sum yields nothing, the session's own date is shown instead.
    const double removal = addingCalendarDays(sessionDate, retentionDays(period), formatting).value_or(sessionDate);
    return "This session will be auto removed on " + recentLongDateText(removal, formatting);
}

namespace recents_layout {

double rowsHeight(int rows) { return rows <= 0 ? 0 : rows * rowHeight + (rows - 1) * separatorHeight; }

ListGeometry listGeometry(double offered, int listed, int homeRows, double expansionProgress) {
    ListGeometry g;
    g.fullHeight = rowsHeight(listed);
    g.homeHeight = rowsHeight(std::min(listed, homeRows));
    // Progress 0 gives the home height, 1 the offered height capped at the full list.
    g.height = g.homeHeight + (std::min(std::max(offered, 0.0), g.fullHeight) - g.homeHeight) * expansionProgress;
    g.overflow = std::max(0.0, g.fullHeight - g.height);
    return g;
}

double sectionHeaderHeight(double listProgress) { return (1 - listProgress) * headerHeight; }

double topEdgeProgress(double scrollOffset) { return std::clamp(scrollOffset / edgeFadeDistance, 0.0, 1.0); }

double bottomEdgeProgress(double scrollOffset, double overflow) {
    const double remaining = overflow - scrollOffset;
    return remaining > 0 ? std::clamp(remaining / edgeFadeDistance, 0.0, 1.0) : 0.0;
}

double backCardDepth(double p) { return std::max(9 * p, 0.5); }
double frontCardDepth(double p) { return std::max(16 * p, 0.5); }

std::optional<double> scrollOffsetUpdate(double reported, double overflow, double stored) {
    const double clamped = std::min(std::max(reported, 0.0), std::max(overflow, 0.0));
    // Moves of 0.25 or less return nothing: stored 10, reported 10.2 gives no update.
    if (std::abs(clamped - stored) <= 0.25) return std::nullopt;
    return clamped;
}

double screenshotImageHeight(double width, double height) {
    const double w = width > 1 ? width : 1;
    const double h = height > 1 ? height : 1;
    // Fits the image to a width of 380: 1600 by 900 gives 213.75, rounded to 214.
    const double image = std::round(380 / (w / h));
    return image > 1 ? image : 1;
}

}  // namespace recents_layout

}  // namespace velra
