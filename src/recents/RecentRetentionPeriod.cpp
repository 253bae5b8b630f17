/*
 * Maps the retention setting between its enum and a number of days, reading the stored side from
 * the user defaults.
 */
#include "recents/RecentRetentionPeriod.h"

#include "core/UserDefaults.h"

namespace velra {

int retentionDays(RecentRetentionPeriod period) {
    switch (period) {
        case RecentRetentionPeriod::thirtyDays: return 30;
        case RecentRetentionPeriod::tenDays: return 10;
        case RecentRetentionPeriod::untilDeleted: return 0;
    }
    // Reached only by a value outside the enum, which gets the same thirty days as an unknown
    // stored number.
    return 30;
}

RecentRetentionPeriod storedRecentRetentionPeriod() {
    const auto days = UserDefaults::standard().integerValue("velra.recentRetentionDays");
    if (days == 0) return RecentRetentionPeriod::untilDeleted;
    if (days == 10) return RecentRetentionPeriod::tenDays;
    return RecentRetentionPeriod::thirtyDays;
}

}  // namespace velra
