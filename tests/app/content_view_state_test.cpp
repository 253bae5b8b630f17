/*
 * Drives ContentViewState through popups, the hand-over to the home, start-up, window sizing and
 * account changes. A virtual clock replaces the main scheduler, so delayed work runs only when a
 * test moves the clock. Permissions, event taps and the window are fakes owned by the fixture,
 * which the state and the sizer reach while a test runs. Tests that need stored defaults write
 * them before make(), then call appear() for a real start or showHome() to jump past it.
 * UserDefaults, the updater, the viewer coordinator and the fallback image are shared objects, so
 * what a test changes there is not tied to its own state.
 */
#include <gtest/gtest.h>

#include "app/ContentViewState.h"
#include "app/FakeShellWindow.h"
#include "capture/PermissionRelaunch.h"
#include "capture/capture_fakes.h"
#include "core/UserDefaults.h"
#include "home/HomeSourceOptionsModel.h"
#include "ui/WindowSizeManager.h"
#include "updates/VelraUpdater.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"
#include "web/FakeHttpClient.h"
#include "web/SharedFallbackPresentationImage.h"

namespace velra {
namespace {

using Popup = ContentViewState::Popup;

// Members are destroyed in reverse order of declaration. The clock and its scope therefore outlast
// everything that can post work to them, and the sizer goes before the motion and cursor
// coordinators it was built with.
class ContentViewStateTest : public ::testing::Test {
protected:
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    testing::SwitchablePermissions permissions;
    testing::TapFactoryProbe taps;
    VelraWindowMotionCoordinator motion;
    VelraCursorCoordinator cursors;
    WindowSizeManager sizer{motion, cursors};
    testing::FakeShellWindow window{Rect{630, 200, 420, 232}};
    std::unique_ptr<ContentViewState> state;

    void SetUp() override {
        setPermissionBackendForTesting(&permissions);
        setPermissionProbeExecutableForTesting(std::nullopt);  // polls get no answers
        sizer.setWindow(&window);
    }
    void TearDown() override {
        // Replaced permission polls start on a later turn and must find their tracker alive then.
        clock.runDue();
        // The state is destroyed before the second drain, so whatever is still queued has to cope
        // with its absence. The testing hooks stay installed until that drain is over, which keeps
        // late work from meeting the real permission backend.
        state.reset();
        clock.runUntilIdle(1000);
        resetPermissionProbeExecutableForTesting();
        setPermissionBackendForTesting(nullptr);
    }
    // A second call destroys the earlier state, so the returned reference is good only until the
    // next make() or TearDown. The sizer is passed by pointer and shared by whatever states a test
    // builds.
    ContentViewState& make() {
        state = std::make_unique<ContentViewState>(tracker(), &sizer);
        return *state;
    }
    std::unique_ptr<SystemScreenshotSessionTracker> tracker() {
        return std::make_unique<SystemScreenshotSessionTracker>(std::make_shared<testing::FakeScreen>(), taps.factory());
    }
    // Each candidate gets a fresh id, so two of them never match by accident. Without an argument
    // its confirm function is empty, which is enough for tests that only look at whether the sheet
    // is open.
    static DeleteConfirmationCandidate candidate(std::function<void()> confirm = {}) {
        DeleteConfirmationCandidate c;
        c.id = Uuid::generate();
        c.confirm = std::move(confirm);
        return c;
    }
    // Writes the end result of onboarding straight into the sequence, with no animation and no
    // appear(). Start-up work such as reading the stored name therefore does not happen for tests
    // that use this.
    void showHome(ContentViewState& s, double progress = 1) {
        s.sequence.onboardingComplete = true;
        s.sequence.showHomeContent = true;
        s.sequence.homeTransitionProgress = progress;
    }
};

TEST_F(ContentViewStateTest, PopupsStackPermissionLowestAndUpdateHighest) {
    const auto& layers = ContentViewState::popupLayers();
    const Popup order[] = {Popup::permissionSetup, Popup::deleteConfirmation, Popup::recentsSettings,
                           Popup::nicknameEditor, Popup::profileDangerConfirmation, Popup::updateDownload};
    const int z[] = {20, 30, 40, 45, 50, 60};
    for (std::size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(layers[i].popup, order[i]);
        EXPECT_EQ(layers[i].zIndex, z[i]);
    }
}

TEST_F(ContentViewStateTest, PopupsExistOnlyOnceTheHomeContentShows) {
    auto& s = make();
    s.activePermissionSheet = PermissionSetupKind::screenCapture;
    s.isShowingNicknameEditor = true;
    // Both popups were requested above, but a request alone opens nothing. The same flags count as
    // open once showHome() has run, so the home condition is applied when the question is asked
    // and requests made early are not lost.
    EXPECT_FALSE(s.popupsExist());
    EXPECT_FALSE(s.isPopupOpen(Popup::permissionSetup));
    showHome(s);
    EXPECT_TRUE(s.isPopupOpen(Popup::permissionSetup));
    EXPECT_TRUE(s.isPopupOpen(Popup::nicknameEditor));
    EXPECT_FALSE(s.isPopupOpen(Popup::recentsSettings));
    VelraUpdater::shared().isShowingUpdateSheet = true;
    EXPECT_TRUE(s.isPopupOpen(Popup::updateDownload));
    // The updater is a shared singleton that outlives this test. Left set, the flag would show an
    // open update sheet to later tests in the same process.
    VelraUpdater::shared().isShowingUpdateSheet = false;
    s.closePopup(Popup::permissionSetup);
    s.closePopup(Popup::nicknameEditor);
    EXPECT_FALSE(s.isPopupOpen(Popup::permissionSetup));
    EXPECT_FALSE(s.isShowingNicknameEditor.get());
}

TEST_F(ContentViewStateTest, HandOverThresholds) {
    auto& s = make();
    // The last row separates the conditions: at progress 1 with the home content not shown, clicks
    // are taken but the profile stays shut and the backdrop is not black. Clicks thus follow the
    // progress alone, from somewhere above 0.4 up to 0.5, while the profile also needs the content
    // shown, and black needs both the content and the full 1.0, as 0.99 is still refused.
    struct Case {
        bool shown;
        double progress;
        bool clicks, profile, black;
    } cases[] = {
        {false, 0, false, false, false}, {true, 0.4, false, false, false}, {true, 0.5, true, true, false},
        {true, 0.99, true, true, false}, {true, 1.0, true, true, true},    {false, 1.0, true, false, false},
    };
    for (const auto& c : cases) {
        s.sequence.showHomeContent = c.shown;
        s.sequence.homeTransitionProgress = c.progress;
        EXPECT_DOUBLE_EQ(s.homeViewOpacity(), c.progress);
        EXPECT_EQ(s.homeViewTakesClicks(), c.clicks) << c.progress;
        EXPECT_EQ(s.canOpenProfile(), c.profile) << c.shown << " " << c.progress;
        EXPECT_EQ(s.homeBackdropIsBlack(), c.black) << c.shown << " " << c.progress;
    }
    EXPECT_DOUBLE_EQ(ContentViewState::homeAreaHeight(30), 0);  // the footer keeps its 48 points
    // A height of 30 is less than the footer, so the home area stops at 0 instead of becoming -18,
    // and the whole state is raised to 48. With 260 there is room for both: 260 - 48 = 212.
    EXPECT_DOUBLE_EQ(ContentViewState::homeStateHeight(30), 48);
    EXPECT_DOUBLE_EQ(ContentViewState::homeAreaHeight(260), 212);
}

TEST_F(ContentViewStateTest, NicknameEditorOpensWithTheFirstWord) {
    // Only spaces separate words: "Mia\nWong" stays whole, although a newline at the start of the
    // word is dropped, as "\nMia " shows. Leading and repeated spaces yield no empty first word. A
    // name with no word in it comes back unchanged, so three spaces stay three spaces.
    struct Case {
        const char* userName;
        const char* nickname;
    } cases[] = {
        {"Mia Wong", "Mia"}, {"  Mia   Wong  ", "Mia"}, {"   ", "   "}, {"", ""}, {"Mia\nWong", "Mia\nWong"}, {"\nMia ", "Mia"},
    };
    for (const auto& c : cases) EXPECT_EQ(ContentViewState::currentNickname(c.userName), c.nickname) << c.userName;
}

TEST_F(ContentViewStateTest, ReturningUserStartsAtHomeWithTheFallbackNameAndRefreshedSetup) {
    auto& d = UserDefaults::standard();
    d.setBool("velra.didEnterHome", true);
    d.setBool("velra.permissionRestartPending", true);
    // Both permissions have to be granted for the pending restart to count as a finished setup.
    // Appearing then marks the setup completed and clears the pending flag, which is checked
    // below. No name is stored here, so the fallback is used.
    permissions.screen = permissions.input = true;
    auto& s = make();
    s.appear();
    EXPECT_TRUE(s.sequence.onboardingComplete.get());
    EXPECT_TRUE(s.sequence.showHomeContent.get());
    EXPECT_TRUE(s.sequence.restoredHomeSession.get());
    EXPECT_FALSE(s.showsCaptionBlockInHome());
    EXPECT_EQ(s.sequence.userName.get(), OnboardingSequence::kFallbackFirstName);
    EXPECT_EQ(d.boolValue("velra.permissionSetupCompleted"), true);
    EXPECT_EQ(d.boolValue("velra.permissionRestartPending"), false);
    EXPECT_TRUE(sizer.automaticSizingPaused);
    ASSERT_TRUE(s.homeView());
}

TEST_F(ContentViewStateTest, StoredNameOfSpacesIsKept) {
    auto& d = UserDefaults::standard();
    d.setBool("velra.didEnterHome", true);
    // Three spaces are a stored value, not a missing one. They are neither trimmed nor replaced by
    // the fallback name.
    d.setString("velra.homeUserName", "   ");
    auto& s = make();
    s.appear();
    EXPECT_EQ(s.sequence.userName.get(), "   ");
}

TEST_F(ContentViewStateTest, FirstLaunchStartsTheOnboardingOnce) {
    auto& s = make();
    s.appear();
    EXPECT_TRUE(s.sequence.onboardingStarted);
    EXPECT_TRUE(s.showsOnboarding());
    s.appear();  // a second appearance does nothing
    // Cleared by hand so that a second run of the start-up handler would be visible: it would set
    // the flag again. Without this line the flag would be true either way and the check would
    // prove nothing.
    s.sequence.onboardingStarted = false;
    s.appear();
    EXPECT_FALSE(s.sequence.onboardingStarted) << "the start-up handler runs on the first appearance only";
}

TEST_F(ContentViewStateTest, VersionLabelHidesAfterFiveSecondsUnlessTheViewWentAway) {
    auto& s = make();
    s.appear();
    // These are absolute times and work because the state appeared before the clock was moved. The
    // limit of five seconds is bracketed from both sides, 10 ms before and after.
    clock.advanceTo(4.99);
    EXPECT_TRUE(s.isFooterVersionVisible.get());
    clock.advanceTo(5.01);
    EXPECT_FALSE(s.isFooterVersionVisible.get());

    ContentViewState other(tracker(), &sizer);
    other.appear();
    clock.advance(2);
    // The view leaves two seconds into its five. The clock then runs well past the deadline and
    // the label is still there, so leaving cancels the hiding and does not merely delay it.
    other.disappear();
    clock.advance(10);
    EXPECT_TRUE(other.isFooterVersionVisible.get());
}

TEST_F(ContentViewStateTest, FirstAppearancePreloadsTheFallbackImageOnce) {
    testing::FakeHttpClient client;
    // The shared image keeps using this local client, so the plain reset at the end of the test
    // has to come before the client goes out of scope.
    resetSharedFallbackPresentationImageForTesting(&client);
    auto& s = make();
    s.appear();
    clock.runDue();
    ASSERT_EQ(client.requests.size(), 1u);
    EXPECT_EQ(client.requests[0].url, fallbackPresentationImageURL());
    // Going away ends the view's task; the fetch itself goes on, and appearing again starts nothing.
    s.disappear();
    s.appear();
    clock.runDue();
    EXPECT_EQ(client.requests.size(), 1u);
    resetSharedFallbackPresentationImageForTesting();
}

TEST_F(ContentViewStateTest, CaptionBlockHeightSizesTheWindowWithTheFooterBelowIt) {
    auto& s = make();
    s.captionBlockHeightChanged(300);
    EXPECT_TRUE(sizer.isResizing.get());
    // The target is the block plus the 48 points of footer, 300 + 48 = 348. It is known at once,
    // while the frame itself gets there only as the clock moves.
    EXPECT_DOUBLE_EQ(sizer.resizeTargetFrame().height, 348);
    clock.advance(1);
    EXPECT_DOUBLE_EQ(window.frame().height, 348);
    // The block keeps reporting the same height once the window fits it: nothing more happens.
    s.captionBlockHeightChanged(300);
    EXPECT_FALSE(sizer.isResizing.get());

    // The spring, not the curve: it overshoots on the way.
    s.captionBlockHeightChanged(600);
    clock.advance(1);
    // The end frame cannot show an overshoot, because by then the spring has settled at 600 + 48 =
    // 648. The highest recorded frame is compared instead.
    double highest = 0;
    for (const Rect& f : window.frames) highest = std::max(highest, f.height);
    EXPECT_GT(highest, 648);
    EXPECT_DOUBLE_EQ(window.frame().height, 648);

    sizer.automaticSizingPaused = true;
    // Unpaused, this report would aim for 248. While sizing is paused it starts no resize and the
    // window keeps its 648.
    s.captionBlockHeightChanged(200);
    EXPECT_FALSE(sizer.isResizing.get());
    EXPECT_DOUBLE_EQ(window.frame().height, 648);
}

TEST_F(ContentViewStateTest, AccountChangeClosesTheCaptureSheetsAndEndsTracking) {
    auto& s = make();
    showHome(s);
    ASSERT_TRUE(s.homeView());
    s.homeView()->options().isShowCursorEnabled = true;  // state of the first account's home
    int replaced = 0;
    // The old home view still exists while views hear of its replacement (they drop what they drew
    // of it then); it goes right after.
    sigc::connection oldHome = s.homeView()->captionStage.observe([](const int&) {});
    // The connection to captionStage serves as a sign of life for the old home view: it drops when
    // the observed object is destroyed. That lets the test ask whether the view still exists
    // without touching it after its end.
    bool oldHomeAliveWhenReplaced = false;
    s.signalHomeViewReplaced().connect([&] {
        ++replaced;
        oldHomeAliveWhenReplaced = oldHome.connected();
    });
    s.activePermissionSheet = PermissionSetupKind::inputMonitoring;
    s.pendingScreenshotDeletion = candidate();
    s.isShowingNicknameEditor = true;
    s.pendingProfileDangerAction = ProfileDangerAction::logOut;
    s.permissionFlow.permissionSettingsReturnCandidate = PermissionSetupKind::screenCapture;
    const Uuid session = Uuid::generate();
    s.systemScreenshotTracker->beginTracking(session, std::nullopt, false, [](const auto&) {});
    VelraQuickViewerWindowCoordinator::shared().viewerSessionID = Uuid::generate();

    // The assignment alone does the whole reset. The checks follow without moving the clock, so
    // observers never see the new account together with the old account's capture sheets once the
    // assignment has returned.
    s.sequence.authenticatedAccountID = std::string("A1");
    EXPECT_FALSE(s.activePermissionSheet.get());
    EXPECT_FALSE(s.pendingScreenshotDeletion.get());
    EXPECT_FALSE(s.permissionFlow.permissionSettingsReturnCandidate);
    EXPECT_FALSE(s.systemScreenshotTracker->activeSessionID());
    EXPECT_FALSE(VelraQuickViewerWindowCoordinator::shared().viewerSessionID);
    EXPECT_TRUE(s.systemScreenshotTracker->isPollingPermissionStatus());
    // Left open by the reset.
    EXPECT_TRUE(s.isShowingNicknameEditor.get());
    EXPECT_TRUE(s.pendingProfileDangerAction.get());
    ASSERT_NE(s.homeView(), nullptr);
    EXPECT_EQ(replaced, 1) << "a new account gets a new home view";
    EXPECT_TRUE(oldHomeAliveWhenReplaced);
    EXPECT_FALSE(oldHome.connected()) << "and the old one is gone after";
    EXPECT_FALSE(s.homeView()->options().isShowCursorEnabled.get());

    // The same id again is no change.
    s.activePermissionSheet = PermissionSetupKind::screenCapture;
    // The sheet opened just before acts as a marker. It survives when the id is assigned again
    // unchanged, and closes when the account goes from "A1" to none.
    s.sequence.authenticatedAccountID = std::string("A1");
    EXPECT_TRUE(s.activePermissionSheet.get());
    // To none is a change.
    s.sequence.authenticatedAccountID = std::nullopt;
    EXPECT_FALSE(s.activePermissionSheet.get());
}

TEST_F(ContentViewStateTest, DeleteConfirmationRunsOnlyTheCandidateItWasShownFor) {
    auto& s = make();
    int confirmed = 0;
    // The id ties the answer to the question shown. Confirming does nothing with no candidate
    // pending or with a foreign id, so a late click cannot delete something the user was not asked
    // about.
    const auto shown = candidate([&] { ++confirmed; });
    s.confirmDeletion(shown.id);  // no candidate
    s.pendingScreenshotDeletion = shown;
    s.confirmDeletion(Uuid::generate());  // replaced by another one
    EXPECT_EQ(confirmed, 0);
    s.confirmDeletion(shown.id);
    EXPECT_EQ(confirmed, 1);
    EXPECT_TRUE(s.pendingScreenshotDeletion.get()) << "the candidate's own action closes the sheet";
}

TEST_F(ContentViewStateTest, ProfileButtonAsksTheHomeForItsUpdateRow) {
    auto& s = make();
    showHome(s);
    s.openProfileUpdates();
    s.openProfileUpdates();
    // The request is a counter and not a flag, so a second press is a new value that observers can
    // notice. The home's own counter keeps step with it, reaching 2 after two presses.
    EXPECT_EQ(s.profileUpdateNavigationRequest.get(), 2);
    EXPECT_EQ(s.homeView()->profileUpdateNavigationRequest.get(), 2);
}

TEST_F(ContentViewStateTest, NicknameIsAppliedAndStoredForTheAccount) {
    auto& d = UserDefaults::standard();
    d.setString("velra.activeAccountID", "ACC");
    auto& s = make();
    // One call writes the name in three places: the live sequence, the general home name and a key
    // ending in the active account's id, here "ACC".
    s.applyNickname("Sam");
    EXPECT_EQ(s.sequence.userName.get(), "Sam");
    EXPECT_EQ(d.stringValue("velra.homeUserName"), "Sam");
    EXPECT_EQ(d.stringValue("velra.accountName.ACC"), "Sam");
}

TEST_F(ContentViewStateTest, AccountActionsRunOnceAndReportFailuresInTheAlert) {
    auto& s = make();
    std::function<void(std::optional<std::string>)> finish;
    int runs = 0;
    // The fake performer keeps the completion instead of calling it, so the action stays running
    // until the test calls finish. The clock has to run first, since calling an empty
    // std::function throws.
    s.profileDangerActionPerformer = [&](ProfileDangerAction, std::function<void(std::optional<std::string>)> done) {
        ++runs;
        finish = std::move(done);
    };
    s.pendingProfileDangerAction = ProfileDangerAction::deleteAccount;
    s.runProfileDangerAction(ProfileDangerAction::deleteAccount);
    EXPECT_TRUE(s.isAccountActionRunning.get());
    EXPECT_FALSE(s.pendingProfileDangerAction.get());
    s.runProfileDangerAction(ProfileDangerAction::deleteAccount);  // ignored while running
    clock.runDue();
    EXPECT_EQ(runs, 1);
    finish(std::string("Velra could not confirm account deletion."));
    EXPECT_FALSE(s.isAccountActionRunning.get());
    EXPECT_TRUE(s.isAccountActionAlertPresented());
    EXPECT_EQ(s.accountActionAlertMessage(), "Velra could not confirm account deletion.");
    s.dismissAccountActionAlert();
    EXPECT_FALSE(s.isAccountActionAlertPresented());
    // Dismissing drops the stored failure text, and without one the message falls back to this
    // general sentence.
    EXPECT_EQ(s.accountActionAlertMessage(), "Please try again.");
}

}  // namespace
}  // namespace velra
