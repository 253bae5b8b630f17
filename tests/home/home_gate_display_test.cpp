// The home's permission gate in the real main window, launched in-process with input monitoring
// refused (Xvfb cannot take injected input without RECORD, so the refusal is the permission
// backend's here): a click on a source row answers with the reminder toast, typing changes nothing,
// and the card's button opens the input-monitoring sheet. Pictures go to test-artifacts/home/.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "capture/FreeHomePermissionSetupCard.h"
#include "capture/PermissionPreflight.h"
#include "capture/PermissionSetupOverlay.h"
#include "capture/PermissionSetupProgressRing.h"
#include "capture/PermissionSetupSheet.h"
#include "capture/VelraPermissionSnapshot.h"
#include "capture/capture_fakes.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeAlerts.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomePane.h"
#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "platform/X11Window.h"
#include "support/TestEnvironment.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/FreeHomeToastRow.h"
#include "ui/WindowSizeManager.h"
#include "updates/VelraUpdater.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

using testing::brightness;
using testing::brightPixels;
using testing::runLoopFor;
using testing::runLoopUntil;

class HomeGateDisplay : public testing::InProcessLaunchTest {
protected:
    void SetUp() override {
        InProcessLaunchTest::SetUp();
        permissions.input = false;
        setPermissionBackendForTesting(&permissions);
        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setString("velra.homeUserName", "Ada Lovelace");
    }

    ImageRef picture(BorderlessKeyWindow& window, const std::string& name) {
        return testing::pictureOfWindow(window, "home", name, 0.1);
    }
    // Moves the pointer to a point of the window and clicks there.
    void clickAt(BorderlessKeyWindow& window, double x, double y) {
        const Rect f = window.port().frame();
        testing::XInput input(x11::displayOf(window));
        input.moveTo(static_cast<int>(f.x + x), static_cast<int>(f.y + y));
        runLoopFor(0.1);
        input.click();
    }

    testing::SwitchablePermissions permissions;
};

TEST_F(HomeGateDisplay, ABlockedRowRemindsTypingChangesNothingAndTheCardOpensTheMissingPermission) {
    auto& window = launch();
    auto& root = contentView(window);
    ASSERT_TRUE(runLoopUntil([&] { return root.homeBody() != nullptr; }, 10));
    FreeHomeView& home = root.homeBody()->home();
    EXPECT_FALSE(home.permissionSetupCompleted.get());
    EXPECT_EQ(home.capture().grantedPermissionCount(), 1);
    EXPECT_EQ(root.homeBody()->homePane().permissionCard().ring().grantedCount(), 1);
    EXPECT_EQ(root.homeBody()->homePane().permissionCard().title().get_text(), "Finish setting up Velra");

    // The home grows for the card, then settles with the question once the greeting retires (on a
    // loaded machine the permission check may end after the retirement: the window then grows from
    // 418 to 576 afterwards).
    ASSERT_TRUE(runLoopUntil(
        [&] {
            return home.captionStage.get() == 3 && !home.isGreetingRetiring.get() &&
                   !WindowSizeManager::shared().hasRunningResize() && window.port().frame().height == 576;
        },
        60))
        << "height " << window.port().frame().height;
    auto before = picture(window, "gate-1-settled");
    ASSERT_TRUE(before);

    // A click on the website row (230 points down at rest) shows the reminder.
    clickAt(window, 210, 260);
    ASSERT_TRUE(runLoopUntil(
        [&] { return home.sourceToastPhase.get() == FreeHomeView::ScreenshotDeletionToastPhase::expanded; }, 10));
    // While the capsule widens, its message fades in inside it, never beside it.
    auto& toastRow = root.homeBody()->toastRow();
    for (int frame = 0; frame < 6; ++frame) {
        auto widening = testing::pictureOfWindow(window, "home", "gate-2-toast-widening-" + std::to_string(frame), 0.03);
        ASSERT_TRUE(widening);
        graphene_rect_t row;
        ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(toastRow.gobj()), GTK_WIDGET(window.gobj()), &row));
        const Rect capsule = toastRow.capsuleFrame();
        const int right = int(row.origin.x + capsule.x + capsule.width) + 6;
        const int width = int(row.origin.x + row.size.width) - right;
        if (width <= 0) continue;
        // The message's line, above the question's first line (white, from 75 points down).
        EXPECT_LT(brightPixels(*widening, testing::Box{right, int(row.origin.y) + 6, width, 12}, 50), 10)
            << "frame " << frame;
    }
    EXPECT_EQ(home.sourceToastMessage, "Allow both permissions to use Velra.");
    EXPECT_TRUE(home.sourceToastIsPermissionReminder);
    // The message, white at 0.62 on the dark capsule, 54 points down.
    const testing::Box toastText{140, 56, 140, 24};
    auto toast = testing::pictureOfWindowWhen(window, "home", "gate-2-reminder-toast",
                                              [&](const Image& p) { return brightPixels(p, toastText, 110) > 40; });
    ASSERT_TRUE(toast);
    EXPECT_GT(brightPixels(*toast, toastText, 110), 40);

    // Typing goes nowhere: the field never took the focus.
    testing::XInput(x11::displayOf(window)).typeText("example.com");
    runLoopFor(0.4);
    EXPECT_EQ(home.options().websiteURLText.get(), "");
    EXPECT_FALSE(home.options().focusedInput.get().has_value());

    // The card's button (its white pill 380 points down) opens the sheet of the missing permission.
    clickAt(window, 210, 410);
    ASSERT_TRUE(runLoopUntil([&] { return home.activePermissionSheet.get().has_value(); }, 10));
    EXPECT_EQ(home.activePermissionSheet.get(), PermissionSetupKind::inputMonitoring);
    ASSERT_TRUE(runLoopUntil([&] { return root.permissionSetupOverlay()->sheet() != nullptr; }, 10));
    runLoopFor(1.0);
    EXPECT_EQ(root.permissionSetupOverlay()->sheet()->kind(), PermissionSetupKind::inputMonitoring);
    picture(window, "gate-3-input-monitoring-sheet");
}

}  // namespace
}  // namespace velra

namespace velra {
namespace {

TEST_F(HomeGateDisplay, TheAlertsShowWhileTheirFlagsHoldAndClosingOneClearsItsFlag) {
    permissions.input = true;
    auto& window = launch();
    auto& root = contentView(window);
    ASSERT_TRUE(runLoopUntil([&] { return root.homeBody() != nullptr; }, 10));
    FreeHomeView& home = root.homeBody()->home();
    auto& alerts = root.homeBody()->alerts();

    home.options().isShowingBlockedSiteAlert = true;
    ASSERT_TRUE(runLoopUntil([&] { return alerts.blockedSiteAlert() && alerts.blockedSiteAlert()->get_visible(); }, 10));
    EXPECT_EQ(alerts.blockedSiteAlert()->property_text().get_value(), "Site unavailable");
    EXPECT_EQ(alerts.blockedSiteAlert()->property_secondary_text().get_value(), "Velra does not open adult websites.");
    runLoopFor(1.0);  // its first frame
    if (auto frame = x11::frameOf(*alerts.blockedSiteAlert())) {
        auto image = testing::captureScreen(static_cast<int>(frame->x), static_cast<int>(frame->y),
                                            static_cast<int>(frame->width), static_cast<int>(frame->height));
        ASSERT_TRUE(image);
        std::filesystem::create_directories(testing::artifactsDir() / "home");
        EXPECT_TRUE(codec::writePNG(*image, testing::artifactsDir() / "home" / "alert-site-unavailable.png"));
    }
    alerts.blockedSiteAlert()->response(Gtk::ResponseType::OK);
    ASSERT_TRUE(runLoopUntil([&] { return !home.options().isShowingBlockedSiteAlert.get(); }, 10));
    ASSERT_TRUE(runLoopUntil([&] { return alerts.blockedSiteAlert() == nullptr; }, 10));

    // Without a message of its own the update alert says the default.
    home.updater.errorMessage = std::nullopt;
    home.updater.isShowingError = true;
    ASSERT_TRUE(runLoopUntil([&] { return alerts.updateUnavailableAlert() != nullptr; }, 10));
    EXPECT_EQ(alerts.updateUnavailableAlert()->property_text().get_value(), "Update unavailable");
    EXPECT_EQ(alerts.updateUnavailableAlert()->property_secondary_text().get_value(),
              "Velra could not check for updates. Please try again later.");
    alerts.updateUnavailableAlert()->response(Gtk::ResponseType::DELETE_EVENT);
    ASSERT_TRUE(runLoopUntil([&] { return !home.updater.isShowingError.get(); }, 10));
}

}  // namespace
}  // namespace velra
