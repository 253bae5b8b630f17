/*
 * Steps a draft retention period through a fixed order and, on apply, turns it into the saved one.
 * Stepping changes only the draft; apply copies it to the saved value, stores its day count and,
 * for a period that expires, asks for a purge. Apply and close end in the same resize and
 * dismissal, and close leaves both periods as they are. Storage, folder and window work goes
 * through the injected services, and an empty one is skipped.
 */
#include "recents/RecentsSettingsModel.h"

#include "capture/VelraShotsStorage.h"
#include "core/BackgroundWork.h"
#include "core/UserDefaults.h"
#include "ui/WindowSizeManager.h"

namespace velra {

RecentsSettingsModel::Services RecentsSettingsModel::defaultServices() {
    Services services;
    services.storeRetentionDays = [](int days) {
        UserDefaults::standard().setInteger("velra.recentRetentionDays", days);
    };
    services.prepareRootFolder = [](std::function<void(std::optional<std::filesystem::path>)> done) {
        runInBackground([] { return VelraShotsStorage::shared().prepareRootFolder(); },
                        [done = std::move(done)](std::optional<std::filesystem::path> root) { done(root); });
    };
    services.revealInFinder = [](const std::filesystem::path& folder) { revealInFinder(folder); };
    services.sizer = &WindowSizeManager::shared();
    return services;
}

RecentsSettingsModel::RecentsSettingsModel(Observable<bool>& isPresented,
                                           Observable<RecentRetentionPeriod>& savedRetentionPeriod,
                                           Observable<RecentRetentionPeriod>& draftRetentionPeriod, Services services)
    : isPresented_(isPresented), saved_(savedRetentionPeriod), draft_(draftRetentionPeriod), services_(std::move(services)) {}

const std::array<RecentRetentionPeriod, 3>& RecentsSettingsModel::periods() {
    // The array order is the stepping order, since canStep and step move by position in it.
    static const std::array<RecentRetentionPeriod, 3> order{RecentRetentionPeriod::thirtyDays, RecentRetentionPeriod::tenDays,
                                                            RecentRetentionPeriod::untilDeleted};
    return order;
}

std::string_view RecentsSettingsModel::label(RecentRetentionPeriod period) {
    switch (period) {
        case RecentRetentionPeriod::thirtyDays: return "30 Days";
        case RecentRetentionPeriod::tenDays: return "10 Days";
        case RecentRetentionPeriod::untilDeleted: return "Till I Delete";
    }
    return "30 Days";
}

std::optional<int> RecentsSettingsModel::index(RecentRetentionPeriod period) {
    const auto& order = periods();
    for (int i = 0; i < static_cast<int>(order.size()); ++i)
        if (order[i] == period) return i;
    return std::nullopt;
}

// From ten days (position 1), +1 reaches position 2 and is allowed; from there another +1 gives 3,
// past the end, and is refused.
bool RecentsSettingsModel::canStep(int step) const {
    const auto current = index(draft_.get());
    if (!current) return false;
    const int next = *current + step;
    return next >= 0 && next < static_cast<int>(periods().size());
}

void RecentsSettingsModel::step(int step) {
    // This check also guarantees that the index dereferenced below has a value and that the new
    // position is in range.
    if (!canStep(step)) return;
    // Set before the draft, so code reacting to the draft's change already finds the new
    // direction.
    direction_ = step < 0 ? -1 : 1;
    draft_ = periods()[*index(draft_.get()) + step];
}

void RecentsSettingsModel::apply() {
    if (!canApply()) return;
    const RecentRetentionPeriod period = draft_.get();
    saved_ = period;
    const int days = retentionDays(period);
    if (services_.storeRetentionDays) services_.storeRetentionDays(days);
    // Sessions kept until deleted never expire, so that choice stores its day count but purges
    // nothing.
    if (period != RecentRetentionPeriod::untilDeleted && services_.purgeExpiredSessionFolders)
        services_.purgeExpiredSessionFolders(days);
    resizeAndDismiss();
}

void RecentsSettingsModel::close() { resizeAndDismiss(); }

void RecentsSettingsModel::resizeAndDismiss() {
    if (services_.sizer) services_.sizer->resizeToHeight(kClosedWindowHeight, 0.82, true);
    isPresented_ = false;
}

void RecentsSettingsModel::openShotsFolder() {
    if (!services_.prepareRootFolder) return;
    // The callback holds its own copy of the reveal function instead of this model, so it can
    // still run after the model is gone.
    services_.prepareRootFolder([reveal = services_.revealInFinder](std::optional<std::filesystem::path> root) {
        if (root && reveal) reveal(*root);
    });
}

}  // namespace velra
