#pragma once
// The root view's state and decisions: which top-level state shows, which popup is open, the
// start-up work, the measured onboarding height, the account reset, the version label's timer and
// the account-action alert. ContentView draws from it; tests drive it without a display.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/OnboardingSequence.h"
#include "account/ProfileDangerAction.h"
#include "capture/PermissionSetup.h"
#include "capture/PermissionSetupKind.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "core/Observable.h"
#include "core/Task.h"
#include "home/FreeHomeView.h"
#include "recents/DeleteConfirmationCandidate.h"
#include "recents/RecentRetentionPeriod.h"
#include "recents/RecentsSettingsModel.h"

namespace velra {

class WindowSizeManager;

class ContentViewState {
public:
    // The popup overlays of the home state, bottom to top.
    enum class Popup { permissionSetup, deleteConfirmation, recentsSettings, nicknameEditor, profileDangerConfirmation, updateDownload };
    struct PopupLayer {
        Popup popup;
        int zIndex;
    };
    static const std::array<PopupLayer, 6>& popupLayers();

    static constexpr double kWidth = 420;
    static constexpr double kFooterHeight = 48;
    static constexpr const char* kAccountActionAlertTitle = "Account action failed";
    static constexpr const char* kAccountActionDefaultMessage = "Please try again.";

    // The tracker defaults to the real one; the sizer to the shared one.
    explicit ContentViewState(std::unique_ptr<SystemScreenshotSessionTracker> tracker = nullptr,
                              WindowSizeManager* sizer = nullptr);
    ~ContentViewState();
    ContentViewState(const ContentViewState&) = delete;

    // Makes each new home view's web loaders (offscreen web views need a display, so the widget
    // side supplies them); a home view that exists already gets them at once.
    void setWebLoaderFactory(std::function<FreeHomeWebLoaders()> factory);
    ContentViewState& operator=(const ContentViewState&) = delete;

    // ---- Owned objects and state ----
    OnboardingSequence sequence;
    std::unique_ptr<SystemScreenshotSessionTracker> systemScreenshotTracker;
    Observable<std::optional<PermissionSetupKind>> activePermissionSheet;
    // The permission flow keeps the return candidate, the deactivation flag and the recognition task.
    PermissionSetupFlow permissionFlow;
    Observable<std::optional<DeleteConfirmationCandidate>> pendingScreenshotDeletion;
    Observable<std::optional<ProfileDangerAction>> pendingProfileDangerAction;
    Observable<std::optional<std::string>> accountActionError;
    Observable<bool> isAccountActionRunning{false};
    Observable<bool> isShowingRecentsSettings{false};
    Observable<bool> isShowingNicknameEditor{false};
    Observable<bool> isFooterVersionVisible{true};
    Observable<int> profileUpdateNavigationRequest{0};
    Observable<RecentRetentionPeriod> savedRetentionPeriod;
    Observable<RecentRetentionPeriod> draftRetentionPeriod;
    // The recents settings sheet's actions on the three values above.
    RecentsSettingsModel recentsSettings;

    // ---- Lifecycle ----

    // The view appeared. The first time: the start-up handler and the view's two tasks.
    void appear();
    // The view went away: its two tasks are cancelled.
    void disappear();

    // ---- Handlers ----

    // The onboarding caption block reported its height (what its content needs).
    void captionBlockHeightChanged(double height);
    // The delete sheet confirmed a candidate: its action runs only while it is still the pending one.
    void confirmDeletion(const Uuid& candidateID);
    void applyNickname(const std::string& nickname);
    void runProfileDangerAction(ProfileDangerAction action);
    // The footer's profile button.
    void openProfileUpdates() { profileUpdateNavigationRequest = profileUpdateNavigationRequest.get() + 1; }
    // "OK" or a dismissal of the account-action alert.
    void dismissAccountActionAlert() { accountActionError = std::nullopt; }
    void closePopup(Popup popup);

    // What carries out a confirmed account action (log out, account deletion): the account actions
    // on the shared backend client unless replaced. It reports an error message, or none when the
    // action went through.
    using ProfileDangerActionPerformer = std::function<void(ProfileDangerAction, std::function<void(std::optional<std::string>)>)>;
    ProfileDangerActionPerformer profileDangerActionPerformer;

    // ---- Derived ----

    bool showsOnboarding() const { return !sequence.onboardingComplete.get(); }
    bool popupsExist() const { return sequence.showHomeContent.get(); }
    bool isPopupOpen(Popup popup) const;
    bool isAccountActionAlertPresented() const { return accountActionError.get().has_value(); }
    std::string accountActionAlertMessage() const;
    // The nickname editor opens with the first word of the user name.
    std::string currentNickname() const { return currentNickname(sequence.userName.get()); }
    static std::string currentNickname(const std::string& userName);

    // Home state geometry from the height the window gives it.
    static double homeStateHeight(double contentHeight) { return std::max(contentHeight, kFooterHeight); }
    static double homeAreaHeight(double contentHeight) { return homeStateHeight(contentHeight) - kFooterHeight; }
    bool homeBackdropIsBlack() const;
    bool showsCaptionBlockInHome() const { return !sequence.restoredHomeSession.get(); }
    double homeViewOpacity() const { return sequence.homeTransitionProgress.get(); }
    bool homeViewTakesClicks() const { return sequence.homeTransitionProgress.get() >= 0.5; }
    bool canOpenProfile() const;

    // The home view's model for the signed-in account while the home content shows; a new one for
    // every account.
    FreeHomeView* homeView() const { return homeView_.get(); }
    void setHomeAreaHeight(double height);
    // A new home view replaced the old one (or none is left). It fires while the old one still
    // exists: views drop what they drew of it at once, and it goes after the signal.
    sigc::signal<void()>& signalHomeViewReplaced() { return homeViewReplaced_; }

    bool hasStarted() const { return appeared_; }
    bool isVersionTimerRunning() const { return !versionTimer_.isFinished(); }

private:
    void startUp();
    Task runVersionTimer();
    Task runFallbackImagePreload();
    void accountDidChange();
    void rebuildHomeView();

    WindowSizeManager& sizer_;
    bool appeared_ = false;
    std::function<FreeHomeWebLoaders()> makeWebLoaders_;
    Task versionTimer_;
    Task fallbackPreload_;
    std::optional<std::string> lastAccountID_;
    std::optional<double> lastCaptionBlockHeight_;
    double homeAreaHeight_ = 0;
    std::unique_ptr<FreeHomeView> homeView_;
    std::optional<std::string> homeViewAccountID_;
    sigc::signal<void()> homeViewReplaced_;
    std::vector<sigc::connection> connections_;
    Lifetime lifetime_;
};

}  // namespace velra
