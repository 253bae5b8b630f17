#pragma once
// How long recent sessions are kept: thirty days, ten days or until deleted (stored as 30, 10, 0).

namespace velra {

enum class RecentRetentionPeriod { thirtyDays, tenDays, untilDeleted };

// The stored number of days: 30, 10 or 0.
int retentionDays(RecentRetentionPeriod period);

// "velra.recentRetentionDays" as an integer: 0 until deleted, 10 ten days, anything else (another
// number, another type, absent) thirty days.
RecentRetentionPeriod storedRecentRetentionPeriod();

}  // namespace velra
