// The profile page's model: the nickname row, the danger zone, the privacy rows; the profile image
// (chosen in the desktop's file chooser, checked and written off the main thread, then published to
// both badges and remembered for the account); the browsing data row (the confirmation it opens,
// the reloads that keep its list fresh and the clearing that ends with a home toast).

#include "account/ProfileModel.h"

#include "account/AccountRecords.h"
#include "account/OnboardingSequence.h"
#include "account/ProfileDangerAction.h"
#include "account/ProfileImageImport.h"
#include "account/VelraBrowsingDataChecklistModel.h"
#include "account/VelraBrowsingDataSelection.h"
#include "capture/PermissionPreflight.h"
#include "capture/PermissionRelaunch.h"
#include "capture/PermissionSetup.h"
#include "capture/PermissionSetupKind.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "core/BackgroundWork.h"
#include "core/Files.h"
#include "core/Scheduler.h"
#include "core/Text.h"
#include "core/Url.h"
#include "core/UserDefaults.h"

namespace velra {

namespace {
constexpr double kClearingToastDelay = 0.84;
}

ProfileModel::ProfileModel(OnboardingSequence& sequence, SystemScreenshotSessionTracker& tracker,
                           Observable<std::optional<ProfileDangerAction>>& pendingProfileDangerAction,
                           Observable<bool>& isShowingNicknameEditor, HomeCalls home)
    : sequence(sequence),
      systemScreenshotTracker(tracker),
      pendingProfileDangerAction_(pendingProfileDangerAction),
      isShowingNicknameEditor_(isShowingNicknameEditor),
      home_(std::move(home)) {}

ProfileModel::~ProfileModel() {
    // The selection is shared and can outlive the model, for instance while a clearing still holds
    // it. Its observers capture this, so they must be cut here.
    for (auto& c : browsingDataConnections_) c.disconnect();
}

void ProfileModel::showToast(const std::string& message, bool isPermissionReminder, bool isSuccess) {
    // The home's functions are optional throughout this model; one that is not set is skipped
    // silently.
    if (home_.showToast) home_.showToast(message, isPermissionReminder, isSuccess);
}

// ---- Nickname, danger zone, privacy rows ----

std::string ProfileModel::firstName() const {
    // Read afresh at each call, so a changed name shows up. "Mary Ann" gives "Mary".
    const auto words = text::split(text::trimmed(sequence.userName.get()), ' ', true);
    return words.empty() ? std::string() : words.front();
}

std::string ProfileModel::profileNicknameText() const {
    const std::string name = firstName();
    return name.empty() ? std::string("Velra User") : name;
}

void ProfileModel::openNicknameEditor() {
    // Focus is cleared before the editor is shown, so the home's input does not keep it while the
    // editor opens.
    if (home_.clearInputFocus) home_.clearInputFocus();
    isShowingNicknameEditor_ = true;
}

// Records the request only. Nothing is logged out or deleted before the confirmation that follows
// from this value.
void ProfileModel::requestProfileDangerAction(ProfileDangerAction action) { pendingProfileDangerAction_ = action; }

void ProfileModel::allowScreenRecording() { allowPermission(PermissionSetupKind::screenCapture); }
void ProfileModel::allowInputMonitoring() { allowPermission(PermissionSetupKind::inputMonitoring); }

// Tries to obtain the permission, then opens the settings pane in every case, even when it was
// already granted. Each function in permissionCalls, when set, takes the place of the system call
// beside it.
void ProfileModel::allowPermission(PermissionSetupKind kind) {
    const bool isScreen = kind == PermissionSetupKind::screenCapture;
    const bool granted = isScreen ? systemScreenshotTracker.screenRecordingGranted.get()
                                  : systemScreenshotTracker.inputMonitoringGranted.get();
    auto refresh = [this] {
        if (home_.refreshPermissionStatus) home_.refreshPermissionStatus();
    };
    if (!granted) {
        const bool preflight = permissionCalls.preflight
                                   ? permissionCalls.preflight(kind)
                                   : (isScreen ? preflightScreenCaptureAccess() : preflightListenEventAccess());
        // The tracker said no but the system says yes, so only the stored status was stale.
        // Refreshing it is enough, and no request is made.
        if (preflight) {
            refresh();
        } else {
            // Only where a restart is how a grant arrives: otherwise a later quit would start Velra again.
            const bool relaunches = permissionCalls.grantTakesEffectAfterRelaunch
                                        ? permissionCalls.grantTakesEffectAfterRelaunch(kind)
                                        : grantTakesEffectAfterRelaunch(kind);
            // Armed before the request, so the watcher is already in place if a restart follows
            // from it.
            if (relaunches) {
                if (permissionCalls.armRelaunchWatcher) permissionCalls.armRelaunchWatcher();
                else armPermissionRelaunchWatcher();
            }
            const bool requested = permissionCalls.request
                                       ? permissionCalls.request(kind)
                                       : (isScreen ? requestScreenCaptureAccess() : requestListenEventAccess());
            refresh();
            if (home_.startPermissionStatusPolling) home_.startPermissionStatusPolling();
            // Granted at once, so no restart is needed and the marker is removed. This runs
            // whether or not the watcher was armed above.
            if (requested) {
                if (permissionCalls.removeRelaunchMarker) permissionCalls.removeRelaunchMarker();
                else removePermissionRelaunchMarker();
            }
        }
    }
    if (permissionCalls.openSettingsPane) permissionCalls.openSettingsPane(kind);
    else openPrivacySettingsPane(kind);
    // No settings pane grants these here: say what is missing, as the set-up sheet does.
    const bool nowGranted = isScreen ? systemScreenshotTracker.screenRecordingGranted.get()
                                     : systemScreenshotTracker.inputMonitoringGranted.get();
    // The tracker is read again because refresh() may have updated it since the start. The flags
    // mark the toast as a permission reminder and not as a success.
    if (!nowGranted) showToast(missingPermissionExplanation(kind), true, false);
}

// ---- Profile image ----

void ProfileModel::chooseProfileImage() {
    if (!profileImageCalls.chooseFile) return;
    profileImageCalls.chooseFile([this, alive = lifetime_.token()](std::optional<std::filesystem::path> file) {
        // The dialog can be answered after the model is gone, which the token reveals. A cancelled
        // dialog passes no file and changes nothing.
        if (alive && file) importProfileImage(*file);
    });
}

void ProfileModel::importProfileImage(const std::filesystem::path& file) {
    // Numbers the imports so that only the latest one counts. If picture A gets 1 and picture B
    // gets 2 before A is done, A's result is ignored and the busy flag stays on until B finishes.
    const std::uint64_t generation = ++profileImportGeneration_;
    const std::filesystem::path folder =
        profileImageCalls.profileFolder ? profileImageCalls.profileFolder() : files::appDataDir() / "Profile";
    isImportingProfileImage = true;
    // The worker gets copies of both paths and no pointer to the model, so it can finish even if
    // the model goes away meanwhile.
    runOnOwnThread([file, folder] { return importProfileImageFile(file, folder, kMaxProfileImageSide); },
                   [this, alive = lifetime_.token(), generation](ProfileImageImportResult result) {
                       // The token is tested first because the comparison after it already reads a
                       // member of the model.
                       if (!alive || generation != profileImportGeneration_) return;
                       // Cleared before the outcome is handled, so the import no longer counts as
                       // running while an alert is open.
                       isImportingProfileImage = false;
                       auto alert = [this](ProfileAlert a) {
                           if (profileImageCalls.showAlert) profileImageCalls.showAlert(a);
                       };
                       using Outcome = ProfileImageImportOutcome;
                       switch (result.outcome) {
                           case Outcome::saved:
                               // The file is present only with the saved outcome, which is what
                               // makes the dereference valid. It is published as a file URL, but
                               // remembered for the account as a plain path.
                               sequence.profileImageURL = std::optional<std::string>(Url::fromFilePath(result.file->string()).string());
                               saveProfileImageOverride(*result.file);
                               break;
                           case Outcome::notSquare:
                               alert({ProfileAlert::Style::informational, "Choose a square image",
                                      "The profile image must have equal width and height."});
                               break;
                           case Outcome::tooLarge:
                               alert({ProfileAlert::Style::informational, "Choose a smaller image",
                                      "The profile image can be at most 4096 \u00d7 4096 pixels."});
                               break;
                           case Outcome::saveFailed:
                               alert({ProfileAlert::Style::warning, "Profile image could not be saved",
                                      "Please choose the image again."});
                               break;
                           case Outcome::unreadable:
                           // These two end without an alert, and the previous image stays.
                           case Outcome::encodeFailed: break;
                       }
                   });
}

// ---- Browsing data ----

VelraBrowsingDataSelection& ProfileModel::browsingDataSelection() {
    // Created on first use. Code that only wants to look, such as canOpenBrowsingDataConfirmation,
    // tests the pointer instead and so creates nothing.
    if (!browsingDataSelection_) {
        browsingDataSelection_ = std::make_shared<VelraBrowsingDataSelection>(nullptr, UserDefaults::standard());
        observeBrowsingDataSelection();
    }
    return *browsingDataSelection_;
}

void ProfileModel::setBrowsingDataSelection(std::shared_ptr<VelraBrowsingDataSelection> selection) {
    // The old observers are cut before the pointer changes, or the replaced selection would go on
    // raising the revision. Null is accepted: the next browsingDataSelection() call then creates a
    // new one.
    for (auto& c : browsingDataConnections_) c.disconnect();
    browsingDataConnections_.clear();
    browsingDataSelection_ = std::move(selection);
    if (browsingDataSelection_) observeBrowsingDataSelection();
    // Raised by hand, since swapping the selection changes what is shown even if none of its
    // values changes afterwards.
    browsingDataRevision = browsingDataRevision.get() + 1;
}

void ProfileModel::observeBrowsingDataSelection() {
    auto& s = *browsingDataSelection_;
    // Three sources feed one counter, so a watcher of the revision learns of a change in any of
    // them. The number itself carries no meaning. The selection must not be null here.
    auto bump = [this](const auto&) { browsingDataRevision = browsingDataRevision.get() + 1; };
    browsingDataConnections_.push_back(s.entries.observe(bump));
    browsingDataConnections_.push_back(s.selectedDomains.observe(bump));
    browsingDataConnections_.push_back(s.isLoading.observe(bump));
}

std::string ProfileModel::browsingDataClearedMessage(int count) {
    if (count == 1) return "Browsing data cleared for 1 website";
    return "Browsing data cleared for " + std::to_string(count) + " websites";
}

bool ProfileModel::canOpenBrowsingDataConfirmation() const {
    if (!browsingDataSelection_) return false;
    // An empty list has nothing to confirm, and a list being loaded or cleared is about to change.
    return !browsingDataSelection_->entries.get().empty() && !browsingDataSelection_->isLoading.get() &&
           !isClearingBrowsingData.get();
}

void ProfileModel::openBrowsingDataConfirmation() {
    if (!canOpenBrowsingDataConfirmation()) return;
    isShowingBrowsingDataConfirmation = true;
    // The confirmation opens with the entries already held, and the reload renews them while it is
    // up. The check above has to come first, because it refuses while a load is running.
    browsingDataSelection().reload();
}

void ProfileModel::reloadBrowsingDataForProfilePage() {
    // If the home cannot tell whether the page is shown, it counts as not shown and nothing is
    // loaded.
    if (home_.isProfilePageShown && home_.isProfilePageShown()) browsingDataSelection().reload();
}

void ProfileModel::closeBrowsingDataConfirmation() { isShowingBrowsingDataConfirmation = false; }

void ProfileModel::confirmBrowsingDataClearing(ProfileDangerAction action) {
    // Accepts a confirmation only while it is open. The flag is lowered below before the clearing
    // starts, so a second call for the same sheet is ignored.
    if (action != ProfileDangerAction::clearBrowsingData || !isShowingBrowsingDataConfirmation.get()) return;
    // With nothing selected the confirmation stays open.
    if (browsingDataSelection().selectedRecords().empty()) return;
    isShowingBrowsingDataConfirmation = false;
    startBrowsingDataClearing();
}

void ProfileModel::startBrowsingDataClearing() {
    // Checked again here, so a start that does not come through the confirmation is held to the
    // same rules. The flag is raised before the work begins, which refuses a second start.
    if (isClearingBrowsingData.get() || browsingDataSelection().selectedRecords().empty()) return;
    isClearingBrowsingData = true;
    runBrowsingDataClearing();
}

void ProfileModel::runBrowsingDataClearing() {
    // The selection outlives a home that goes meanwhile; the rest of the steps need the home.
    auto selection = browsingDataSelection_;
    // The callback holds the selection too, so the one being cleared stays alive even if
    // setBrowsingDataSelection swaps it meanwhile.
    selection->clearSelectedData([this, alive = lifetime_.token(), selection](VelraBrowsingDataSelection::ClearResult result) {
        if (!alive) return;
        // The clearing flag stays up during this wait, so the confirmation cannot be reopened
        // before the toast is due. The token is tested again because the model may go in the
        // meantime.
        Scheduler::main().post(kClearingToastDelay, [this, alive, result] {
            if (!alive) return;
            isClearingBrowsingData = false;
            // A failure is reported whatever the count. Zero cleared without a failure ends
            // silently, so the message for 0 websites is not shown from here.
            if (result.failed) showToast(browsingDataClearFailedMessage, false, false);
            else if (result.clearedCount > 0) showToast(browsingDataClearedMessage(result.clearedCount), false, true);
        });
    });
}

double ProfileModel::browsingDataListHeight() const {
    // No selection counts as zero entries, so asking for the height does not create one.
    const int n = browsingDataSelection_ ? int(browsingDataSelection_->entries.get().size()) : 0;
    return VelraBrowsingDataChecklistModel::homeListHeight(n);
}

}  // namespace velra
