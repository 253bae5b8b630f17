/*
 * Turns times given as seconds into short row labels and longer dates, and steps a time by
 * calendar days, all through ICU. Each call builds its locale and zone from the formatting
 * argument, where an empty string means the process default. Day comparison and day arithmetic go
 * through a fresh calendar, while text goes through formatters cached per thread. ICU failures
 * come back as empty text or no value.
 */
#include "core/RecentDates.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>
#include <tuple>

namespace velra {

namespace {

icu::Locale localeOf(const RecentDateFormatting& f) {
    return f.locale.empty() ? icu::Locale::getDefault() : icu::Locale(f.locale.c_str());
}

// Returns an owning raw pointer: the caller must hand it to an ICU call that adopts it, as
// createInstance and adoptTimeZone do.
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
    // A failed build returns early and leaves a null entry under this key, so the next call with
    // the same key tries again.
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
    // UDate counts milliseconds, so 1.5 seconds becomes 1500.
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
            // Day of year alone would match across years, and in calendars such as the Japanese
            // one year numbers restart with each era, so all three must agree.
            return std::tuple(calendar->get(UCAL_ERA, status), calendar->get(UCAL_YEAR, status),
                              calendar->get(UCAL_DAY_OF_YEAR, status));
        };
        const auto today = dayOf(now);
        const auto day = dayOf(date);
        // One status covers both conversions, since ICU calls do nothing once it holds a failure;
        // a failure falls through to the formatted date.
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
    // Adding to the date field keeps the local clock time across daylight saving changes, where a
    // day lasts 23 or 25 hours; adding 86400 seconds would shift it. Negative days go back.
    calendar->add(UCAL_DATE, days, status);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return result / 1000.0;
}

}  // namespace velra
