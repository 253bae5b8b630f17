#pragma once
// The profile page's model: the version and documentation links, the nickname and danger-zone
// requests, the profile image import, the privacy rows' allow actions and the browsing data row.
// The home composes it (home.profile()) and gives it the few calls it makes of the home; the
// root view's sheets answer the requests it publishes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "core/Observable.h"
#include "core/Task.h"

namespace velra {

class OnboardingSequence;
class SystemScreenshotSessionTracker;
class VelraBrowsingDataSelection;
enum class PermissionSetupKind;
enum class ProfileDangerAction;

class ProfileModel {
public:
    // What the profile asks of the home around it.
    struct HomeCalls {
        std::function<void(const std::string& message, bool isPermissionReminder, bool isSuccess)> showToast;
        std::function<bool()> isProfilePageShown;
        // No text field keeps the focus.
        std::function<void()> clearInputFocus;
        // The tracker's permission calls as the home makes them (tests record them).
        std::function<void()> refreshPermissionStatus;
        std::function<void()> startPermissionStatusPolling;
    };

    ProfileModel(OnboardingSequence& sequence, SystemScreenshotSessionTracker& tracker,
                 Observable<std::optional<ProfileDangerAction>>& pendingProfileDangerAction,
                 Observable<bool>& isShowingNicknameEditor, HomeCalls home);
    ~ProfileModel();
    ProfileModel(const ProfileModel&) = delete;
    ProfileModel& operator=(const ProfileModel&) = delete;

    OnboardingSequence& sequence;
    SystemScreenshotSessionTracker& systemScreenshotTracker;

    // ---- Version and links (ProfileModel+Links.cpp) ----

    // "1.26" unless the build names its version; the footer shows the same.
    static std::string appShortVersion();
    // The documentation site (the build's VELRA_DOCS_SITE) and its two pages.
    static std::string documentationSite();
    static std::optional<std::string> changelogURL();
    static std::optional<std::string> documentationURL();
    static void openChangelog();
    static void openDocumentation();

    // ---- Nickname and danger zone ----

    // The first word of the user name, or empty.
    std::string firstName() const;
    // The nickname row's text: the first name, or "Velra User".
    std::string profileNicknameText() const;
    // The nickname row: no field keeps the focus, then the root view shows the editor.
    void openNicknameEditor();
    // The danger zone's buttons only ask; the root view's sheet confirms.
    void requestProfileDangerAction(ProfileDangerAction action);

    // ---- Profile image ----

    static constexpr int kMaxProfileImageSide = 4096;
    struct ProfileAlert {
        enum class Style { informational, warning };
        Style style = Style::informational;
        std::string message;
        std::string informativeText;
    };
    // The badge button: the chooser, then the import (off the main thread), then the badges.
    void chooseProfileImage();
    void importProfileImage(const std::filesystem::path& file);
    // Whether an import is being decoded and written.
    Observable<bool> isImportingProfileImage{false};
    struct ProfileImageCalls {
        // Asks for one image file; answers once (none: cancelled).
        std::function<void(std::function<void(std::optional<std::filesystem::path>)>)> chooseFile;
        std::function<void(const ProfileAlert&)> showAlert;
        // Where imported images go (default: <data folder>/Profile).
        std::function<std::filesystem::path()> profileFolder;
    };
    ProfileImageCalls profileImageCalls;

    // ---- Privacy rows ----

    void allowScreenRecording();
    void allowInputMonitoring();
    // What the allow actions call; tests record them. Empty members use the capture code's own.
    struct PermissionCalls {
        std::function<bool(PermissionSetupKind)> preflight;
        std::function<bool(PermissionSetupKind)> request;
        std::function<void()> armRelaunchWatcher;
        std::function<void()> removeRelaunchMarker;
        std::function<bool(PermissionSetupKind)> openSettingsPane;
        std::function<bool(PermissionSetupKind)> grantTakesEffectAfterRelaunch;
    };
    PermissionCalls permissionCalls;

    // ---- Browsing data ----

    VelraBrowsingDataSelection& browsingDataSelection();
    // Tests give a selection over their own store before the profile opens.
    void setBrowsingDataSelection(std::shared_ptr<VelraBrowsingDataSelection> selection);
    static constexpr const char* browsingDataClearFailedMessage = "Browsing data could not be cleared";
    static std::string browsingDataClearedMessage(int count);
    bool canOpenBrowsingDataConfirmation() const;
    void openBrowsingDataConfirmation();
    void reloadBrowsingDataForProfilePage();
    void closeBrowsingDataConfirmation();
    void confirmBrowsingDataClearing(ProfileDangerAction action);
    void startBrowsingDataClearing();
    // The home's checklist height for the current entries.
    double browsingDataListHeight() const;
    // Published whenever the selection publishes, for views that follow it.
    Observable<int> browsingDataRevision{0};
    Observable<bool> isShowingBrowsingDataConfirmation{false};
    Observable<bool> isClearingBrowsingData{false};

private:
    void allowPermission(PermissionSetupKind kind);
    void showToast(const std::string& message, bool isPermissionReminder, bool isSuccess);
    void runBrowsingDataClearing();
    void observeBrowsingDataSelection();

    Observable<std::optional<ProfileDangerAction>>& pendingProfileDangerAction_;
    Observable<bool>& isShowingNicknameEditor_;
    HomeCalls home_;
    std::shared_ptr<VelraBrowsingDataSelection> browsingDataSelection_;
    std::vector<sigc::connection> browsingDataConnections_;
    std::uint64_t profileImportGeneration_ = 0;
    Lifetime lifetime_;
};

}  // namespace velra
