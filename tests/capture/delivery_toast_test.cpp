// The home toast that delivery failures are reported with: its phases over time, and which toast
// wins when two arrive.

#include <gtest/gtest.h>

#include "capture/delivery_harness.h"

namespace velra::testing {

using Phase = FreeHomeView::ScreenshotDeletionToastPhase;

TEST_F(DeliveryTest, ToastStepsThroughItsPhasesInAboutFourSeconds) {
    home->showToast("Hello", false, false);
    EXPECT_EQ(home->sourceToastPhase.get(), Phase::entering);
    const struct {
        double at;
        std::optional<Phase> phase;
    } timeline[] = {
        {0.0, Phase::icon},  {0.35, Phase::icon},     {0.36, Phase::expanded}, {3.55, Phase::expanded},
        {3.56, Phase::icon}, {3.88, Phase::exiting}, {4.26, Phase::exiting}, {4.27, std::nullopt},
    };
    for (const auto& step : timeline) {
        clock.advanceTo(step.at);
        EXPECT_EQ(home->sourceToastPhase.get(), step.phase) << step.at;
    }
}

TEST_F(DeliveryTest, FailureToastIsDroppedWhileAnotherShows) {
    home->showToast("First", false, false);
    clock.advance(1);
    home->showToast("Second", true, false);
    EXPECT_EQ(home->sourceToastMessage, "First");
    EXPECT_FALSE(home->sourceToastIsPermissionReminder);

    clock.advance(3.5);  // 4.5 s after the first: it has ended
    EXPECT_FALSE(home->sourceToastPhase.get());
    home->showToast("Third", true, false);
    EXPECT_EQ(home->sourceToastMessage, "Third");
    EXPECT_TRUE(home->sourceToastIsPermissionReminder);
}

TEST_F(DeliveryTest, SuccessToastReplacesTheRunningToast) {
    home->showToast("Failure", false, false);
    clock.advance(1);
    home->showToast("Saved", false, true);
    EXPECT_EQ(home->sourceToastMessage, "Saved");
    EXPECT_TRUE(home->sourceToastIsSuccess);
    EXPECT_EQ(home->sourceToastPhase.get(), Phase::entering);
    // The replaced sequence never touches the toast again; the new one runs its full length.
    clock.advance(4.26);
    EXPECT_EQ(home->sourceToastPhase.get(), Phase::exiting);
    clock.advance(0.01);
    EXPECT_FALSE(home->sourceToastPhase.get());
}

}  // namespace velra::testing
