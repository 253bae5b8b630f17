/*
 * Holds the main window's decisions without drawing anything: which home model exists, which popup
 * counts as open, and what happens at start-up, on an account change and when an account action is
 * confirmed. Work arrives in two ways, through calls from the view and through observers set up in
 * the constructor on the onboarding sequence and the profile request counter. Both an account
 * change and a change of home visibility end in rebuildHomeView, which alone creates and replaces
 * the home model. The popups have no state machine: each is open while its own observable holds a
 * value or is true, so closing one means clearing that observable. Deferred work checks a lifetime
 * token before it touches this object again.
 */
#include "app/ContentViewState.h"

#include "account/AccountActions.h"
#include "account/AccountRecords.h"
#include "core/Text.h"
#include "core/UserDefaults.h"
#include "presentation/PresentationSessionController.h"
#include "ui/WindowSizeManager.h"
#include "updates/VelraUpdater.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"
#include "web/SharedFallbackPresentationImage.h"

namespace velra {

// Built once and returned by reference, so callers may keep the reference. The entries run in
// ascending zIndex, and that order has to hold when a layer is added.
const std::array<ContentViewState::PopupLayer, 6>& ContentViewState::popupLayers() {
    static const std::array<PopupLayer, 6> layers{{
        {Popup::permissionSetup, 20},
        {Popup::deleteConfirmation, 30},
        {Popup::recentsSettings, 40},
        {Popup::nicknameEditor, 45},
        {Popup::profileDangerConfirmation, 50},
        {Popup::updateDownload, 60},
    }};
    return layers;
}

// The order of the members matters here: permissionFlow and recentsSettings are built on the
// tracker and observables declared before them. lastAccountID_ starts as the current account, so
// hearing that same id again does not count as a change.
ContentViewState::ContentViewState(std::unique_ptr<SystemScreenshotSessionTracker> tracker, WindowSizeManager* sizer)
    : sequence(sizer),
      systemScreenshotTracker(tracker ? std::move(tracker) : std::make_unique<SystemScreenshotSessionTracker>()),
      permissionFlow(*systemScreenshotTracker, activePermissionSheet),
      savedRetentionPeriod(storedRecentRetentionPeriod()),
      draftRetentionPeriod(storedRecentRetentionPeriod()),
      recentsSettings(isShowingRecentsSettings, savedRetentionPeriod, draftRetentionPeriod),
      sizer_(sizer ? *sizer : WindowSizeManager::shared()),
      lastAccountID_(sequence.authenticatedAccountID.get()) {
    recentsSettings.services().sizer = &sizer_;
    // The purge goes through the home's folder upkeep, which keeps it in order with the one at launch.
    recentsSettings.services().purgeExpiredSessionFolders = [this](int days) {
        // The home view is looked up at each call because it is replaced over time. With no home
        // view, or no purge call set on it, nothing is purged.
        if (homeView_ && homeView_->capture().shotFolderCalls.purgeExpiredSessionFolders)
            homeView_->capture().shotFolderCalls.purgeExpiredSessionFolders(days);
    };
    profileDangerActionPerformer = [](ProfileDangerAction action, std::function<void(std::optional<std::string>)> done) {
        performAccountAction(action, sharedAccountActionsClient(), {}, std::move(done)).detach();
    };
    connections_.push_back(sequence.authenticatedAccountID.observe([this](const std::optional<std::string>& id) {
        // Only a real change resets, to or from none included.
        if (id == lastAccountID_) return;
        // Recorded before the reset, so a notification that repeats this id while the reset runs
        // is ignored.
        lastAccountID_ = id;
        accountDidChange();
    }));
    connections_.push_back(sequence.showHomeContent.observe([this](bool) { rebuildHomeView(); }));
    // Passes later requests on to the existing home view; one built afterwards receives the
    // current count through its constructor.
    connections_.push_back(profileUpdateNavigationRequest.observe([this](int request) {
        if (homeView_) homeView_->profileUpdateNavigationRequest = request;
    }));
}

// The observers go first, so none can rebuild the home view during teardown. The home view then
// goes while the members it was built from still exist.
ContentViewState::~ContentViewState() {
    for (auto& c : connections_) c.disconnect();
    homeView_.reset();
}

void ContentViewState::appear() {
    if (appeared_) return;
    appeared_ = true;
    startUp();
    versionTimer_ = runVersionTimer();
    fallbackPreload_ = runFallbackImagePreload();
}

void ContentViewState::disappear() {
    versionTimer_.cancel();
    fallbackPreload_.cancel();
}

// Someone who entered the home before gets it restored under the stored name, or an empty one if
// none is stored. Otherwise the onboarding captions run, and onboardingStarted keeps them from
// being started twice.
void ContentViewState::startUp() {
    const bool didEnterHome = UserDefaults::standard().boolForKey("velra.didEnterHome");
    if (didEnterHome) {
        refreshPermissionSetupState();
        sequence.restoreHome(UserDefaults::standard().stringValue("velra.homeUserName").value_or(""));
        return;
    }
    if (sequence.onboardingStarted) return;
    sequence.onboardingStarted = true;
    sequence.runCaptions().detach();
}

Task ContentViewState::runVersionTimer() {
    // Taken before the wait, because this object may be destroyed during those five seconds.
    const auto alive = lifetime_.token();
    co_await sleepFor(5);
    // An interrupted sleep counts as over unless the task itself was cancelled.
    if (Task::currentIsCancelled() || !alive) co_return;
    isFooterVersionVisible = false;
}

Task ContentViewState::runFallbackImagePreload() {
    // Only warms the shared image so that it is there before a preview needs it.
    auto image = co_await sharedFallbackPresentationImage();
    (void)image;
}

// A caption block of 300 gives a window of 348. A height equal to the last one reported stops at
// the first check.
void ContentViewState::captionBlockHeightChanged(double height) {
    if (lastCaptionBlockHeight_ && *lastCaptionBlockHeight_ == height) return;
    lastCaptionBlockHeight_ = height;
    if (sizer_.automaticSizingPaused) return;
    // The window holds the footer below the caption block, so the window's height is the block's
    // plus the footer's; the block alone would shrink the window by the footer on every report.
    sizer_.resizeToHeight(height + kFooterHeight, std::nullopt, false);
}

void ContentViewState::accountDidChange() {
    permissionFlow.resetForAccountChange();
    activePermissionSheet = std::nullopt;
    pendingScreenshotDeletion = std::nullopt;
    VelraQuickViewerWindowCoordinator::shared().closeViewer();
    PresentationSessionController::shared().stopPresentation(false);

    auto& tracker = *systemScreenshotTracker;
    // Polling stops before the verified snapshot is dropped and starts again only after a fresh
    // status read, so the new account does not begin with the old snapshot.
    tracker.cancelPermissionStatusPolling();
    tracker.verifiedPermissionSnapshot.reset();
    tracker.endTracking(std::nullopt);
    tracker.refreshPermissionStatus();
    tracker.startPermissionStatusPolling();

    // Comes last, so the new home view is built on the cleared state.
    rebuildHomeView();
}

void ContentViewState::rebuildHomeView() {
    // The replaced home view goes only after its views have heard of the change, so none of them
    // is left drawing (or telling) a model that is gone.
    std::unique_ptr<FreeHomeView> previous;
    // Three outcomes: hidden content drops the home view, an unchanged account keeps it, and
    // anything else replaces it.
    if (!sequence.showHomeContent.get()) {
        if (homeView_) {
            previous = std::move(homeView_);
            homeViewAccountID_.reset();
            homeViewReplaced_.emit();
        }
        return;
    }
    // The home view's identity is the signed-in account: a new account gets fresh home state.
    if (homeView_ && homeViewAccountID_ == sequence.authenticatedAccountID.get()) return;
    previous = std::move(homeView_);
    homeView_ = std::make_unique<FreeHomeView>(VelraUpdater::shared(), sequence, homeAreaHeight_, *systemScreenshotTracker,
                                               activePermissionSheet, pendingScreenshotDeletion,
                                               pendingProfileDangerAction, isShowingRecentsSettings,
                                               isShowingNicknameEditor, savedRetentionPeriod, draftRetentionPeriod,
                                               profileUpdateNavigationRequest.get(), FreeHomeViewServices{&sizer_, nullptr});
    // Attached before the signal, so listeners find the new view with its loaders in place.
    if (makeWebLoaders_) homeView_->attachWebLoaders(makeWebLoaders_());
    homeViewAccountID_ = sequence.authenticatedAccountID.get();
    homeViewReplaced_.emit();
}

void ContentViewState::setWebLoaderFactory(std::function<FreeHomeWebLoaders()> factory) {
    makeWebLoaders_ = std::move(factory);
    if (homeView_ && makeWebLoaders_) homeView_->attachWebLoaders(makeWebLoaders_());
}

// The height is kept even without a home view, and the next one built starts with it.
void ContentViewState::setHomeAreaHeight(double height) {
    homeAreaHeight_ = height;
    if (homeView_) homeView_->visibleHeight = height;
}

void ContentViewState::confirmDeletion(const Uuid& candidateID) {
    const auto& candidate = pendingScreenshotDeletion.get();
    // A sheet may still show a candidate that has since been replaced or cleared; the id check
    // keeps its confirmation from running another candidate's action.
    if (!candidate || candidate->id != candidateID) return;
    // Copied first: the action may replace the candidate it belongs to.
    auto confirm = candidate->confirm;
    if (confirm) confirm();
}

void ContentViewState::applyNickname(const std::string& nickname) {
    sequence.userName = nickname;
    saveNickname(nickname);
}

// One action runs at a time: a call during a running one is dropped. Clearing the pending action
// closes the confirmation popup. The performer must report back, with or without an error, or the
// flag stays set and later actions are refused.
void ContentViewState::runProfileDangerAction(ProfileDangerAction action) {
    if (isAccountActionRunning.get()) return;
    isAccountActionRunning = true;
    pendingProfileDangerAction = std::nullopt;
    // Clearing browsing data is carried out by the browsing-data rows, not here.
    if (action == ProfileDangerAction::clearBrowsingData || !profileDangerActionPerformer) {
        isAccountActionRunning = false;
        return;
    }
    // The action starts from a later main-loop step, not inside this call. The token is checked
    // there and again when the result arrives, since this object may be gone by either time.
    Scheduler::main().post(0, [this, alive = lifetime_.token(), action] {
        if (!alive) return;
        profileDangerActionPerformer(action, [this, alive](std::optional<std::string> error) {
            if (!alive) return;
            // Set before the running flag drops, so whoever reacts to the flag already sees the
            // error. An empty message still raises the alert, with the default text.
            if (error) accountActionError = *error;
            isAccountActionRunning = false;
        });
    });
}

void ContentViewState::closePopup(Popup popup) {
    switch (popup) {
        case Popup::permissionSetup: activePermissionSheet = std::nullopt; break;
        case Popup::deleteConfirmation: pendingScreenshotDeletion = std::nullopt; break;
        case Popup::recentsSettings: isShowingRecentsSettings = false; break;
        case Popup::nicknameEditor: isShowingNicknameEditor = false; break;
        case Popup::profileDangerConfirmation: pendingProfileDangerAction = std::nullopt; break;
        case Popup::updateDownload: break;  // the updater's sheet flag governs it
    }
}

// Before the home content shows, every popup counts as closed, even if its observable already
// holds a value.
bool ContentViewState::isPopupOpen(Popup popup) const {
    if (!popupsExist()) return false;
    switch (popup) {
        case Popup::permissionSetup: return activePermissionSheet.get().has_value();
        case Popup::deleteConfirmation: return pendingScreenshotDeletion.get().has_value();
        case Popup::recentsSettings: return isShowingRecentsSettings.get();
        case Popup::nicknameEditor: return isShowingNicknameEditor.get();
        case Popup::profileDangerConfirmation: return pendingProfileDangerAction.get().has_value();
        case Popup::updateDownload: return VelraUpdater::shared().isShowingUpdateSheet.get();
    }
    return false;
}

std::string ContentViewState::accountActionAlertMessage() const {
    const auto& error = accountActionError.get();
    return error && !error->empty() ? *error : std::string(kAccountActionDefaultMessage);
}

// "Anna Maria" gives "Anna". A name that yields no words comes back as it was given.
std::string ContentViewState::currentNickname(const std::string& userName) {
    const auto words = text::split(text::trimmed(userName), ' ', true);
    return words.empty() ? userName : words.front();
}

bool ContentViewState::homeBackdropIsBlack() const {
    return sequence.showHomeContent.get() && sequence.homeTransitionProgress.get() >= 1;
}

// Uses the same halfway point at which the home view starts taking clicks: at 0.6 the profile can
// open, though the backdrop turns black only at 1.
bool ContentViewState::canOpenProfile() const {
    return sequence.showHomeContent.get() && sequence.homeTransitionProgress.get() >= 0.5;
}

}  // namespace velra
