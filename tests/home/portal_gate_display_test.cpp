// The home's permission gate where the desktop's portals give the permissions (a Wayland session,
// played here on Xvfb with the portal answers given by the permission backend): the card names the
// one missing permission as the desktop does, the sheet calls it so too, and once the desktop
// allows screenshots the gate opens at once, with no restart. Pictures go to test-artifacts/home/.
#include <gtest/gtest.h>

#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "capture/FreeHomePermissionSetupCard.h"
#include "capture/PermissionPreflight.h"
#include "capture/PermissionSetupOverlay.h"
#include "capture/PermissionSetupSheet.h"
#include "capture/capture_fakes.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomePane.h"
#include "home/FreeHomeView.h"
#include "support/TestEnvironment.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/WindowSizeManager.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

struct DesktopPortalPermissions : testing::SwitchablePermissions {
    bool grantedByDesktopPortals() override { return true; }
};

class PortalGateDisplay : public testing::InProcessLaunchTest {
protected:
    void SetUp() override {
        InProcessLaunchTest::SetUp();
        permissions.screen = false;  // refused: the user chose Deny in the desktop's question
        permissions.input = true;
        setPermissionBackendForTesting(&permissions);
        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setString("velra.homeUserName", "Ada Lovelace");
    }
    void TearDown() override {
        setPermissionBackendForTesting(nullptr);
        InProcessLaunchTest::TearDown();
    }
    void clickAt(BorderlessKeyWindow& window, double x, double y) {
        const Rect f = window.port().frame();
        testing::XInput input(x11::displayOf(window));
        input.moveTo(static_cast<int>(f.x + x), static_cast<int>(f.y + y));
        runLoopFor(0.1);
        input.click();
    }
    DesktopPortalPermissions permissions;
};

TEST_F(PortalGateDisplay, TheCardNamesTheOneMissingPermissionAndAnAllowOpensTheGateWithoutARestart) {
    auto& window = launch();
    auto& root = contentView(window);
    ASSERT_TRUE(runLoopUntil([&] { return root.homeBody() != nullptr; }, 10));
    FreeHomeView& home = root.homeBody()->home();
    auto& card = root.homeBody()->homePane().permissionCard();
    EXPECT_FALSE(home.permissionSetupCompleted.get());
    EXPECT_EQ(card.title().get_text(), "Finish setting up Velra");
    EXPECT_EQ(card.primaryLine().get_text(), "Velra needs one permission: Screenshots.");
    EXPECT_EQ(card.secondaryLine().get_text(), "Allow it when your desktop asks. No restart needed.");
    ASSERT_TRUE(runLoopUntil(
        [&] {
            return home.captionStage.get() == 3 && !home.isGreetingRetiring.get() &&
                   !WindowSizeManager::shared().hasRunningResize() && window.port().frame().height == 576;
        },
        60))
        << "height " << window.port().frame().height;
    // Both lines whole: neither wraps out of the card.
    for (Gtk::Label* line : {&card.primaryLine(), &card.secondaryLine()}) {
        int min = 0, nat = 0, b1 = 0, b2 = 0;
        line->measure(Gtk::Orientation::VERTICAL, line->get_width(), min, nat, b1, b2);
        EXPECT_GE(line->get_height(), nat) << line->get_text();
    }
    testing::pictureOfWindow(window, "home", "portal-gate-1-card", 0.1);

    // The card's button opens the screen's sheet, which calls it by the desktop's name.
    clickAt(window, 210, 410);
    ASSERT_TRUE(runLoopUntil([&] { return root.permissionSetupOverlay()->sheet() != nullptr; }, 10));
    EXPECT_EQ(home.activePermissionSheet.get(), PermissionSetupKind::screenCapture);
    auto* sheet = root.permissionSetupOverlay()->sheet();
    EXPECT_NE(std::string(sheet->bodyLabel().get_text()).find("Your desktop calls this permission Screenshots."),
              std::string::npos);
    runLoopFor(1.0);  // the slide
    testing::pictureOfWindow(window, "home", "portal-gate-2-sheet", 0.1);

    // Allow; the desktop's question is answered Allow: the sheet closes, the gate opens, the card goes,
    // and nothing restarts the application.
    sheet->allowButton().activate();
    runLoopFor(0.5);
    EXPECT_EQ(home.activePermissionSheet.get(), PermissionSetupKind::screenCapture) << "open until the desktop answers";
    permissions.screen = true;
    ASSERT_TRUE(runLoopUntil([&] { return home.permissionSetupCompleted.get(); }, 20));
    EXPECT_TRUE(home.capture().isPermissionGateOpen());
    EXPECT_FALSE(home.activePermissionSheet.get());
    EXPECT_FALSE(UserDefaults::standard().boolForKey("velra.permissionRestartPending"));
    ASSERT_TRUE(runLoopUntil(
        [&] { return !WindowSizeManager::shared().hasRunningResize() && window.port().frame().height < 576; }, 20))
        << "the card's room is given up; height " << window.port().frame().height;
    EXPECT_FALSE(card.get_visible());
    testing::pictureOfWindow(window, "home", "portal-gate-3-open", 0.1);
}

}  // namespace
}  // namespace velra
