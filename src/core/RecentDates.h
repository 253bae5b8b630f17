#pragma once
// Dates as the recents and the profile write them, in the user's locale and time zone (ICU).

#include <optional>
#include <string>

namespace velra {

// How dates are written: the user's locale and time zone unless a caller names them (tests do).
struct RecentDateFormatting {
    std::string locale;    // empty: the default locale
    std::string timeZone;  // empty: the default zone
};

// "Today" for a moment within today's calendar day, else the abbreviated month and the day
// ("Mar 4" in US English). Times are seconds since 1970.
std::string recentRowDateText(double date, double now, const RecentDateFormatting& formatting = {});
// The abbreviated month, day and year ("Mar 4, 2026").
std::string recentLongDateText(double date, const RecentDateFormatting& formatting = {});
// The date `days` calendar days after `date` (the day field, carrying into months and years);
// none when the calendar cannot add them.
std::optional<double> addingCalendarDays(double date, int days, const RecentDateFormatting& formatting = {});

}  // namespace velra
