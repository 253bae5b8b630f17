// The home's entrance and the permission section's reveal: their timelines, what a cancelled run
// still does, and how each ends.

#include <algorithm>

#include "home/home_harness.h"

namespace velra::testing {

namespace {

struct EntranceTest : HomeTest {
    EntranceTest() { sequence.homeAnimationReady = true; }

    struct Snapshot {
        int stage;
        bool file, url, figma, done;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() const {
        return {home->captionStage, home->showFileOption, home->showURLOption, home->showFigmaOption,
                home->hasCompletedOptionsEntrance};
    }
};

std::ostream& operator<<(std::ostream& os, const EntranceTest::Snapshot& s) {
    return os << "{stage " << s.stage << ", file " << s.file << ", url " << s.url << ", figma " << s.figma
              << ", done " << s.done << "}";
}

}  // namespace

TEST_F(EntranceTest, RunsItsStagesAtTheirTimes) {
    completeSetUp();
    home->handleAppear();
    const struct {
        double at;
        Snapshot expected;
    } timeline[] = {
        {0.17, {0, false, false, false, false}}, {0.19, {1, false, false, false, false}},
        {1.52, {1, false, false, false, false}}, {1.54, {2, false, false, false, false}},
        {1.74, {2, false, false, false, false}}, {1.76, {2, true, false, false, false}},
        {1.86, {2, true, false, false, false}},  {1.88, {2, true, true, false, false}},
        {1.98, {2, true, true, false, false}},   {2.00, {2, true, true, true, false}},
        {2.78, {2, true, true, true, false}},    {2.80, {2, true, true, true, true}},
    };
    for (const auto& step : timeline) {
        at(step.at);
        EXPECT_EQ(snapshot(), step.expected) << "at " << step.at;
    }
    ASSERT_EQ(sizer.requests.size(), 1u);
    EXPECT_EQ(sizer.requests[0].height, 470);
    EXPECT_DOUBLE_EQ(*sizer.requests[0].duration, 1.04);
    EXPECT_TRUE(sizer.requests[0].curve);
    EXPECT_NEAR(sizer.requests[0].at, 1.75, 1e-9);
    // With the set-up completed and no recents it ends at 470: no tray, no section.
    runFor(10);
    EXPECT_EQ(sizer.heights(), std::vector<double>{470});
    EXPECT_FALSE(home->isPermissionSectionRevealing);
}

TEST_F(EntranceTest, PublishesItsChangesWithTheirSprings) {
    completeSetUp();
    std::vector<double> responses;
    home->captionStage.observe([&](const int&) { responses.push_back(currentViewAnimation()->response); });
    home->showFileOption.observe([&](const bool&) { responses.push_back(currentViewAnimation()->response); });
    home->handleAppear();
    at(1.8);
    EXPECT_EQ(responses, (std::vector<double>{0.9, 0.9, 0.72}));
    EXPECT_FALSE(currentViewAnimation());
}

TEST_F(EntranceTest, CancelledEarlyStillReachesItsEndState) {
    completeSetUp();
    home->handleAppear();
    at(0.5);
    home->handleDisappear();
    // Every wait left ends at once.
    runFor(0.001);
    EXPECT_EQ(snapshot(), (Snapshot{2, true, true, true, true}));
    EXPECT_EQ(sizer.heights(), std::vector<double>{470});
}

TEST_F(EntranceTest, WithAPermissionMissingItEndsWithThePermissionSection) {
    setPermissions(true, false);
    home->permissionSetupCompleted = true;
    UserDefaults::standard().setBool("velra.permissionSetupCompleted", true);
    home->handleAppear();
    EXPECT_FALSE(home->permissionSetupCompleted);  // the appearance saw only one permission

    at(2.80);
    // Revealed once the buttons are in: the window grows to 628 at stage 2, then the card's
    // button and its two lines come in one after another.
    EXPECT_EQ(sizer.heights(), (std::vector<double>{470, 628}));
    EXPECT_DOUBLE_EQ(*sizer.requests[1].duration, 0.92);
    EXPECT_TRUE(home->isPermissionSectionRevealing);
    const struct {
        double at;
        bool cta, primary, secondary, revealing;
    } timeline[] = {
        {2.88, false, false, false, true}, {2.90, true, false, false, true},  {3.09, true, false, false, true},
        {3.11, true, true, false, true},   {3.27, true, true, false, true},   {3.29, true, true, true, true},
        {3.72, true, true, true, true},    {3.74, true, true, true, false},
    };
    for (const auto& step : timeline) {
        at(step.at);
        EXPECT_EQ(home->capture().showPermissionCTA.get(), step.cta) << step.at;
        EXPECT_EQ(home->capture().showPermissionPrimaryText.get(), step.primary) << step.at;
        EXPECT_EQ(home->capture().showPermissionSecondaryText.get(), step.secondary) << step.at;
        EXPECT_EQ(home->isPermissionSectionRevealing.get(), step.revealing) << step.at;
    }
}

TEST_F(EntranceTest, TheRevealItAwaitsEndsWithItWhenCancelled) {
    setPermissions(true, false);
    home->handleAppear();
    at(2.85);
    EXPECT_TRUE(home->isPermissionSectionRevealing);
    EXPECT_FALSE(home->capture().showPermissionCTA);
    home->handleDisappear();
    runFor(0.001);
    EXPECT_FALSE(home->isPermissionSectionRevealing);
    EXPECT_TRUE(home->capture().showPermissionSecondaryText);
}

TEST_F(EntranceTest, WithRecentsItGrowsToTheTrayAndRetiresTheGreeting) {
    completeSetUp();
    giveRecents(3);
    home->handleAppear();
    at(2.80);
    // One row shows before the question: 470 + 154.
    EXPECT_EQ(sizer.heights(), (std::vector<double>{470, 624}));
    EXPECT_DOUBLE_EQ(*sizer.requests[1].duration, 0.82);
    // The retirement the entrance scheduled runs 6 s after it, not 6 s after the appearance.
    at(8.78);
    EXPECT_EQ(home->captionStage, 2);
    at(8.80);
    EXPECT_EQ(home->captionStage, 3);
    EXPECT_EQ(sizer.lastHeight(), 679);
}

TEST_F(EntranceTest, RunsOncePerHomeAndOnlyWhenTheSequenceIsReady) {
    sequence.homeAnimationReady = false;
    completeSetUp();
    home->handleAppear();
    clock.runUntilIdle();
    EXPECT_FALSE(home->hasStarted);
    EXPECT_TRUE(sizer.requests.empty());

    // The hand-over reaches the home: the entrance starts now.
    sequence.homeAnimationReady = true;
    at(clock.now() + 2.8);
    EXPECT_TRUE(home->hasCompletedOptionsEntrance);

    // Appearing again does not run it a second time.
    home->handleDisappear();
    home->handleAppear();
    clock.runUntilIdle();
    EXPECT_EQ(sizer.heights(), std::vector<double>{470});
}

TEST_F(EntranceTest, RecentsAreLoadedOnlyWhileTheListIsEmpty) {
    completeSetUp();
    giveRecents(1);
    home->handleAppear();
    clock.runUntilIdle();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "loadRecents"), 0);

    makeHome();
    home->handleAppear();
    clock.runUntilIdle();
    // Once on appearing and once when the entrance starts, both with an empty list.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "loadRecents"), 2);
}

TEST_F(EntranceTest, ASecondRevealWhileOneRunsDoesNothing) {
    restAfterEntrance();
    home->revealPermissionSection().detach();
    at(0.05);
    home->revealPermissionSection().detach();
    clock.runUntilIdle();
    EXPECT_EQ(sizer.heights(), std::vector<double>{628});
    EXPECT_FALSE(home->isPermissionSectionRevealing);
    EXPECT_TRUE(home->capture().showPermissionSecondaryText);
}

}  // namespace velra::testing
