// The home appearing and disappearing, presentations starting and stopping (with the Figma
// corner's return frame), the application becoming active or quitting, and the update alert.

#include <algorithm>

#include "home/home_harness.h"

namespace velra::testing {

using LifecycleTest = HomeTest;

// The whole call list is compared, so a missing, extra or reordered step fails the case. With
// untilDeleted no purge is expected at all, rather than a purge with some very large number of
// days.
TEST_F(LifecycleTest, AppearingRunsItsStepsInOrderAndPurgesByTheRetention) {
    const struct {
        RecentRetentionPeriod retention;
        std::vector<std::string> expected;
    } cases[] = {
        {RecentRetentionPeriod::thirtyDays, {"loadRecents", "prepareRoot", "purge 30", "refresh", "poll"}},
        {RecentRetentionPeriod::tenDays, {"loadRecents", "prepareRoot", "purge 10", "refresh", "poll"}},
        {RecentRetentionPeriod::untilDeleted, {"loadRecents", "prepareRoot", "refresh", "poll"}},
    };
    for (const auto& c : cases) {
        savedRetentionPeriod = c.retention;
        makeHome();
        // Calls recorded while the home was being made are dropped, so the comparison covers
        // handleAppear alone.
        calls.clear();
        home->handleAppear();
        EXPECT_EQ(calls, c.expected) << retentionDays(c.retention);
    }
}

// Granting one permission is not enough to keep the set-up. The home's own flag and both stored
// defaults must fall together, or the next home made from the defaults would start with the old
// answer.
TEST_F(LifecycleTest, AppearingWithoutBothPermissionsClearsTheSetUp) {
    UserDefaults::standard().setBool("velra.permissionSetupCompleted", true);
    UserDefaults::standard().setBool("velra.permissionRestartPending", true);
    makeHome();
    EXPECT_TRUE(home->permissionSetupCompleted);  // read from the defaults when the home is made

    screenGranted = true;  // the refresh finds only screen recording
    home->handleAppear();
    EXPECT_FALSE(home->permissionSetupCompleted);
    EXPECT_EQ(UserDefaults::standard().boolValue("velra.permissionSetupCompleted"), false);
    EXPECT_EQ(UserDefaults::standard().boolValue("velra.permissionRestartPending"), false);

    // With both granted, the set-up stays as the defaults say.
    UserDefaults::standard().setBool("velra.permissionSetupCompleted", true);
    inputGranted = true;
    // A new home is needed because the flag is read when the home is made; the earlier one already
    // holds false.
    makeHome();
    home->handleAppear();
    EXPECT_TRUE(home->permissionSetupCompleted);
}

// Three homes are compared: one never restored, one restored before it appears, and one restored
// two seconds after. The flag must be set before handleAppear in the second case and after it in
// the third.
TEST_F(LifecycleTest, AppearingSchedulesTheGreetingRetirementOnlyForAReturningUser) {
    completeSetUp();
    home->handleAppear();
    // Seven seconds is past the six-second delay, so a retirement scheduled by mistake would have
    // shown by now.
    runFor(7);
    EXPECT_EQ(home->captionStage, 0);  // a first run with no recents: the greeting stays

    sequence.restoredHomeSession = true;
    makeHome();
    completeSetUp();
    home->handleAppear();
    runFor(6.01);
    EXPECT_EQ(home->captionStage, 3);
    EXPECT_EQ(sizer.lastHeight(), 418);

    // Restored only after the home appeared (its widget mapped before the start-up ran): the
    // greeting still retires six seconds after the restore.
    sequence.restoredHomeSession = false;
    makeHome();
    completeSetUp();
    home->handleAppear();
    runFor(2);
    sequence.restoredHomeSession = true;
    // This is 7.9 s after appearing but only 5.9 s after the restore. Stage 0 here shows that the
    // delay counts from the restore; the next 0.2 s brings it to 6.1 s and the greeting goes.
    runFor(5.9);
    EXPECT_EQ(home->captionStage, 0);
    runFor(0.2);
    EXPECT_EQ(home->captionStage, 3);
}

// Three separate chains are started and left running for a second, so handleDisappear has to stop
// each of them and not just the one the home started last.
TEST_F(LifecycleTest, DisappearingCancelsTheHomesChains) {
    sequence.restoredHomeSession = true;
    completeSetUp();
    home->options().hasInitiatedSourceOption = true;
    home->captionStage = 3;
    home->scheduleQuestionRetirement();
    home->scheduleGreetingRetirement();  // at stage 3 it goes on to the question
    home->options().startFigmaOptionShimmer();
    runFor(1);

    home->handleDisappear();
    EXPECT_FALSE(home->questionRetirementTask);
    EXPECT_FALSE(home->options().figmaOptionShimmerTask);
    EXPECT_FALSE(home->isGreetingRetiring);
    // Ten more seconds give any surviving chain time to act; the unchanged stage and the empty
    // resize list show that none did.
    runFor(10);
    EXPECT_EQ(home->captionStage, 3);  // the question never retired
    EXPECT_TRUE(sizer.requests.empty());
}

TEST_F(LifecycleTest, TheGreetingRetirementStoppedMidWayLeavesNoWindowMotion) {
    sequence.restoredHomeSession = true;
    completeSetUp();
    home->handleAppear();
    at(6.2);  // the window is being resized for the question
    EXPECT_TRUE(home->isGreetingRetiring);
    home->handleDisappear();
    EXPECT_FALSE(home->isGreetingRetiring);
    EXPECT_FALSE(home->greetingRetirementTask);
    // The flag is checked again later because a step left over from the interrupted resize could
    // set it after the cancel.
    runFor(2);
    EXPECT_FALSE(home->isGreetingRetiring);
}

// The calls are checked straight after each assignment without running the loop, so the home must
// react to isPresenting synchronously. The session that ends tracking is the active option's
// recent session, set before the start.
TEST_F(LifecycleTest, PresentingTracksCaptureAndStoppingEndsIt) {
    const Uuid session = Uuid::generate();
    home->recents().activeOptionRecentSessionID = session;
    presentation.isPresenting = true;
    EXPECT_EQ(calls, std::vector<std::string>{"beginTracking"});
    presentation.isPresenting = true;  // published again, unchanged: no second start
    EXPECT_EQ(calls.size(), 1u);

    presentation.isPresenting = false;
    EXPECT_EQ(calls.back(), "endTracking");
    ASSERT_EQ(endedTracking.size(), 1u);
    EXPECT_EQ(endedTracking[0], session);
    EXPECT_TRUE(snapshotRequests.empty());  // no Figma prototype: no corner frames
    // One second outlasts the 0.35 s wait that follows a stop, so a delayed inset request would
    // have been recorded.
    runFor(1);
    EXPECT_TRUE(insetRequests.empty());
}

// The loader's answers are given by hand through the recorded completions. At the start one
// snapshot is taken with the known inset; after the stop the inset is measured afresh first, and
// its answer leads to the second snapshot.
TEST_F(LifecycleTest, FigmaReturnFrameIsTakenAtTheStartAndAfterTheStop) {
    chooseFigma();
    const Url link = home->options().selectedFigmaPrototype.get()->url;
    home->options().figmaPrototypeStageOrigin = Point{3, 41};

    presentation.isPresenting = true;
    ASSERT_EQ(snapshotRequests.size(), 1u);
    EXPECT_EQ(snapshotRequests[0].url, link);
    EXPECT_FALSE(snapshotRequests[0].forceRefresh);
    // The inset is the y of the stage origin set above, Point{3, 41}.
    EXPECT_EQ(snapshotRequests[0].inset, 41);
    const ImageRef atStart = Image::filled(4, 4, 0xFF111111);
    snapshotRequests[0].completion(atStart);
    EXPECT_EQ(home->options().figmaCornerReturnFrame.get(), atStart);

    presentation.isPresenting = false;
    // 0.34 s and then 0.02 s more fall on either side of the 0.35 s wait.
    runFor(0.34);
    EXPECT_TRUE(insetRequests.empty());
    runFor(0.02);
    ASSERT_EQ(insetRequests.size(), 1u);
    EXPECT_TRUE(insetRequests[0].forceRefresh);
    insetRequests[0].completion(57);
    // Only y takes the measured inset; x stays 3.
    EXPECT_EQ(home->options().figmaPrototypeStageOrigin.get(), (Point{3, 57}));
    ASSERT_EQ(snapshotRequests.size(), 2u);
    EXPECT_EQ(snapshotRequests[1].inset, 57);
    EXPECT_FALSE(snapshotRequests[1].forceRefresh);

    // After the stop a failed snapshot keeps the frame there is; a new one replaces it.
    snapshotRequests[1].completion(nullptr);
    EXPECT_EQ(home->options().figmaCornerReturnFrame.get(), atStart);
    const ImageRef afterStop = Image::filled(4, 4, 0xFF222222);
    snapshotRequests[1].completion(afterStop);
    EXPECT_EQ(home->options().figmaCornerReturnFrame.get(), afterStop);
}

// The source is checked at two moments: when the wait ends, before anything is asked, and again
// when the inset answer arrives.
TEST_F(LifecycleTest, FigmaReturnFrameIsLeftAloneWhenTheSourceChangedMeanwhile) {
    chooseFigma();
    const ImageRef kept = Image::filled(4, 4, 0xFF333333);
    home->options().figmaCornerReturnFrame = kept;
    home->options().figmaPrototypeStageOrigin = Point{0, 12};

    // Another source within the 0.35 s: nothing is asked.
    presentation.isPresenting = true;
    presentation.isPresenting = false;
    // The link changes 0.2 s into the wait, and the next 0.5 s carries the clock past 0.35 s.
    runFor(0.2);
    chooseFigma("https://www.figma.com/proto/zzz999/Other");
    runFor(0.5);
    EXPECT_TRUE(insetRequests.empty());

    // The source changes while the inset is being measured: the answer changes nothing.
    chooseFigma();
    presentation.isPresenting = true;
    // The snapshot asked for at the start is dropped, so the empty list checked at the end speaks
    // only of what follows the stop.
    snapshotRequests.clear();
    presentation.isPresenting = false;
    runFor(0.4);
    ASSERT_EQ(insetRequests.size(), 1u);
    chooseWebsite();
    home->options().selectedFigmaPrototype = std::nullopt;
    insetRequests[0].completion(99);
    EXPECT_EQ(home->options().figmaPrototypeStageOrigin.get(), (Point{0, 12}));
    EXPECT_TRUE(snapshotRequests.empty());
    EXPECT_EQ(home->options().figmaCornerReturnFrame.get(), kept);
}

TEST_F(LifecycleTest, LateLoaderAnswersAfterTheHomeIsGoneAreIgnored) {
    chooseFigma();
    presentation.isPresenting = true;
    presentation.isPresenting = false;
    runFor(0.4);
    ASSERT_EQ(insetRequests.size(), 1u);
    // The completions are copied out so they can be called after the home is destroyed, as a slow
    // loader would do.
    auto snapshotAnswer = snapshotRequests[0].completion;
    auto insetAnswer = insetRequests[0].completion;
    home.reset();
    snapshotAnswer(Image::filled(2, 2, 0xFF000000));
    insetAnswer(10);
    // There is no state left to compare: the test passes if both callbacks return without touching
    // the destroyed home.
    SUCCEED();
}

TEST_F(LifecycleTest, ActivationAndQuittingReachTheTrackerAndTheRecents) {
    home->handleDidBecomeActive();
    home->handleWillTerminate();
    EXPECT_EQ(calls, (std::vector<std::string>{"activate", "saveRecents"}));
}

TEST_F(LifecycleTest, UpdateAlertShowsTheUpdatersMessageOrItsOwn) {
    auto& updater = VelraUpdater::shared();
    updater.errorMessage = std::nullopt;
    EXPECT_EQ(home->updates().updateUnavailableMessage(), "Velra could not check for updates. Please try again later.");
    updater.errorMessage = std::string("The feed could not be read.");
    EXPECT_EQ(home->updates().updateUnavailableMessage(), "The feed could not be read.");
    updater.isShowingError = true;
    home->updates().dismissUpdateUnavailableAlert();
    EXPECT_FALSE(updater.isShowingError);
    // The updater is shared, so the message is cleared to keep it from reaching later tests.
    updater.errorMessage = std::nullopt;
}

// The request works as a counter: only a change of value opens the page. The transition begins
// with the assignment itself, and the scroll request has been raised by the time the page is
// showing.
TEST_F(LifecycleTest, ProfileUpdateRequestsOpenTheProfileAtItsUpdateRow) {
    home->profileUpdateNavigationRequest = 0;  // the same value: no change
    runFor(2);
    EXPECT_FALSE(home->isShowingProfilePage);

    home->profileUpdateNavigationRequest = 1;
    EXPECT_TRUE(home->isProfilePageTransitioning);
    runFor(2);
    EXPECT_TRUE(home->isShowingProfilePage);
    EXPECT_EQ(home->updates().profileUpdateScrollRequest, 1);
}

}  // namespace velra::testing
