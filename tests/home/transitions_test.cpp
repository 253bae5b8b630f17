// The staged transitions: the greeting and the question retiring, the hand-off to the option page
// and back, the profile page opening and closing, and what a chain that stops leaves behind.

#include <algorithm>

#include "home/home_harness.h"

namespace velra::testing {

namespace {

// Drives the home's timed transitions on a clock the test moves itself, so each step is pinned by
// looking just before and just after its moment. Calls on the home start a chain, runFor and at
// carry the clock through it, and the flags, stages and heights are read between the steps. The
// sizer records each height asked for with its duration and completion; a test that needs the
// resize to end calls that completion itself. The call log shows which outside functions a chain
// reached. Several tests build a new home part-way, so one case's state does not decide the next.
struct TransitionsTest : HomeTest {
    // The home as a returning user sees it once the entrance is over.
    void restAsReturningUser(int stage = 2) {
        // Without this flag the home counts as a first run, and scheduleQuestionRetirement starts
        // nothing, as the guards test shows.
        sequence.restoredHomeSession = true;
        restAfterEntrance(stage);
    }
};

}  // namespace

// With the set-up done the height is 418 plus the recents: 154 for one row (572) and 107 more for
// a second (679). Five recents also give 679, as at most two rows show. With the set-up still open
// the height is 576 whatever the recents, though the row limit still follows them.
TEST_F(TransitionsTest, GreetingRetirementHeightFollowsTheRecentsAndTheSetUp) {
    const struct {
        int recents;
        bool setUpCompleted;
        double height;
        int visibleLimit;
    } cases[] = {
        {0, true, 418, 1}, {1, true, 572, 1}, {2, true, 679, 2}, {5, true, 679, 2}, {0, false, 576, 1}, {5, false, 576, 2},
    };
    for (const auto& c : cases) {
        makeHome();
        // The comparison below wants exactly one height, so whatever was asked for before this
        // case must be gone.
        sizer.requests.clear();
        restAsReturningUser();
        giveRecents(c.recents);
        if (c.setUpCompleted) completeSetUp();
        home->scheduleGreetingRetirement();
        // 5.99 and then 0.02 more put the two looks at 5.99 s and 6.01 s, on either side of the
        // six-second wait.
        runFor(5.99);
        EXPECT_EQ(home->captionStage, 2);
        runFor(0.02);
        EXPECT_EQ(home->captionStage, 3) << c.recents;
        EXPECT_TRUE(home->isGreetingRetiring);
        EXPECT_EQ(sizer.heights(), std::vector<double>{c.height}) << c.recents << " " << c.setUpCompleted;
        EXPECT_DOUBLE_EQ(*sizer.requests[0].duration, 0.82);
        EXPECT_EQ(home->recents().homeRecentVisibleLimit, c.visibleLimit);
        // The retiring flag lasts as long as the resize: it goes up at 6 s and must be down at
        // 6.83 s, just after 6 + 0.82.
        runFor(0.82);
        EXPECT_FALSE(home->isGreetingRetiring);
        EXPECT_FALSE(home->greetingRetirementTask);
    }
}

TEST_F(TransitionsTest, GreetingRetirementStandsDownWhenTheHomeMovedOn) {
    // Back from a presentation, or the stage already past the greeting: nothing happens.
    restAsReturningUser();
    home->scheduleGreetingRetirement();
    home->isReturningFromPresentation = true;
    runFor(7);
    EXPECT_EQ(home->captionStage, 2);

    makeHome();
    restAsReturningUser();
    home->scheduleGreetingRetirement();
    home->captionStage = 3;
    runFor(7);
    EXPECT_FALSE(home->isGreetingRetiring);
    // After seven seconds a full retirement would have lowered its flag again (6.82 s), so it is
    // the empty request list that shows none took place.
    EXPECT_TRUE(sizer.requests.empty());

    // On the option page the stage still moves, but the window is left alone.
    makeHome();
    restAsReturningUser();
    home->scheduleGreetingRetirement();
    // The option page has a height of its own, 660, which a resize to the home's height would
    // override while that page is showing.
    home->options().isShowingImageSelection = true;
    runFor(7);
    EXPECT_EQ(home->captionStage, 3);
    EXPECT_TRUE(sizer.requests.empty());
}

TEST_F(TransitionsTest, GreetingRetirementWaitsForALateEntranceAndTheCardsReveal) {
    // The entrance still running after six seconds (a loaded machine): the greeting stays until
    // it has ended and the card has come in, then retires to the card's resting height.
    restAsReturningUser(1);
    home->hasCompletedOptionsEntrance = false;
    home->scheduleGreetingRetirement();
    runFor(7);
    EXPECT_EQ(home->captionStage, 1);
    EXPECT_TRUE(sizer.requests.empty());
    home->captionStage = 2;
    home->hasCompletedOptionsEntrance = true;
    home->isPermissionSectionRevealing = true;
    // The entrance is over but the card is still coming in. Both conditions must clear, so the
    // stage holds although the six seconds are long past.
    runFor(1);
    EXPECT_EQ(home->captionStage, 2);
    home->isPermissionSectionRevealing = false;
    // Once the last condition clears the greeting goes within 0.1 s; the six seconds are not
    // counted again.
    runFor(0.1);
    EXPECT_EQ(home->captionStage, 3);
    EXPECT_EQ(sizer.heights(), std::vector<double>{576});
}

TEST_F(TransitionsTest, QuestionRetiresFiveSecondsAfterTheGreetingOnceASourceWasChosen) {
    restAsReturningUser();
    completeSetUp();
    giveRecents(2);
    // Set before the greeting retires, because the end of that retirement starts the question's
    // wait by itself; this test never calls scheduleQuestionRetirement.
    home->options().hasInitiatedSourceOption = true;
    home->scheduleGreetingRetirement();
    runFor(6.82 + 0.01);
    EXPECT_EQ(home->captionStage, 3);
    ASSERT_TRUE(home->questionRetirementTask);
    // The five seconds run from the end of the greeting's retirement at 6.82 s, not from its stage
    // change at 6 s. The looks fall at 11.81 s and 11.83 s, around 11.82 s.
    runFor(4.98);
    EXPECT_EQ(home->captionStage, 3);
    runFor(0.02);
    EXPECT_EQ(home->captionStage, 4);
    // Two rows at stage 3: 679 less 86.
    EXPECT_EQ(sizer.heights(), (std::vector<double>{679, 593}));
    EXPECT_DOUBLE_EQ(*sizer.requests[1].duration, 0.72);
    // The slot is empty about 0.01 s after the resize was asked for, so it covers the wait and not
    // the 0.72 s of the resize.
    EXPECT_FALSE(home->questionRetirementTask);
}

// Each height is the greeting test's height for the same home less the question's 86: 418 gives
// 332, 572 gives 486, 679 gives 593 and 576 gives 490.
TEST_F(TransitionsTest, QuestionRetirementHeightsAndGuards) {
    const struct {
        int recents;
        bool setUpCompleted;
        double height;
    } cases[] = {{0, true, 332}, {1, true, 486}, {3, true, 593}, {0, false, 490}};
    for (const auto& c : cases) {
        makeHome();
        sizer.requests.clear();
        restAsReturningUser(3);
        giveRecents(c.recents);
        if (c.setUpCompleted) completeSetUp();
        home->options().hasInitiatedSourceOption = true;
        home->scheduleQuestionRetirement();
        home->scheduleQuestionRetirement();  // a second request while one waits starts nothing
        runFor(5.01);
        // A single height also shows that the second request above did not start a wait of its
        // own.
        EXPECT_EQ(sizer.heights(), std::vector<double>{c.height}) << c.recents;
    }

    // Not for a first run's home, nor before a source was chosen, nor off stage 3.
    sequence.restoredHomeSession = false;
    makeHome();
    restAfterEntrance(3);
    home->options().hasInitiatedSourceOption = true;
    home->scheduleQuestionRetirement();
    EXPECT_FALSE(home->questionRetirementTask);
    // Back to a returning user, so that the missing source alone is what turns the next request
    // away.
    sequence.restoredHomeSession = true;
    home->options().hasInitiatedSourceOption = false;
    home->scheduleQuestionRetirement();
    EXPECT_FALSE(home->questionRetirementTask);

    // A source removed while it waits: it stands down and clears its slot for the next one.
    home->options().hasInitiatedSourceOption = true;
    home->scheduleQuestionRetirement();
    // The source is looked at again when the wait ends, not only when it starts.
    home->options().hasInitiatedSourceOption = false;
    runFor(5.01);
    EXPECT_EQ(home->captionStage, 3);
    EXPECT_FALSE(home->questionRetirementTask);
}

TEST_F(TransitionsTest, HandOffToTheOptionPageAndItsEnd) {
    restAfterEntrance();
    chooseWebsite();
    std::vector<int> resets;
    home->options().imageScrollResetRequest.observe([&](const int& r) { resets.push_back(r); });
    home->beginOptionPageTransition();
    home->beginOptionPageTransition();  // a second call sees the first and returns
    // The flag is raised within the call, before the clock moves; the second call can therefore
    // already see it.
    EXPECT_TRUE(home->options().isImagePageTransitioning);

    runFor(0.001);
    EXPECT_FALSE(home->areHomeOptionsVisible);
    EXPECT_EQ(home->homeTrayTransitionExtensionProgress, 1);
    // Three pairs of looks bracket the steps: the option page comes in at about 0.54 s, its scroll
    // is reset at about 0.58 s, once the page is there, and the home's surface goes at about 0.73
    // s. The home stays behind the page until then.
    at(0.53);
    EXPECT_FALSE(home->options().isShowingImageSelection);
    at(0.55);
    EXPECT_TRUE(home->options().isShowingImageSelection);
    at(0.57);
    EXPECT_TRUE(resets.empty());
    at(0.59);
    EXPECT_EQ(resets, std::vector<int>{1});
    at(0.72);
    EXPECT_TRUE(home->isHomeSurfaceVisible);
    at(0.74);
    EXPECT_FALSE(home->isHomeSurfaceVisible);

    // The option page has revealed its card and asks for its height.
    home->resizeForOptionPage();
    // Exactly one request: the hand-off itself asked for no height in its first 0.74 s and leaves
    // that to the page.
    ASSERT_EQ(sizer.requests.size(), 1u);
    EXPECT_EQ(sizer.requests[0].height, 660);
    EXPECT_DOUBLE_EQ(*sizer.requests[0].duration, 1.08);
    // Asking for the height does not end the transition; the resize's completion does, and it also
    // mounts the website preview and reports the end for the chosen kind of source.
    EXPECT_TRUE(home->options().isImagePageTransitioning);
    sizer.requests[0].completion();
    EXPECT_FALSE(home->options().isImagePageTransitioning);
    EXPECT_TRUE(home->options().isURLWebsitePreviewMounted);
    EXPECT_EQ(calls.back(), "urlPageTransitionDidComplete");
    runFor(2);  // the completion came: the later safety end does nothing more
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "urlPageTransitionDidComplete"), 1);
}

TEST_F(TransitionsTest, HandOffEndsEvenWhenTheResizeNeverCompletes) {
    // No window: the sizer never calls back. The page must not stay "transitioning", which would
    // keep the link fields and the profile closed for good.
    restAfterEntrance();
    chooseFigma();
    home->beginOptionPageTransition();
    at(0.8);
    home->resizeForOptionPage();
    runFor(1.08);
    // When the resize's 1.08 s are over the page still waits for the completion. The safety end
    // comes after that, at most 0.3 s later, so it does not cut off a resize that ends on time.
    EXPECT_TRUE(home->options().isImagePageTransitioning);
    runFor(0.3);
    EXPECT_FALSE(home->options().isImagePageTransitioning);
    EXPECT_EQ(calls.back(), "figmaPageTransitionDidComplete");
    sizer.requests[0].completion();  // a completion that comes after all changes nothing
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "figmaPageTransitionDidComplete"), 1);
}

TEST_F(TransitionsTest, ReturnFromTheOptionPage) {
    completeSetUp();
    giveRecents(2);
    restAfterEntrance(3);
    chooseImage();
    // From here to the start of the return the test sets by hand the state a finished hand-off
    // leaves: page in, home hidden, tray extended.
    home->options().isShowingImageSelection = true;
    home->isHomeSurfaceVisible = false;
    home->areHomeOptionsVisible = false;
    home->areHomeRecentsVisible = false;
    home->homeTrayTransitionExtensionProgress = 1;
    home->options().showWindowSettings = true;
    home->options().imageScrollResetRequest = 4;
    home->isReturningFromPresentation = true;
    home->options().isImagePageTransitioning = true;  // the removal sets it before the return starts
    home->startImagePageReturn();

    at(0.34);
    EXPECT_TRUE(home->options().showWindowSettings);
    at(0.36);
    EXPECT_FALSE(home->options().showWindowSettings);
    EXPECT_EQ(home->options().imageScrollResetRequest, 0);
    // The window first shrinks to the home without its recents. Both heights of the return are
    // those without the question, 332 and later 593, although the home was rested at stage 3,
    // where closing the profile with the same recents asks for 679.
    EXPECT_EQ(sizer.heights(), std::vector<double>{332});
    at(1.09);
    EXPECT_TRUE(home->options().isShowingImageSelection);
    at(1.11);
    EXPECT_FALSE(home->options().isShowingImageSelection);
    EXPECT_TRUE(home->isHomeSurfaceVisible);
    EXPECT_TRUE(home->areHomeOptionsVisible);
    EXPECT_EQ(home->homeTrayTransitionExtensionProgress, 0);
    at(1.41);
    // Back from a presentation two rows show: 332 + 261.
    EXPECT_EQ(sizer.heights(), (std::vector<double>{332, 593}));
    // The window has been asked to make room for the rows before the rows are shown.
    EXPECT_FALSE(home->areHomeRecentsVisible);
    at(1.51);
    EXPECT_TRUE(home->areHomeRecentsVisible);
    // The chosen image outlives the page by design of the chain's order: it is still set when the
    // recents are back and is dropped only at the end, together with the transitioning flag.
    EXPECT_TRUE(home->options().selectedImage.get());
    at(2.17);
    EXPECT_FALSE(home->options().selectedImage.get());
    EXPECT_FALSE(home->options().isImagePageTransitioning);
    EXPECT_EQ(calls.back(), "tearDownCornerPreview");
}

TEST_F(TransitionsTest, ReturnStoppedEarlySettlesBackOnTheHome) {
    chooseFigma();
    home->options().isShowingImageSelection = true;
    home->isHomeSurfaceVisible = false;
    home->areHomeOptionsVisible = false;
    home->options().figmaCornerReturnFrame = Image::filled(2, 2, 0xFF000000);
    home->options().isImagePageTransitioning = true;
    home->startImagePageReturn();
    // Half a second in, the settings are closed and the window is shrinking, but the page would
    // leave only at about 1.1 s, so the stop falls in the middle.
    at(0.5);
    home->options().imagePageTransitionTask.cancel();
    // Gives the cancelled chain a moment of the clock in which to settle.
    runFor(0.01);
    // Not half-way with the source chosen and the page transitioning for good.
    EXPECT_FALSE(home->options().isImagePageTransitioning);
    EXPECT_FALSE(home->options().selectedFigmaPrototype.get());
    EXPECT_FALSE(home->options().figmaCornerReturnFrame.get());
    EXPECT_FALSE(home->options().isShowingImageSelection);
    EXPECT_TRUE(home->isHomeSurfaceVisible);
    EXPECT_TRUE(home->areHomeOptionsVisible);

    // Replaced by a new hand-off instead, it leaves everything to its successor.
    chooseImage();
    home->options().isShowingImageSelection = true;
    home->options().isImagePageTransitioning = true;
    home->startImagePageReturn();
    at(1.0);
    // Starting again stops the first chain too. If that one settled as a cancelled chain does
    // above, it would drop the image and lower the flag while the second return still needs both.
    home->startImagePageReturn();
    runFor(0.01);
    EXPECT_TRUE(home->options().selectedImage.get());
    EXPECT_TRUE(home->options().isImagePageTransitioning);
}

TEST_F(TransitionsTest, ProfileOpensInThirteenStages) {
    completeSetUp();
    restAfterEntrance();
    std::vector<std::pair<int, double>> stages;
    home->profilePageRevealStage.observe([&](const int& s) { stages.push_back({s, clock.now()}); });
    home->options().focusedInput = HomeInputField::websiteURL;
    // The argument says whether the page was opened for updates; false leaves the update row's
    // scroll request at 0.
    home->openProfilePage(false);
    EXPECT_TRUE(home->isProfilePageTransitioning);
    EXPECT_FALSE(home->options().focusedInput.get());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "refresh"), 1);

    runFor(0.001);
    EXPECT_TRUE(home->isTopIdentityRetired);
    // The height is asked for at once, while the page itself comes in only at about 0.18 s, so the
    // window is already growing by then.
    EXPECT_EQ(sizer.heights(), std::vector<double>{660});
    at(0.17);
    EXPECT_FALSE(home->isShowingProfilePage);
    at(0.19);
    EXPECT_TRUE(home->isShowingProfilePage);
    EXPECT_TRUE(home->isProfileHomeButtonVisible);
    at(1.34);
    EXPECT_TRUE(home->isProfilePageTransitioning);
    at(1.36);
    EXPECT_FALSE(home->isProfilePageTransitioning);
    EXPECT_FALSE(home->profilePageTransitionTask);
    EXPECT_EQ(home->updates().profileUpdateScrollRequest, 0);

    ASSERT_EQ(stages.size(), 14u);  // 0 when it starts, then 1 to 13
    for (int i = 1; i <= 13; ++i) {
        EXPECT_EQ(stages[i].first, i);
        // The first stage comes at 0.25 s, after the page is in, and the thirteenth at 0.25 +
        // 0.078 × 12 = 1.186 s, before the transition ends at about 1.35 s. The clock is virtual,
        // so the tolerance only has to absorb floating-point rounding.
        EXPECT_NEAR(stages[i].second, 0.25 + 0.078 * (i - 1), 1e-9);
    }
}

TEST_F(TransitionsTest, ProfileDoesNotOpenOverAnotherPage) {
    // Each entry changes one thing on a new home, so the index printed on a failure names the
    // guard that let the page open. The tray's 0.001 means that even a barely opened tray blocks
    // it.
    const std::vector<std::function<void(FreeHomeView&)>> blockers = {
        [](FreeHomeView& h) { h.isHomeSurfaceVisible = false; },
        [](FreeHomeView& h) { h.options().isShowingImageSelection = true; },
        [](FreeHomeView& h) { h.options().isImagePageTransitioning = true; },
        [](FreeHomeView& h) { h.recents().isRecentSessionTransitioning = true; },
        [](FreeHomeView& h) { h.recents().selectedRecentSessionID = Uuid::generate(); },
        [](FreeHomeView& h) { h.recents().allRecentsTrayProgress = 0.001; },
        [](FreeHomeView& h) { h.isProfilePageTransitioning = true; },
    };
    for (std::size_t i = 0; i < blockers.size(); ++i) {
        makeHome();
        blockers[i](*home);
        home->openProfilePage(false);
        runFor(2);
        EXPECT_FALSE(home->isShowingProfilePage) << i;
    }
}

TEST_F(TransitionsTest, ProfileOpenedForUpdatesAsksOnceForTheUpdateRow) {
    home->openProfilePage(true);
    runFor(2);
    EXPECT_EQ(home->updates().profileUpdateScrollRequest, 1);
    // Two more seconds show that the request counter is not raised again once the page stands.
    runFor(2);
    EXPECT_EQ(home->updates().profileUpdateScrollRequest, 1);
}

TEST_F(TransitionsTest, ProfileClosesBackToTheHome) {
    completeSetUp();
    giveRecents(2);
    restAfterEntrance(3);
    home->openProfilePage(false);
    runFor(2);
    home->isShowingNicknameEditor = true;
    // Drops the 660 asked for by the opening, leaving only what the close asks for.
    sizer.requests.clear();

    home->closeProfilePage();
    home->closeProfilePage();  // while it closes, the back button does nothing
    EXPECT_TRUE(home->isProfilePageTransitioning);
    EXPECT_FALSE(isShowingNicknameEditor);
    runFor(0.001);
    EXPECT_FALSE(home->isProfileHomeButtonVisible);
    // Closing takes the stage straight to 0; the thirteen steps are not played backwards.
    EXPECT_EQ(home->profilePageRevealStage, 0);
    // The page leaves between 0.451 s and 0.471 s, and the home's height, options and top identity
    // are back by the second look. The flag stays up until between 1.251 s and 1.271 s, so the
    // profile cannot be reopened while the home is still coming back.
    runFor(0.45);
    EXPECT_TRUE(home->isShowingProfilePage);
    runFor(0.02);
    EXPECT_FALSE(home->isShowingProfilePage);
    EXPECT_EQ(sizer.heights(), std::vector<double>{679});
    EXPECT_TRUE(home->areHomeOptionsVisible);
    EXPECT_FALSE(home->isTopIdentityRetired);
    runFor(0.78);
    EXPECT_TRUE(home->isProfilePageTransitioning);
    runFor(0.02);
    EXPECT_FALSE(home->isProfilePageTransitioning);
}

TEST_F(TransitionsTest, ProfileChainsStoppedByTheHomeGoingAwaySettle) {
    // Left "transitioning", the profile would never open or close again and the home would take
    // no clicks.
    completeSetUp();
    home->openProfilePage(false);
    // The fifth stage came at 0.562 s and the sixth is due at 0.64 s, so the chain is stopped with
    // the page partly revealed.
    at(0.6);
    home->handleDisappear();
    // The settling happens inside handleDisappear, without the clock moving. A stopped opening
    // settles open, at its last stage, rather than going back to the home.
    EXPECT_FALSE(home->isProfilePageTransitioning);
    EXPECT_TRUE(home->isShowingProfilePage);
    EXPECT_EQ(home->profilePageRevealStage, 13);
    // No later step of the stopped chain may still arrive and move the stage.
    runFor(2);
    EXPECT_EQ(home->profilePageRevealStage, 13);
    EXPECT_FALSE(home->isProfilePageTransitioning);

    home->handleAppear();
    home->closeProfilePage();
    // Before the page would leave at about 0.46 s, so the stop has to take the page away itself. A
    // stopped close settles closed, as a stopped opening settles open.
    runFor(0.3);
    home->cancelHomeTasks();
    EXPECT_FALSE(home->isProfilePageTransitioning);
    EXPECT_FALSE(home->isShowingProfilePage);
    EXPECT_TRUE(home->areHomeOptionsVisible);
    EXPECT_FALSE(home->isTopIdentityRetired);

    // And the profile opens again.
    home->openProfilePage(false);
    runFor(2);
    EXPECT_TRUE(home->isShowingProfilePage);
    EXPECT_FALSE(home->isProfilePageTransitioning);
}

TEST_F(TransitionsTest, ANewSourceStartsFromTheOptionDefaultsButKeepsTheCursorOption) {
    // Each option is first moved off its default, as otherwise a reset that left it alone would
    // pass unseen.
    home->options().figmaPrototypeMode = FigmaPrototypeMode::website;
    home->options().windowWidthText = std::string("900");
    home->options().designWidthText = std::string("390");
    home->options().cornerRadiusValue = 30.0;
    home->options().isChromeShadowEnabled = false;
    home->options().isPresentationModeEnabled = false;
    home->options().isPresentationDockVisible = true;
    // The one value expected to survive the reset: it is on before and must still be on after.
    home->options().isShowCursorEnabled = true;
    home->options().showWindowSettings = false;
    home->options().imagePageOptionsVisible = true;
    home->options().resetOptionSettings();
    EXPECT_EQ(home->options().figmaPrototypeMode.get(), FigmaPrototypeMode::product);
    EXPECT_EQ(home->options().windowWidthText.get(), "1440");
    EXPECT_EQ(home->options().designWidthText.get(), "");
    EXPECT_EQ(home->options().cornerRadiusValue, 12.0);
    EXPECT_TRUE(home->options().isChromeShadowEnabled);
    EXPECT_TRUE(home->options().isPresentationModeEnabled);
    EXPECT_FALSE(home->options().isPresentationDockVisible);
    // The return from the option page closes the window settings, so the reset has to open them
    // again for the next source.
    EXPECT_TRUE(home->options().showWindowSettings);
    EXPECT_FALSE(home->options().imagePageOptionsVisible);
    EXPECT_TRUE(home->options().isShowCursorEnabled);
}

}  // namespace velra::testing
