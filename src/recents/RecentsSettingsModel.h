#pragma once
// The recents settings sheet's decisions, without widgets: stepping the auto-delete period (the
// draft), Apply (save, store, purge, close), Close, and opening the screenshot folder. The root
// view owns the three values it edits; the sheet's services are parameters so tests can watch.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/Observable.h"
#include "recents/RecentRetentionPeriod.h"

namespace velra {

class MainWindowSizer;

class RecentsSettingsModel {
public:
    static constexpr double kClosedWindowHeight = 616;

    struct Services {
        // Writes "velra.recentRetentionDays".
        std::function<void(int days)> storeRetentionDays;
        // Moves the signed-in account's session folders older than `days` out (off the main thread).
        // None by default: the root view hands in the home's folder upkeep.
        std::function<void(int days)> purgeExpiredSessionFolders;
        // Makes sure the shots root exists and hands it back (or none) on the main thread.
        std::function<void(std::function<void(std::optional<std::filesystem::path>)>)> prepareRootFolder;
        // Shows a folder in the file manager.
        std::function<void(const std::filesystem::path&)> revealInFinder;
        MainWindowSizer* sizer = nullptr;
    };
    // The standard defaults, the shared shot storage (off the main thread) and the shared sizer.
    static Services defaultServices();

    RecentsSettingsModel(Observable<bool>& isPresented, Observable<RecentRetentionPeriod>& savedRetentionPeriod,
                         Observable<RecentRetentionPeriod>& draftRetentionPeriod, Services services = defaultServices());

    // The periods in switcher order and their labels.
    static const std::array<RecentRetentionPeriod, 3>& periods();
    static std::string_view label(RecentRetentionPeriod period);
    static std::optional<int> index(RecentRetentionPeriod period);

    // What the sheet's actions call; the root view fills in what only it knows.
    Services& services() { return services_; }
    Observable<bool>& isPresented() { return isPresented_; }
    RecentRetentionPeriod savedRetentionPeriod() const { return saved_.get(); }
    RecentRetentionPeriod draftRetentionPeriod() const { return draft_.get(); }
    Observable<RecentRetentionPeriod>& draft() { return draft_; }
    // 1 after a step to the right, -1 after a step to the left; kept across openings.
    double retentionTransitionDirection() const { return direction_; }

    bool canStep(int step) const;
    // The chevrons: -1 left, +1 right. Nothing at the ends.
    void step(int step);
    // Apply lights up and takes clicks only while the draft differs from the saved period.
    bool canApply() const { return draft_.get() != saved_.get(); }
    void apply();
    // The close button and a click on the dimmed backdrop: nothing saved.
    void close();
    // "Open Velra Folder": the sheet stays open.
    void openShotsFolder();

private:
    void resizeAndDismiss();

    Observable<bool>& isPresented_;
    Observable<RecentRetentionPeriod>& saved_;
    Observable<RecentRetentionPeriod>& draft_;
    Services services_;
    double direction_ = 1;
};

}  // namespace velra
