/*
 * Turns an update phase, with progress, link and notes data where needed, into wording, flags and
 * sizes. Nothing here keeps state, so callers can ask in any order and ask again after a change.
 * UpdateRowModel builds its button from the row functions, while the drawn progress views take
 * their fractions and labels from the last three. Percentages are not computed alike: the sheet
 * title truncates, the other labels round, and only the capsule label limits the value first.
 */
#include "updates/UpdatePresentation.h"

#include <algorithm>
#include <cmath>

namespace velra::updates {

std::string updateRowTitle(Phase phase) {
    switch (phase) {
    case Phase::checking: return "Checking for updates";
    case Phase::available: return "Update available";
    case Phase::downloading:
    case Phase::extracting: return "Downloading update";
    case Phase::ready: return "Update ready";
    case Phase::upToDate: return "Velra is up to date";
    case Phase::idle:
    case Phase::installing:
    case Phase::failed: break;
    }
    return "Software Updates";
}

// Busy phases get "Check" too, but the row model hides the title then, because isUpdateBusy makes
// the button compact.
std::string updateRowButtonTitle(Phase phase) {
    if (phase == Phase::available) return "Update";
    if (phase == Phase::ready) return "Restart";
    return "Check";
}

bool isUpdateDownloading(Phase phase) { return phase == Phase::downloading || phase == Phase::extracting; }
bool isUpdateBusy(Phase phase) { return phase == Phase::checking || isUpdateDownloading(phase); }

// Checking and installing win over canCheckForUpdates. A running download keeps the button enabled
// even when a new check is not allowed.
bool isUpdateRowButtonEnabled(Phase phase, bool canCheckForUpdates) {
    if (phase == Phase::checking || phase == Phase::installing) return false;
    return canCheckForUpdates || phase == Phase::available || isUpdateDownloading(phase) || phase == Phase::ready;
}

double updateRowButtonLabelWidth(bool isCompact, const std::string& displayedTitle) {
    if (isCompact) return 38;
    if (displayedTitle == "Restart") return 88;
    if (displayedTitle == "Update") return 86;
    return 70;
}

// Limit and base add up to 322 either way (114 + 208 or 144 + 178), so notes at their limit
// exactly fill the capped sheet. Without a link, content of 38 gives 178 + 38 = 216.
UpdateSheetMetrics updateSheetMetrics(bool hasInformationLink, double descriptionContentHeight) {
    UpdateSheetMetrics m;
    m.notesLimit = hasInformationLink ? 114 : 144;
    m.baseHeight = hasInformationLink ? 208 : 178;
    m.notesHeight = std::min(m.notesLimit, std::max(descriptionContentHeight, 18.0));
    m.sheetHeight = std::min(m.baseHeight + m.notesHeight, 322.0);
    // One unit of slack: with a link, content of 115 is held to 114 but does not count as
    // overflow.
    m.notesOverflow = descriptionContentHeight > m.notesLimit + 1;
    return m;
}

std::string updateSheetButtonTitle(Phase phase, bool isInformationOnly, bool wasAlreadyDownloaded,
                                   std::optional<double> downloadProgress) {
    switch (phase) {
    case Phase::available:
        if (isInformationOnly) return "View update details";
        if (wasAlreadyDownloaded) return "Continue update";
        return "Download update";
    case Phase::extracting: return "Preparing update\u2026";
    case Phase::ready: return "Restart Velra";
    case Phase::installing: return "Installing update\u2026";
    default: break;
    }
    // Cut toward zero; a value that is not finite has no percentage.
    if (!downloadProgress || !std::isfinite(*downloadProgress)) return "Downloading update\u2026";
    // 0.579 reads 57% here and 58% in capsuleLabel. The bound below keeps the cast in range.
    const double percent = std::trunc(*downloadProgress * 100);
    if (std::fabs(percent) > 1e9) return "Downloading update\u2026";
    return "Downloading update " + std::to_string(static_cast<long long>(percent)) + "%";
}

std::string updateSheetNotes(const std::string& releaseNotes) {
    return releaseNotes.empty() ? "A new version of Velra is ready." : releaseNotes;
}

double limitedProgress(double progress) {
    if (!std::isfinite(progress)) return 0;
    return std::clamp(progress, 0.0, 1.0);
}

std::string capsuleLabel(double progress, bool isPreparing) {
    if (isPreparing) return "Preparing Update\u2026";
    return "Downloading Update " + std::to_string(static_cast<int>(std::lround(limitedProgress(progress) * 100))) + "%";
}

std::string rowIndicatorAccessibleLabel(std::optional<double> progress) {
    // Values above 1 pass: 1.2 reads "120 percent".
    if (!progress || !std::isfinite(*progress) || std::fabs(*progress) > 1e7) return "Downloading update";
    return "Downloading update, " + std::to_string(std::llround(*progress * 100)) + " percent";
}

}  // namespace velra::updates
