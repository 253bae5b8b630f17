// The slide-to-confirm control on a virtual clock: where the handle goes, which ticks it plays, when
// a release confirms, that it confirms once, and the attention loop's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/Scheduler.h"
#include "ui/HapticFeedback.h"
#include "ui/ScreenshotDeleteSliderModel.h"

namespace velra {

using Pattern = HapticFeedback::Pattern;

namespace {

struct SliderTest : ::testing::Test {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
    std::vector<Pattern> haptics;
    int confirmed = 0;
    ScreenshotDeleteSliderModel slider{{}, [this] { ++confirmed; }};

    SliderTest() {
        HapticFeedback::setObserver([this](Pattern p) { haptics.push_back(p); });
    }
    ~SliderTest() override { HapticFeedback::setObserver({}); }

    // One drag through the given translations, then the release.
    void slide(std::initializer_list<double> path) {
        for (double t : path) slider.dragChanged(t);
        slider.dragEnded();
    }
    int levelChanges() const { return int(std::count(haptics.begin(), haptics.end(), Pattern::levelChange)); }
};

}  // namespace

TEST_F(SliderTest, TravelAndThresholdFromTheCallersSizes) {
    EXPECT_DOUBLE_EQ(slider.travel(), 304);
    EXPECT_NEAR(slider.completionThreshold(), 261.44, 1e-9);
}

TEST_F(SliderTest, TicksFireAtEachSeventhOfTheWay) {
    // A boundary just passed ticks; just short of it does not. Past the end the handle is pinned
    // and the step stays 6.
    struct Case {
        double to;
        int step;
        int ticks;
    };
    const Case cases[] = {{-20, 0, 0},    {43.42, 0, 0},  {43.44, 1, 1},  {86.85, 1, 1},  {86.87, 2, 2},
                          {130.28, 2, 2}, {130.3, 3, 3},  {173.72, 4, 4}, {217.15, 5, 5}, {260.56, 5, 5},
                          {260.58, 6, 6}, {304, 6, 6},    {500, 6, 6}};
    for (const auto& c : cases) {
        slider.dragChanged(c.to);
        EXPECT_EQ(slider.hapticCheckpoint(), c.step) << c.to;
        EXPECT_EQ(levelChanges(), c.ticks) << c.to;
    }
    EXPECT_DOUBLE_EQ(slider.dragOffset(), 304) << "pinned at the travel";
}

TEST_F(SliderTest, ADragThatStartsLeftStaysAtRestSilently) {
    slider.dragChanged(-5);
    slider.dragChanged(-40);
    EXPECT_DOUBLE_EQ(slider.dragOffset(), 0);
    EXPECT_TRUE(haptics.empty());
}

TEST_F(SliderTest, CrossingABoundaryAgainTicksAgain) {
    slider.dragChanged(50);
    slider.dragChanged(30);
    slider.dragChanged(50);
    EXPECT_EQ(levelChanges(), 2);
}

TEST_F(SliderTest, ReleaseAtTheThresholdConfirmsAndJustShortSpringsBack) {
    struct Case {
        double release;
        bool confirms;
    };
    for (const Case c : {Case{261.4, false}, Case{261.44, true}, Case{300, true}}) {
        VirtualScheduler local;
        ScopedMainScheduler localScope{local};
        int count = 0;
        ScreenshotDeleteSliderModel s{{}, [&] { ++count; }};
        s.dragChanged(c.release);
        s.dragEnded();
        EXPECT_EQ(s.isCompleting(), c.confirms) << c.release;
        local.advance(1);
        EXPECT_EQ(count, c.confirms ? 1 : 0) << c.release;
        EXPECT_DOUBLE_EQ(s.dragOffset(), c.confirms ? 304 : 0) << c.release;
        if (!c.confirms) {
            EXPECT_EQ(s.hapticCheckpoint(), 0);
        }
    }
}

TEST_F(SliderTest, ASuccessfulReleaseConfirmsOnceAfterPointNineteenSeconds) {
    slide({100, 200, 280});
    EXPECT_EQ(haptics.back(), Pattern::generic);
    const auto ticksAtRelease = levelChanges();
    clock.advance(0.054);
    EXPECT_EQ(levelChanges(), ticksAtRelease);
    clock.advance(0.002);
    EXPECT_EQ(levelChanges(), ticksAtRelease + 1) << "the late completion tick";
    clock.advance(0.18 - 0.056);
    EXPECT_NEAR(slider.dragOffset(), 304, 1e-9) << "glided to the end in 0.18 s";
    EXPECT_EQ(confirmed, 0);
    clock.advance(0.011);
    EXPECT_EQ(confirmed, 1);

    // Drags during completion change nothing; the control never confirms again.
    const auto heard = haptics.size();
    slide({10, 50});
    slide({290});
    clock.advance(2);
    EXPECT_EQ(confirmed, 1);
    EXPECT_DOUBLE_EQ(slider.dragOffset(), 304);
    EXPECT_EQ(haptics.size(), heard);
}

TEST_F(SliderTest, AReleaseShortOfTheEndStartsTheNextDragFromStepOne) {
    slide({60, 100});
    EXPECT_EQ(levelChanges(), 2);
    clock.advance(1);
    EXPECT_NEAR(slider.dragOffset(), 0, 0.01) << "sprung back";
    slider.dragChanged(50);
    EXPECT_EQ(levelChanges(), 3);
    EXPECT_EQ(slider.hapticCheckpoint(), 1);
}

TEST_F(SliderTest, ConfirmationOutlivesTheControl) {
    int count = 0;
    {
        ScreenshotDeleteSliderModel s{{}, [&] { ++count; }};
        s.dragChanged(300);
        s.dragEnded();
    }
    clock.advance(1);
    EXPECT_EQ(count, 1);
}

TEST_F(SliderTest, AttentionLoopLightsArrowsSweepsAndGlowsEveryTwoPointFourSeconds) {
    slider.startAttentionLoop();
    clock.runDue();
    struct Case {
        double at;
        int arrow;
        bool icon;
        double shimmer = -1;  // -1: not looked at
    };
    // Arrows 0, 1, 2 for 0.22 s each; at 0.66 the sweep starts; the icon glows from 1.46 to 1.72;
    // at 2.40 the next cycle lights arrow 0.
    const Case cases[] = {{0.01, 0, false}, {0.23, 1, false}, {0.45, 2, false}, {0.67, -1, false},
                          {1.07, -1, false, 0.5}, {1.47, -1, true}, {1.71, -1, true}, {1.73, -1, false}, {2.39, -1, false},
                          {2.41, 0, false}, {2.63, 1, false}, {4.81, 0, false}};
    for (const auto& c : cases) {
        clock.advanceTo(c.at);
        EXPECT_EQ(slider.highlightedArrow(), c.arrow) << c.at;
        EXPECT_EQ(slider.isDeleteIconHighlighted(), c.icon) << c.at;
        if (c.shimmer >= 0) {
            EXPECT_NEAR(slider.textShimmerProgress(), c.shimmer, 0.01) << "a linear sweep over 0.82 s";
        }
    }

    // It goes on while the handle is held and after completion.
    slider.dragChanged(120);
    clock.advance(0.5);
    slider.dragChanged(300);
    slider.dragEnded();
    clock.advanceTo(2.4 * 3 + 0.01);
    EXPECT_EQ(slider.highlightedArrow(), 0);

    slider.stopAttentionLoop();
    clock.advance(0.3);
    EXPECT_EQ(slider.highlightedArrow(), 0) << "stopped with the view";
    EXPECT_FALSE(slider.isAttentionLoopRunning());
}

// From the keyboard: Space or Return held glides the handle to the end in a second, and letting go
// is the drag's release; Right moves it a seventh of the way and the seventh press confirms.
TEST_F(SliderTest, HoldingTheKeyGlidesAndLettingGoConfirmsOnlyPastTheThreshold) {
    struct Case {
        double held;
        bool confirms;
    };
    // A stray tap, a hold short of the threshold (0.86 of a second's glide), and one past it.
    for (const Case c : {Case{0.05, false}, Case{0.8, false}, Case{0.9, true}}) {
        int count = 0;
        ScreenshotDeleteSliderModel s{{}, [&] { ++count; }};
        s.keyHoldBegan();
        clock.advance(c.held / 2);
        s.keyHoldBegan();  // the key's repeats while held change nothing
        clock.advance(c.held / 2);
        EXPECT_NEAR(s.dragOffset(), std::min(304.0, 304 * c.held), 304.0 / 60 + 1e-9) << c.held;
        s.keyHoldEnded();
        clock.advance(1);
        EXPECT_EQ(count, c.confirms ? 1 : 0) << c.held;
        EXPECT_NEAR(s.dragOffset(), c.confirms ? 304 : 0, 0.01) << c.held;
    }
    // The glide ticks at the same sevenths as a drag.
    haptics.clear();
    slider.keyHoldBegan();
    clock.advance(2);
    EXPECT_EQ(levelChanges(), 6);
    EXPECT_DOUBLE_EQ(slider.dragOffset(), 304) << "held past the end, the handle waits there";
    EXPECT_EQ(confirmed, 0) << "only letting go confirms";
    slider.keyHoldEnded();
    clock.advance(0.2);
    EXPECT_EQ(confirmed, 1);
}

TEST_F(SliderTest, RightStepsASeventhAndTheSeventhStepConfirms) {
    for (int k = 1; k <= 6; ++k) {
        slider.stepByKey(+1);
        clock.advance(0.2);
        EXPECT_NEAR(slider.dragOffset(), 304.0 * k / 7, 1e-6) << k;
    }
    EXPECT_EQ(levelChanges(), 6);
    slider.stepByKey(-1);
    clock.advance(0.2);
    EXPECT_NEAR(slider.dragOffset(), 304.0 * 5 / 7, 1e-6) << "Left steps back";
    slider.stepByKey(+1);
    clock.advance(0.2);
    EXPECT_EQ(confirmed, 0) << "six sevenths are short of the threshold";
    slider.stepByKey(+1);
    clock.advance(0.2);
    EXPECT_EQ(confirmed, 1);
    slider.stepByKey(-1);
    clock.advance(1);
    EXPECT_DOUBLE_EQ(slider.dragOffset(), 304) << "completing, the handle stays at the end";
}

TEST_F(SliderTest, StepsLeftAloneSpringBackAndLeftAtRestStaysThere) {
    slider.stepByKey(-1);
    EXPECT_DOUBLE_EQ(slider.targetDragOffset(), 0);
    slider.stepByKey(+1);
    slider.stepByKey(+1);
    clock.advance(ScreenshotDeleteSliderModel::kKeyboardRestDelay - 0.01);
    EXPECT_NEAR(slider.dragOffset(), 304.0 * 2 / 7, 1e-6);
    clock.advance(1);
    EXPECT_NEAR(slider.dragOffset(), 0, 0.01);
    EXPECT_EQ(slider.hapticCheckpoint(), 0);
}

TEST_F(SliderTest, TheFocusLeavingMidSlideNeverConfirms) {
    // Held past the threshold, then the focus goes (the window lost the keyboard): no release.
    slider.keyHoldBegan();
    clock.advance(0.95);
    slider.keyboardAbandoned();
    slider.keyHoldEnded();  // the release lands elsewhere
    clock.advance(1);
    EXPECT_EQ(confirmed, 0);
    EXPECT_NEAR(slider.dragOffset(), 0, 0.01);
    // Stepped most of the way, likewise.
    for (int k = 0; k < 6; ++k) slider.stepByKey(+1);
    slider.keyboardAbandoned();
    clock.advance(1);
    EXPECT_EQ(confirmed, 0);
    EXPECT_NEAR(slider.dragOffset(), 0, 0.01);
}

TEST(ScreenshotDeleteSliderLabels, DefaultsToADeletion) {
    const ScreenshotDeleteSliderLabels labels;
    EXPECT_STREQ(labels.caption, "Slide to Delete");
    EXPECT_STREQ(labels.iconAsset, "delete-screenshot-icon");
    EXPECT_STREQ(labels.iconFallback, "trash");
}

}  // namespace velra
