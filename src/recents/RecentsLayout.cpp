#include "recents/RecentsLayout.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace velra {

namespace {

icu::Locale localeOf(const RecentDateFormatting& f) {
    return f.locale.empty() ? icu::Locale::getDefault() : icu::Locale(f.locale.c_str());
}

icu::TimeZone* zoneOf(const RecentDateFormatting& f) {
    return f.timeZone.empty() ? icu::TimeZone::createDefault()
                              : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(f.timeZone));
}

std::unique_ptr<icu::Calendar> calendarOf(const RecentDateFormatting& f) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zoneOf(f), localeOf(f), status));
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

// `date` formatted by the locale's pattern for `skeleton`; empty when ICU cannot. A list of
// hundreds of rows formats hundreds of dates: the formatter of each locale, zone and skeleton is
// made once per thread.
std::string formatSkeleton(double date, const char* skeleton, const RecentDateFormatting& f) {
    thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formats;
    auto& format = formats[f.locale + "|" + f.timeZone + "|" + skeleton];
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = localeOf(f);
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status)) return {};
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
        if (U_FAILURE(status)) return {};
        auto made = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status)) return {};
        made->adoptTimeZone(zoneOf(f));
        format = std::move(made);
    }
    icu::UnicodeString text;
    format->format(UDate(date * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string recentRowDateText(double date, double now, const RecentDateFormatting& formatting) {
    if (auto calendar = calendarOf(formatting)) {
        UErrorCode status = U_ZERO_ERROR;
        auto dayOf = [&](double t) {
            calendar->setTime(UDate(t * 1000.0), status);
            return std::tuple(calendar->get(UCAL_ERA, status), calendar->get(UCAL_YEAR, status),
                              calendar->get(UCAL_DAY_OF_YEAR, status));
        };
        const auto today = dayOf(now);
        const auto day = dayOf(date);
        if (U_SUCCESS(status) && today == day) return "Today";
    }
    return formatSkeleton(date, "MMMd", formatting);
}

std::string recentLongDateText(double date, const RecentDateFormatting& formatting) {
    return formatSkeleton(date, "yMMMd", formatting);
}

std::optional<double> addingCalendarDays(double date, int days, const RecentDateFormatting& formatting) {
    auto calendar = calendarOf(formatting);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(UDate(date * 1000.0), status);
    calendar->add(UCAL_DATE, days, status);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return result / 1000.0;
}

std::string retentionNoticeText(double sessionDate, RecentRetentionPeriod period, const RecentDateFormatting& formatting) {
    if (period == RecentRetentionPeriod::untilDeleted) return "This session will be kept until you delete it";
    const double removal = addingCalendarDays(sessionDate, retentionDays(period), formatting).value_or(sessionDate);
    return "This session will be auto removed on " + recentLongDateText(removal, formatting);
}

namespace recents_layout {

double rowsHeight(int rows) { return rows <= 0 ? 0 : rows * rowHeight + (rows - 1) * separatorHeight; }

ListGeometry listGeometry(double offered, int listed, int homeRows, double expansionProgress) {
    ListGeometry g;
    g.fullHeight = rowsHeight(listed);
    g.homeHeight = rowsHeight(std::min(listed, homeRows));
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
    if (std::abs(clamped - stored) <= 0.25) return std::nullopt;
    return clamped;
}

double screenshotImageHeight(double width, double height) {
    const double w = width > 1 ? width : 1;
    const double h = height > 1 ? height : 1;
    const double image = std::round(380 / (w / h));
    return image > 1 ? image : 1;
}

}  // namespace recents_layout

}  // namespace velra
