// The home's permission gate where the desktop's portals give the permissions (Wayland): the card
// and the reminder count only what is missing and call the screen permission by the desktop's name,
// and a grant opens the gate at once, with no restart.

#include "capture/PermissionPreflight.h"
#include "capture/PermissionSetupSheetModel.h"
#include "home/home_harness.h"

namespace velra::testing {

namespace {

// Runs the home against a backend that reports portals as the giver of permissions. The fixture
// installs that backend for the length of a test; the test then sets the two permissions through
// the harness and reads back the card's lines, the toast, the sheet and the gate. The wording test
// at the end needs no home: it calls the text functions directly and picks the session by their
// last argument.
class DesktopPortals : public PermissionBackend {
public:
    bool screenCaptureAccess() override { return false; }
    bool listenEventAccess() override { return true; }
    bool grantedByDesktopPortals() override { return true; }
};

// The backend is handed over by address, so it has to be taken out in the destructor body, while
// the member still exists. The base class has already been built when the backend goes in, and is
// torn down after it is gone.
struct PortalPermissionGateTest : HomeTest {
    DesktopPortals portals;
    PortalPermissionGateTest() { setPermissionBackendForTesting(&portals); }
    ~PortalPermissionGateTest() override { setPermissionBackendForTesting(nullptr); }
};

}  // namespace

TEST_F(PortalPermissionGateTest, TheCardAndTheReminderCountOnlyWhatIsMissingAndNeverAskForARestart) {
    // With both permissions missing, the screen permission is the one whose sheet opens first. No
    // sheet at all is expected once nothing is missing.
    const struct {
        bool screen, input;
        const char* primary;
        const char* reminder;
        std::optional<PermissionSetupKind> sheet;
    } cases[] = {
        {false, true, "Velra needs one permission: Screenshots.", "Allow Screenshots to use Velra.",
         PermissionSetupKind::screenCapture},
        {false, false, "Velra needs two permissions.", "Allow both permissions to use Velra.",
         PermissionSetupKind::screenCapture},
        {true, true, "Velra has what it needs.", "Velra has what it needs.", std::nullopt},
    };
    for (const auto& c : cases) {
        makeHome();
        calls.clear();
        activePermissionSheet = std::nullopt;
        home->permissionSetupCompleted = false;
        setPermissions(c.screen, c.input);
        EXPECT_EQ(home->capture().permissionSetupCardTitle(), "Finish setting up Velra");
        const auto lines = permissionCardLines(c.screen, c.input, true);
        EXPECT_EQ(lines.primary, c.primary);
        EXPECT_NE(lines.secondary.find("No restart needed."), std::string::npos) << lines.secondary;

        // A grant can complete the set-up by itself, as the next test shows, so the flag is
        // lowered again before each step. Otherwise the last check could pass without
        // presentPermissionSetup having done anything.
        home->permissionSetupCompleted = false;
        home->capture().showPermissionReminder();
        EXPECT_EQ(home->sourceToastMessage, c.reminder);

        home->permissionSetupCompleted = false;
        home->capture().presentPermissionSetup();
        EXPECT_EQ(activePermissionSheet.get(), c.sheet);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "relaunch"), 0) << "nothing waits for a restart";
        EXPECT_EQ(home->permissionSetupCompleted.get(), !c.sheet.has_value());
    }
}

TEST_F(PortalPermissionGateTest, AGrantDuringTheRunOpensTheGateAtOnce) {
    sequence.homeAnimationReady = true;
    setPermissions(false, true);
    home->permissionSetupCompleted = false;
    // The stored value starts as false too, so the true read further down can only have been
    // written by the grant.
    UserDefaults::standard().setBool("velra.permissionSetupCompleted", false);
    restAfterEntrance(2);
    home->visibleHeight = 576;
    // Forgets the height requests of the entrance, so that the last one read below belongs to the
    // grant. The ASSERT before it also keeps back() from being called on an empty list.
    sizer.requests.clear();

    setPermissions(true, true);  // the desktop's question answered Allow
    EXPECT_TRUE(home->permissionSetupCompleted.get());
    EXPECT_TRUE(home->capture().isPermissionGateOpen());
    EXPECT_EQ(UserDefaults::standard().boolValue("velra.permissionSetupCompleted"), true);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "relaunch"), 0);
    ASSERT_FALSE(sizer.requests.empty()) << "the home gives up the card's room";
    EXPECT_DOUBLE_EQ(sizer.requests.back().height, home->homeTrayHeight(0));

    // Revoked again (a Deny): the gate closes as anywhere.
    setPermissions(false, true);
    EXPECT_FALSE(home->permissionSetupCompleted.get());
}

// The X11 words stay the two permissions and the restart.
TEST(PermissionCardWords, PerSession) {
    // Only the screen permission is missing here, yet the text speaks of two: these words do not
    // count, unlike the portal ones. With both granted, the reminder still asks for the restart.
    const auto x11 = permissionCardLines(false, true, false);
    EXPECT_EQ(x11.primary, "Velra needs two permissions. Allow both, then restart once.");
    EXPECT_EQ(x11.secondary, "Click restart after allowing both permissions.");
    EXPECT_EQ(permissionReminder(true, true, false), "Restart Velra to finish permission setup.");
    EXPECT_EQ(permissionReminder(false, true, false), "Allow both permissions to use Velra.");

    const auto& screen = permissionSetupSheetContent(PermissionSetupKind::screenCapture, false);
    EXPECT_NE(std::string(screen.body).find("Screen Recording"), std::string::npos);
    const auto& desktop = permissionSetupSheetContent(PermissionSetupKind::screenCapture, true);
    EXPECT_EQ(std::string(desktop.body).find("Screen Recording"), std::string::npos);
    EXPECT_NE(std::string(desktop.body).find("Your desktop calls this permission Screenshots."), std::string::npos);
    EXPECT_STREQ(desktop.title, screen.title);
}

}  // namespace velra::testing
