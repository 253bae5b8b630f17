// The nickname sheet opened again and again from the profile page, as a user changes their mind:
// each opening takes typing at once, without a click, and the typing replaces the old nickname
// (it is selected on focus). Closed by the close button, then applied with Return.
#include <gtest/gtest.h>

#include "account/FreeHomeProfilePage.h"
#include "account/NicknameEditorOverlay.h"
#include "account/OnboardingSequence.h"
#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "capture/PermissionPreflight.h"
#include "capture/capture_fakes.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomeTopBarControls.h"
#include "home/FreeHomeView.h"
#include "platform/X11Window.h"
#include "support/TestEnvironment.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/StableSingleLineTextField.h"
#include "ui/WindowSizeManager.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

class NicknameFieldDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        app = testing::displayTestApplication();
        setPermissionBackendForTesting(&permissions);
        setPermissionProbeExecutableForTesting(std::nullopt);
        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setBool("velra.permissionSetupCompleted", true);
        d.setString("velra.homeUserName", "Ada Lovelace");
        d.setString("velra.activeAccountID", "5E1A7C33-2B4D-4F6A-8C9E-0D1F2A3B4C5D");
    }
    void TearDown() override {
        delegate.reset();
        runLoopFor(0.05);
        resetPermissionProbeExecutableForTesting();
        setPermissionBackendForTesting(nullptr);
    }
    Point centreOf(Gtk::Widget& widget, double dx = 0) {
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window->gobj()), &bounds));
        const Rect f = window->port().frame();
        return {f.x + bounds.origin.x + bounds.size.width / 2 + dx, f.y + bounds.origin.y + bounds.size.height / 2};
    }
    void clickOn(Gtk::Widget& widget, double dx = 0) {
        const Point p = centreOf(widget, dx);
        testing::XInput input(x11::displayOf(*window));
        input.moveTo(int(p.x), int(p.y));
        runLoopFor(0.1);
        input.click();
    }

    Glib::RefPtr<Gtk::Application> app;
    std::unique_ptr<AppDelegate> delegate;
    testing::SwitchablePermissions permissions;
    BorderlessKeyWindow* window = nullptr;
};

TEST_F(NicknameFieldDisplay, EveryOpeningTakesTypingAtOnceAndTypingReplacesTheOldName) {
    window = &testing::launchInProcess(delegate, app);
    ContentView* root = &testing::contentViewOf(*window);
    ASSERT_TRUE(runLoopUntil([&] { return root->homeBody() != nullptr; }, 5));
    FreeHomeBody* body = root->homeBody();
    FreeHomeView* home = &body->home();
    ASSERT_TRUE(runLoopUntil(
        [&] { return home->isHomeSurfaceVisible.get() && !home->isGreetingRetiring.get() &&
                     home->hasCompletedOptionsEntrance.get(); },
        30));
    ASSERT_TRUE(runLoopUntil([&] { return !WindowSizeManager::shared().hasRunningResize(); }, 10));
    runLoopFor(0.5);
    clickOn(body->topBar().profileBadgeButton());
    ASSERT_TRUE(runLoopUntil(
        [&] { return body->profilePage() && home->profilePageRevealStage.get() == 13 &&
                     !home->isProfilePageTransitioning.get(); },
        20));
    runLoopFor(0.5);
    FreeHomeProfilePage& page = *body->profilePage();
    NicknameEditorOverlay* overlay = root->nicknameEditorOverlay();
    ASSERT_TRUE(overlay);
    testing::XInput input(x11::displayOf(*window));

    // Typed at once, the first moment the sheet takes keys: no settling, no click in the field.
    const int openings = 6;
    for (int i = 0; i < openings; ++i) {
        SCOPED_TRACE("opening " + std::to_string(i + 1));
        clickOn(page.nicknameRow(), -60);  // the card's empty middle
        ASSERT_TRUE(runLoopUntil([&] { return overlay->model().isSheetVisible(); }, 10));
        EXPECT_EQ(overlay->model().draftNickname.get(), "Ada");
        ASSERT_TRUE(runLoopUntil([&] { return overlay->field().has_focus(); }, 5)) << "the field never took the focus";
        const std::string typed = i + 1 < openings ? "Grace" : "Grace Hopper\n";
        input.typeText(typed);
        if (i + 1 < openings) {
            ASSERT_TRUE(runLoopUntil([&] { return overlay->model().draftNickname.get() == "Grace"; }, 5))
                << "the field shows \"" << overlay->field().get_text() << "\"";
            // The sheet ends its slide before the pointer goes to its close button.
            Point last = centreOf(overlay->closeButton());
            int still = 0;
            ASSERT_TRUE(runLoopUntil(
                [&] {
                    runLoopFor(0.1);
                    const Point now = centreOf(overlay->closeButton());
                    still = std::abs(now.y - last.y) < 0.5 ? still + 1 : 0;
                    last = now;
                    return still >= 3;
                },
                10));
            if (i == 0) testing::pictureOfWindow(*window, "account", "nickname-typed", 0.05);
            clickOn(overlay->closeButton());
            ASSERT_TRUE(runLoopUntil([&] { return !root->state().isShowingNicknameEditor.get(); }, 5));
            ASSERT_TRUE(runLoopUntil([&] { return !overlay->model().isSheetVisible(); }, 5));
            runLoopFor(0.6);  // the sheet slides away before the row is clicked again
            EXPECT_EQ(home->sequence.userName.get(), "Ada Lovelace");
        }
    }
    ASSERT_TRUE(runLoopUntil([&] { return home->sequence.userName.get() == "Grace Hopper"; }, 10));
    EXPECT_FALSE(root->state().isShowingNicknameEditor.get());
}

}  // namespace
}  // namespace velra
