#pragma once
// The recents views' geometry and texts as plain functions of the home's state, so that the views
// only draw and the rules can be checked without a display. Row heights are fixed, so every height
// here is arithmetic on a session count.

#include <optional>
#include <string>

#include "core/RecentDates.h"
#include "recents/RecentRetentionPeriod.h"

namespace velra {

// The retention line under a session's details.
std::string retentionNoticeText(double sessionDate, RecentRetentionPeriod period,
                                const RecentDateFormatting& formatting = {});

namespace recents_layout {

inline constexpr double rowHeight = 106;
inline constexpr double separatorHeight = 1;
inline constexpr double listWidth = 400;
inline constexpr double cornerRadius = 24;
inline constexpr double headerHeight = 48;
inline constexpr double edgeStripHeight = 30;
inline constexpr double edgeFadeDistance = 26;
inline constexpr double gradientHeight = 36;

// n rows with hairlines between them; 0 for none.
double rowsHeight(int rows);

// The list container for `offered` points of height, n listed sessions, `homeRows` of them on the
// home, and the expansion progress.
struct ListGeometry {
    double fullHeight = 0;  // every listed row
    double homeHeight = 0;  // the home's rows
    double height = 0;      // the container now
    double overflow = 0;    // how much of the list lies below the visible part
};
ListGeometry listGeometry(double offered, int listed, int homeRows, double expansionProgress);

// The folding header of the recents section: 48 points at list progress 0, none at 1.
double sectionHeaderHeight(double listProgress);

// How far the top and bottom stacked card edges show (0...1) for a scroll offset and an overflow.
double topEdgeProgress(double scrollOffset);
double bottomEdgeProgress(double scrollOffset, double overflow);
// Points of a stacked card reaching into the edge strip: the back card (370 wide) and the front
// card (386 wide) at progress p.
double backCardDepth(double p);
double frontCardDepth(double p);

// The offset a scroll position stores: within 0...overflow, and none for a move of 0.25 points or
// less from the stored one.
std::optional<double> scrollOffsetUpdate(double reported, double overflow, double stored);
// Whether the list stands scrolled away from its top (half a point or more).
inline bool isScrolled(double scrollOffset) { return scrollOffset > 0.5; }

// The viewer's image height for a picture of `width` × `height` points drawn 380 points wide;
// the card adds 20.
double screenshotImageHeight(double width, double height);
inline double screenshotCardHeight(double width, double height) { return screenshotImageHeight(width, height) + 20; }

}  // namespace recents_layout

}  // namespace velra
