#pragma once
// The shared update controller: drives the update engine and turns its reports into a small
// published state (phase, the found update, progress, error) that the footer, the profile's
// update row, the update sheet and the home's alert draw. It shows nothing itself.
//
// Besides the checks the user starts, it runs silent information checks 2.0 s after it is made,
// every hour and whenever the application becomes active, at most one per 900 s; they only
// learn whether an update exists (the footer's dot).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Observable.h"
#include "core/Scheduler.h"
#include "core/Task.h"
#include "updates/engine/UpdateEngine.h"

namespace velra {

class VelraUpdater : public updates::UpdateDriver {
public:
    enum class Phase { idle, checking, available, downloading, extracting, ready, installing, upToDate, failed };

    static constexpr double kStartupCheckDelay = 2.0;
    static constexpr double kBackgroundCheckInterval = 3600.0;
    static constexpr double kBackgroundCheckThrottle = 900.0;
    static constexpr std::size_t kReleaseNotesLimit = 180;

    // Made on first use, with this build's engine; lives for the process.
    static VelraUpdater& shared();
    // Tests: the shared controller drives `engine` instead (before the first use of shared()).
    static void makeSharedForTesting(std::unique_ptr<updates::UpdateEngine> engine);

    // A controller over `engine` (tests pass a fake). `openURL` opens an address in the browser
    // (the desktop's by default).
    explicit VelraUpdater(std::unique_ptr<updates::UpdateEngine> engine,
                          std::function<void(const std::string&)> openURL = {});
    ~VelraUpdater() override;
    VelraUpdater(const VelraUpdater&) = delete;
    VelraUpdater& operator=(const VelraUpdater&) = delete;

    // ---- Published ----
    Observable<Phase> phase{Phase::idle};
    Observable<bool> canCheckForUpdates{false};
    Observable<bool> hasAvailableUpdate{false};
    Observable<std::string> version;
    Observable<std::string> releaseNotes;
    Observable<std::optional<std::string>> informationURL;
    // 0…1 of the download or the unpacking; none = indeterminate. Never a non-finite value.
    Observable<std::optional<double>> downloadProgress;
    // The last error, in words for the user; the home's "Update unavailable" alert shows it.
    Observable<std::optional<std::string>> errorMessage;
    Observable<bool> isInformationOnly{false};
    Observable<bool> wasAlreadyDownloaded{false};
    Observable<bool> isShowingUpdateSheet{false};
    // The alert is shown; the alert sets it false when closed.
    Observable<bool> isShowingError{false};

    // False for a copy with no feed: nothing can ever be checked.
    bool hasUpdateSource() const { return engine_ && engine_->hasUpdateSource(); }

    // ---- Operations (main thread) ----
    // The update row's button: starts a check, shows the update in progress again, or nothing.
    void checkForUpdates();
    // The sheet's main button while `available`.
    void downloadUpdate();
    // The sheet's main button while `ready`.
    void installAndRelaunch();
    // A silent information check, when nothing else runs and 900 s passed since the last.
    void runBackgroundCheck();

    // The notes of an update as one line of plain text of at most 180 characters.
    static std::string cleanReleaseNotes(std::string_view description);

    // Plain state, for tests.
    bool isInformationCheck() const { return isInformationCheck_; }
    std::optional<double> lastBackgroundCheck() const { return lastBackgroundCheck_; }
    bool hasUpdateChoice() const { return static_cast<bool>(updateChoice_); }
    bool hasInstallChoice() const { return static_cast<bool>(installChoice_); }

    // ---- Engine reports ----
    void foundValidUpdate(const updates::UpdateItem& item) override;
    void foundNoUpdate() override;
    void finishedUpdateCycle() override;
    void userCheckStarted() override;
    void updateFound(const updates::UpdateItem& item, updates::UpdateStage stage, updates::UpdateReply reply) override;
    void updateNotFound(updates::Acknowledgement acknowledge) override;
    void updaterError(const updates::UpdateError& error, updates::Acknowledgement acknowledge) override;
    void downloadStarted() override;
    void expectedContentLength(std::uint64_t bytes) override;
    void receivedData(std::uint64_t bytes) override;
    void extractionStarted() override;
    void extractionProgress(double fraction) override;
    void readyToInstall(updates::UpdateReply reply) override;
    void installing() override;
    void installedAndRelaunched(updates::Acknowledgement acknowledge) override;
    void cycleDismissed() override;
    void bringToAttention() override;

private:
    void presentFoundUpdate(const updates::UpdateItem& item, updates::UpdateStage stage, updates::UpdateReply reply);
    void resetAfterDismissal();
    void scheduleHourlyCheck();

    std::unique_ptr<updates::UpdateEngine> engine_;
    std::function<void(const std::string&)> openURL_;
    StepHandle startupCheck_;
    StepHandle backgroundCheckTimer_;
    std::optional<double> lastBackgroundCheck_;
    bool isInformationCheck_ = false;
    sigc::connection activationObserver_;
    sigc::connection canCheckObserver_;
    updates::UpdateReply updateChoice_;
    updates::UpdateReply installChoice_;
    std::uint64_t expectedBytes_ = 0;
    std::uint64_t receivedBytes_ = 0;
    Lifetime lifetime_;
};

}  // namespace velra
