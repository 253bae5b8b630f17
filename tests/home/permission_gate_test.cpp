// The home's permission gate: its card and reminder texts, which set-up sheet opens, the relaunch,
// the gate closing again when a permission goes, and a sheet closing when its permission arrives.

#include "home/home_harness.h"

namespace velra::testing {

using PermissionGateTest = HomeTest;

// Screen capture comes first: its sheet opens whenever that permission is missing, and the input
// sheet opens once it is the one left. With both granted on a home whose set-up is not complete,
// no sheet is due and the action relaunches.
TEST_F(PermissionGateTest, CardReminderAndSetUpFollowTheGrantedPermissions) {
    const struct {
        bool screen, input;
        const char* title;
        const char* reminder;
        std::optional<PermissionSetupKind> sheet;  // none: the application relaunches
    } cases[] = {
        {false, false, "Finish setting up Velra", "Allow both permissions to use Velra.", PermissionSetupKind::screenCapture},
        {false, true, "Finish setting up Velra", "Allow both permissions to use Velra.", PermissionSetupKind::screenCapture},
        {true, false, "Finish setting up Velra", "Allow both permissions to use Velra.", PermissionSetupKind::inputMonitoring},
        {true, true, "Restart Velra", "Restart Velra to finish permission setup.", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each row needs a new home, because a toast still showing from the row before would make
        // the reminder be dropped.
        makeHome();
        calls.clear();
        // The open sheet is held by the fixture and not by the home, so it is cleared separately
        // for each row.
        activePermissionSheet = std::nullopt;
        setPermissions(c.screen, c.input);
        EXPECT_EQ(home->capture().permissionSetupCardTitle(), c.title);

        home->capture().showPermissionReminder();
        EXPECT_EQ(home->sourceToastMessage, c.reminder);
        EXPECT_TRUE(home->sourceToastIsPermissionReminder);
        EXPECT_FALSE(home->sourceToastIsSuccess);

        home->capture().presentPermissionSetup();
        EXPECT_EQ(calls.front(), "refresh");  // the flags are read afresh first
        EXPECT_EQ(activePermissionSheet.get(), c.sheet) << c.screen << c.input;
        // Checks both directions: the relaunch comes last when no sheet is expected, and is not
        // last when one is.
        EXPECT_EQ(calls.back() == "relaunch", !c.sheet.has_value()) << c.screen << c.input;
    }
}

// The first toast is still up after one second, so the reminder gives way to it. The reminder flag
// tells the two apart.
TEST_F(PermissionGateTest, ReminderIsDroppedWhileAnotherToastShows) {
    home->showToast("Velra couldn\u2019t save that screenshot. Please try again.", false, false);
    runFor(1);
    home->capture().showPermissionReminder();
    EXPECT_FALSE(home->sourceToastIsPermissionReminder);
}

// Input is blocked while the row is shown and any of the three conditions is missing: completed
// set-up, screen, input.
TEST_F(PermissionGateTest, InputsAreBlockedUntilTheGateOpens) {
    const struct {
        bool completed, screen, input, rowShown, blocked;
    } cases[] = {
        {false, false, false, true, true}, {false, true, true, true, true}, {true, true, false, true, true},
        {true, true, true, true, false},   {false, false, false, false, false},
    };
    for (const auto& c : cases) {
        setPermissions(c.screen, c.input);
        // Must follow setPermissions(), because losing a permission clears this flag. In the third
        // row input goes from granted to missing; set beforehand, the flag would be false again
        // and the row would no longer test input alone.
        home->permissionSetupCompleted = c.completed;
        EXPECT_EQ(home->capture().showsPermissionSetupInputBlocker(c.rowShown), c.blocked)
            << c.completed << c.screen << c.input << c.rowShown;
        // The last row is not blocked merely because its row is hidden. The gate is still closed
        // there, hence the extra rowShown term.
        EXPECT_EQ(home->capture().isPermissionGateOpen(), !c.blocked && c.rowShown);
    }
}

TEST_F(PermissionGateTest, ARevokedPermissionClosesTheGateAndBringsTheCardBack) {
    setPermissions(true, true);
    home->permissionSetupCompleted = true;
    // Both stored flags start as true, so finding them false afterwards proves that the revocation
    // wrote them.
    UserDefaults::standard().setBool("velra.permissionSetupCompleted", true);
    UserDefaults::standard().setBool("velra.permissionRestartPending", true);
    restAfterEntrance(4);
    home->visibleHeight = 284;

    setPermissions(true, false);
    EXPECT_FALSE(home->permissionSetupCompleted);
    EXPECT_EQ(UserDefaults::standard().boolValue("velra.permissionSetupCompleted"), false);
    EXPECT_EQ(UserDefaults::standard().boolValue("velra.permissionRestartPending"), false);
    // The sequence had not handed over to the home yet: no reveal.
    runFor(2);
    EXPECT_TRUE(sizer.requests.empty());

    // At rest and too short for the card: the section is revealed.
    sequence.homeAnimationReady = true;
    // Grants both first so that the next call is a fresh loss. The completed flag is still false
    // here, so the reveal follows the loss itself and not a change of that flag.
    setPermissions(true, true);
    setPermissions(false, true);
    runFor(0.001);
    ASSERT_EQ(sizer.heights(), std::vector<double>{490});
    runFor(2);
    EXPECT_TRUE(home->capture().showPermissionSecondaryText);

    // Granting both again does not reopen the gate: only a relaunch completes the set-up.
    setPermissions(true, true);
    EXPECT_FALSE(home->permissionSetupCompleted);
    EXPECT_EQ(home->capture().permissionSetupCardTitle(), "Restart Velra");
}

// Every row starts from a resting home that is too short for the card, then breaks one condition,
// so a missing reveal can be put down to that condition.
TEST_F(PermissionGateTest, NoRevealAwayFromTheRestingHome) {
    const std::vector<std::function<void(FreeHomeView&)>> away = {
        [](FreeHomeView& h) { h.hasCompletedOptionsEntrance = false; },
        [](FreeHomeView& h) { h.options().isShowingImageSelection = true; },
        [](FreeHomeView& h) { h.recents().selectedRecentSessionID = Uuid::generate(); },
        [](FreeHomeView& h) { h.visibleHeight = 627; },  // tall enough for the card at stage 2
    };
    // Set for all rows, so that the hand-over is not what holds the reveal back.
    sequence.homeAnimationReady = true;
    for (std::size_t i = 0; i < away.size(); ++i) {
        makeHome();
        setPermissions(true, true);
        restAfterEntrance(2);
        home->visibleHeight = 300;
        // Applied after the common set-up, since the last entry replaces the height of 300 with
        // 627.
        away[i](*home);
        // Discards resizes asked for during the set-up; just those caused by the loss below count.
        sizer.requests.clear();
        setPermissions(false, true);
        runFor(2);
        EXPECT_TRUE(sizer.requests.empty()) << i;
    }
}

TEST_F(PermissionGateTest, ASheetClosesWhenItsOwnPermissionIsGranted) {
    activePermissionSheet = PermissionSetupKind::screenCapture;
    setPermissions(false, true);  // the other permission: the sheet stays
    EXPECT_EQ(activePermissionSheet.get(), PermissionSetupKind::screenCapture);
    setPermissions(true, true);
    EXPECT_FALSE(activePermissionSheet.get());

    activePermissionSheet = PermissionSetupKind::inputMonitoring;
    // Takes input away while its own sheet is open. Screen being granted must not close it.
    setPermissions(true, false);
    EXPECT_EQ(activePermissionSheet.get(), PermissionSetupKind::inputMonitoring);
    setPermissions(true, true);
    EXPECT_FALSE(activePermissionSheet.get());
}

// Counts notifications, because the flag reads true whether the turning started once or twice.
TEST_F(PermissionGateTest, TheMarkStartsTurningOnce) {
    int starts = 0;
    home->capture().isPermissionMarkSpinning.observe([&](const bool&) { ++starts; });
    home->capture().permissionMarkDidAppear();
    home->capture().permissionMarkDidAppear();
    EXPECT_TRUE(home->capture().isPermissionMarkSpinning);
    EXPECT_EQ(starts, 1);
}

}  // namespace velra::testing
