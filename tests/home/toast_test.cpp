// The home toast's animations, a toast cut short by the home going away, and the Figma option's
// sweep. (Its timeline and which toast wins are covered with the capture's delivery tests.)

#include "home/home_harness.h"

namespace velra::testing {

using Phase = FreeHomeView::ScreenshotDeletionToastPhase;
using ToastTest = HomeTest;

TEST_F(ToastTest, EachPhaseMovesWithItsOwnAnimation) {
    struct Change {
        std::optional<Phase> phase;
        std::optional<Animation> animation;
    };
    std::vector<Change> changes;
    home->sourceToastPhase.observe(
        [&](const std::optional<Phase>& p) { changes.push_back({p, currentViewAnimation()}); });
    home->showToast("Saved.", false, true);
    runFor(5);

    ASSERT_EQ(changes.size(), 6u);
    // Entering is placed without animation; leaving the layer needs none either.
    EXPECT_EQ(changes[0].phase, Phase::entering);
    EXPECT_FALSE(changes[0].animation);
    EXPECT_FALSE(changes[5].phase);
    EXPECT_FALSE(changes[5].animation);
    const struct {
        Phase phase;
        double duration;
        CubicBezierCurve curve;
    } animated[] = {{Phase::icon, 0.42, kRevealEasing},
                    {Phase::expanded, 0.44, kRevealEasing},
                    {Phase::icon, 0.28, kRevealEasing},
                    {Phase::exiting, 0.36, kSharedEasing}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(changes[i + 1].phase, animated[i].phase) << i;
        ASSERT_TRUE(changes[i + 1].animation) << i;
        EXPECT_DOUBLE_EQ(changes[i + 1].animation->duration, animated[i].duration) << i;
        // Curves compared through a point on them.
        EXPECT_DOUBLE_EQ(changes[i + 1].animation->curve.value(0.3), animated[i].curve.value(0.3)) << i;
    }
}

TEST_F(ToastTest, AToastCutShortByTheHomeGoingAwayDoesNotBlockLaterOnes) {
    // Its phase left behind would drop every later failure toast, the screenshot-saving failures
    // included.
    home->showToast("Allow both permissions to use Velra.", true, false);
    runFor(1);
    EXPECT_EQ(home->sourceToastPhase.get(), Phase::expanded);
    home->handleDisappear();
    EXPECT_FALSE(home->sourceToastPhase.get());
    runFor(5);
    EXPECT_FALSE(home->sourceToastPhase.get());

    home->handleAppear();
    home->showToast("Velra couldn\u2019t save that screenshot. Please try again.", false, false);
    EXPECT_EQ(home->sourceToastPhase.get(), Phase::entering);
    EXPECT_EQ(home->sourceToastMessage, "Velra couldn\u2019t save that screenshot. Please try again.");
    runFor(4.28);
    EXPECT_FALSE(home->sourceToastPhase.get());
}

TEST_F(ToastTest, FigmaHintSweepsOnceAndARepeatStartsItAgain) {
    std::vector<std::pair<double, bool>> progress;  // value, animated
    home->options().figmaOptionShimmerProgress.observe([&](const double& p) {
        const auto animation = currentViewAnimation();
        progress.push_back({p, animation && animation->isAnimated()});
    });
    home->options().startFigmaOptionShimmer();
    EXPECT_TRUE(home->options().isFigmaOptionShimmerActive);
    runFor(0.5);
    home->options().startFigmaOptionShimmer();  // submitted again half a second later
    runFor(1.18);
    EXPECT_TRUE(home->options().isFigmaOptionShimmerActive);  // 1.19 s after the second, not the first
    runFor(0.02);
    EXPECT_FALSE(home->options().isFigmaOptionShimmerActive);
    EXPECT_FALSE(home->options().figmaOptionShimmerTask);
    EXPECT_EQ(home->options().figmaOptionShimmerProgress, 1.115);  // left at its end until the next hint
    const std::vector<std::pair<double, bool>> expected = {{0, false}, {1.115, true}, {0, false}, {1.115, true}};
    EXPECT_EQ(progress, expected);
}

}  // namespace velra::testing
