// The permission sheet's words per permission, the overlay's build / slide / retire sequence on a
// virtual clock, and the home card's ring.
#include <gtest/gtest.h>

#include <cstring>

#include "capture/PermissionSetupSheetModel.h"
#include "core/Scheduler.h"
#include "support/ScribbledObject.h"

namespace velra {

using Kind = PermissionSetupKind;

// Pins the wording, icons and colours of each kind. The texts are C strings, hence the STREQ
// comparisons: a plain EXPECT_EQ would compare pointers. The icon counts are asserted before
// indexing, so a shorter list ends the test instead of being read past its end.
TEST(PermissionSetupSheetContent, PerKind) {
    const auto& screen = permissionSetupSheetContent(Kind::screenCapture);
    EXPECT_STREQ(screen.title, "Keep full-screen captures in\nRecents.");
    EXPECT_NE(std::strstr(screen.body, "Shift+Super+3 full-screen captures"), nullptr);
    EXPECT_STREQ(screen.row1Text, "No audio or video is recorded or stored");
    ASSERT_EQ(screen.row1Icons.size(), 2u);
    EXPECT_STREQ(screen.row1Icons[0].asset, "permission_no_audio");
    EXPECT_STREQ(screen.row1Icons[1].fallback, "video");
    EXPECT_STREQ(screen.row2Text, "Active only while presenting");
    EXPECT_STREQ(screen.badgeIcon.asset, "permission_screen_capture");
    EXPECT_STREQ(screen.badgeFill, "092A55");
    EXPECT_DOUBLE_EQ(screen.badgeFillOpacity, 0.58);
    EXPECT_STREQ(screen.badgeAccent, "2F87FF");

    const auto& input = permissionSetupSheetContent(Kind::inputMonitoring);
    EXPECT_STREQ(input.title, "Recognize native desktop\nscreenshot shortcuts.");
    EXPECT_STREQ(input.body,
                 "Velra uses Input Monitoring only during an active presentation to recognize native desktop "
                 "screenshot shortcuts. Typed text is never read or stored.");
    EXPECT_STREQ(input.row1Text, "Never reads or stores what you type");
    ASSERT_EQ(input.row1Icons.size(), 1u);
    EXPECT_STREQ(input.row1Icons[0].asset, "permission_keyboard_privacy");
    EXPECT_STREQ(input.row2Text, "Active only during presentations");
    EXPECT_STREQ(input.row2Icon.asset, "permission_active_presentation");
    EXPECT_STREQ(input.badgeIcon.fallback, "command");
    EXPECT_STREQ(input.badgeFill, "003F2A");
    EXPECT_DOUBLE_EQ(input.badgeFillOpacity, 0.72);
    EXPECT_STREQ(input.badgeAccent, "00E78A");
}

namespace {

// Makes the virtual clock the main scheduler, so the model's deferred slide-in and delayed removal
// run only when a test calls runDue or advance. The clock and scope are declared before the model
// and therefore outlive it. Each change signal is recorded with its animated flag, in order.
struct OverlayTest : ::testing::Test {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
    PermissionSetupOverlayModel model;
    std::vector<bool> changes;  // animated?
    OverlayTest() {
        model.signalChanged().connect([this](bool animated) { changes.push_back(animated); });
    }
    using State = std::pair<std::optional<Kind>, bool>;
    State state() const { return {model.displayedKind(), model.isSheetVisible()}; }
};

}  // namespace

// The kind is published at once with the sheet still hidden, and visibility follows on the next
// turn. That gives the animated change an already built sheet to start from. The hidden offset is
// the footer inset plus 322, here 48 + 322 = 370, and the shown offset is 0.
TEST_F(OverlayTest, CreatedWithAKindBuildsBelowTheEdgeThenSlidesInAfterOneTurn) {
    model.handlePermissionKindChange(Kind::screenCapture);
    EXPECT_EQ(state(), (State{Kind::screenCapture, false}));
    EXPECT_EQ(changes, std::vector<bool>{false}) << "built without animation";
    EXPECT_EQ(model.sheetOffset(48), 48 + 322);
    EXPECT_FALSE(model.takesHits());
    clock.runDue();
    EXPECT_EQ(state(), (State{Kind::screenCapture, true}));
    EXPECT_EQ(changes, (std::vector<bool>{false, true})) << "slides in with the sheet motion";
    EXPECT_EQ(model.sheetOffset(48), 0);
    EXPECT_TRUE(model.takesHits());
}

TEST_F(OverlayTest, ClosingSlidesOutAndRemovesTheSheetAfterTheMotion) {
    model.handlePermissionKindChange(Kind::inputMonitoring);
    clock.runDue();
    // Drops the two changes made by opening, so the checks below see only those of the close.
    changes.clear();
    model.handlePermissionKindChange(std::nullopt);
    EXPECT_EQ(state(), (State{Kind::inputMonitoring, false})) << "leaving: still built";
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_FALSE(model.takesHits()) << "a tap on the backdrop while it slides out does nothing";
    // The removal falls due between 0.83 s and 0.84 s after the close, just past the 0.82 s slide.
    // It is reported as not animated, since the sheet is already out of view by then.
    clock.advance(0.83);
    EXPECT_EQ(model.displayedKind(), Kind::inputMonitoring);
    clock.advance(0.01);
    EXPECT_EQ(state(), (State{std::nullopt, false}));
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(OverlayTest, ReopeningWithinTheMotionKeepsTheSheet) {
    model.handlePermissionKindChange(Kind::screenCapture);
    clock.runDue();
    model.handlePermissionKindChange(std::nullopt);
    clock.advance(0.5);
    model.handlePermissionKindChange(Kind::screenCapture);
    clock.runDue();
    EXPECT_EQ(state(), (State{Kind::screenCapture, true}));
    // The close came 0.5 s before the reopening, so its removal would fall due about 0.34 s into
    // this advance and take the reopened sheet away.
    clock.advance(2);
    EXPECT_EQ(state(), (State{Kind::screenCapture, true})) << "the pending removal was cancelled";
}

TEST_F(OverlayTest, SwitchingKindsSwapsTheContentAndSlidesInAgain) {
    model.handlePermissionKindChange(Kind::screenCapture);
    clock.runDue();
    changes.clear();
    // A different kind replaces the content at once and resets the sheet to hidden without
    // animation. The next turn slides the new one in, so the old sheet gets no slide-out of its
    // own.
    model.handlePermissionKindChange(Kind::inputMonitoring);
    EXPECT_EQ(state(), (State{Kind::inputMonitoring, false}));
    EXPECT_EQ(changes, std::vector<bool>{false});
    clock.runDue();
    EXPECT_EQ(state(), (State{Kind::inputMonitoring, true}));
}

TEST_F(OverlayTest, AClosingBeforeTheSheetSlidInLeavesNothingBehind) {
    // Opened and closed within one turn: the slide-in must not come after the close, or the dimmed
    // backdrop would stay and take every click once the sheet is gone.
    model.handlePermissionKindChange(Kind::screenCapture);
    model.handlePermissionKindChange(std::nullopt);
    // Runs the turn on which the slide-in would have come. The sheet itself stays built until its
    // removal time, which the advance by 1 s passes.
    clock.runDue();
    EXPECT_FALSE(model.isSheetVisible());
    clock.advance(1);
    EXPECT_EQ(state(), (State{std::nullopt, false}));
    EXPECT_FALSE(model.takesHits());
}

// The slide-in is still queued in the clock when the model is destroyed, so the queued work must
// notice that and not touch the model. The counter lives outside the block and outlasts the model:
// the build accounts for 1, and a slide-in that still ran would make it 2.
TEST(PermissionSetupOverlayLifetime, ASlideInThatStartsAfterTheModelIsGoneDoesNothing) {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
    int changes = 0;
    {
        velra::testing::ScribbledObject<PermissionSetupOverlayModel> model;
        model->signalChanged().connect([&](bool) { ++changes; });
        model->handlePermissionKindChange(Kind::screenCapture);
        model.destroyAndScribble();  // the root view went before the slide-in's turn
        clock.runDue();
        clock.advance(1);
    }
    EXPECT_EQ(changes, 1) << "only the build, before the model went";
}

// The right half stands for the first permission and the left for the second, and the pair is
// returned in that order. A count of 1 therefore gives (0.82, 0.12) and the label 1·2.
TEST(PermissionProgressRing, LabelsAndHalves) {
    struct Case {
        int count;
        const char* label;
        double right, left;
    };
    const Case cases[] = {{0, "0\u00B72", 0.12, 0.12}, {1, "1\u00B72", 0.82, 0.12}, {2, "2\u00B72", 0.82, 0.82}};
    for (const auto& c : cases) {
        EXPECT_EQ(permissionProgressRingLabel(c.count), c.label);
        EXPECT_EQ(permissionProgressRingOpacities(c.count), std::make_pair(c.right, c.left)) << c.count;
    }
}

}  // namespace velra
