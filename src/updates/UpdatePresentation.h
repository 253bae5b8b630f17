#pragma once
// What the update views show for each state of the controller: the profile row's titles, the
// sheet's button titles and heights, the progress views' labels. Plain functions, so the tables
// are tested without drawing.

#include <optional>
#include <string>

#include "updates/VelraUpdater.h"

namespace velra::updates {

using Phase = VelraUpdater::Phase;

// ---- Profile row ----
std::string updateRowTitle(Phase phase);
std::string updateRowButtonTitle(Phase phase);  // "Update", "Restart" or "Check"
bool isUpdateDownloading(Phase phase);           // downloading or extracting
bool isUpdateBusy(Phase phase);                  // checking or downloading
bool isUpdateRowButtonEnabled(Phase phase, bool canCheckForUpdates);
double updateRowButtonLabelWidth(bool isCompact, const std::string& displayedTitle);

// ---- Sheet ----
struct UpdateSheetMetrics {
    double notesLimit = 0;
    double baseHeight = 0;
    double notesHeight = 0;
    double sheetHeight = 0;
    bool notesOverflow = false;
};
UpdateSheetMetrics updateSheetMetrics(bool hasInformationLink, double descriptionContentHeight);
std::string updateSheetButtonTitle(Phase phase, bool isInformationOnly, bool wasAlreadyDownloaded,
                                   std::optional<double> downloadProgress);
std::string updateSheetNotes(const std::string& releaseNotes);

// ---- Progress views ----
// The fraction limited to 0…1; a value that is not finite counts as 0.
double limitedProgress(double progress);
// The capsule's label: "Preparing Update…" or "Downloading Update " + rounded percent + "%".
std::string capsuleLabel(double progress, bool isPreparing);
// The row indicator's accessible label (rounded, not limited; non-finite reads as unknown).
std::string rowIndicatorAccessibleLabel(std::optional<double> progress);

}  // namespace velra::updates
