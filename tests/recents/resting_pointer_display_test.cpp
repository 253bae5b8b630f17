// Clicks with the pointer at rest on a control that has just become clickable under it, as a user
// who waits where the control will be: the deletion toast's Undo appearing under the pointer, and the
// detail's next arrow clicked again once the change its first click started is over. GTK picks the
// widget under the pointer anew only when the pointer moves; these clicks must land all the same.
#include <gtest/gtest.h>

#include <functional>

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "capture/PermissionPreflight.h"
#include "capture/capture_fakes.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomeView.h"
#include "recents/RecentsModel.h"
#include "platform/X11Window.h"
#include "recents/DeleteConfirmationOverlay.h"
#include "recents/FreeHomeRecentRow.h"
#include "recents/FreeHomeRecentScreenshotViewer.h"
#include "recents/FreeHomeRecentSessionDetailPage.h"
#include "recents/FreeHomeRecentsSection.h"
#include "recents/FreeHomeRecentsTray.h"
#include "recents/FreeHomeUndoToastRow.h"
#include "support/StoredSession.h"
#include "support/TestEnvironment.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/ScreenshotDeleteSlider.h"
#include "ui/WindowSizeManager.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;
using ToastPhase = FreeHomeView::ScreenshotDeletionToastPhase;

const std::string kRestingAccount = "6A2F0D94-3B1C-4E7A-9D58-2C4B1E0F7A36";

class RestingPointerDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        app = testing::displayTestApplication();
        setPermissionBackendForTesting(&permissions);
        setPermissionProbeExecutableForTesting(std::nullopt);
        permissions.screen = permissions.input = true;
        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setBool("velra.permissionSetupCompleted", true);
        d.setString("velra.homeUserName", "Ada Lovelace");
        d.setString("velra.activeAccountID", kRestingAccount);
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
    void moveTo(Point p) {
        testing::XInput(x11::displayOf(*window)).moveTo(int(p.x), int(p.y));
        runLoopFor(0.15);
    }
    void clickHere() { testing::XInput(x11::displayOf(*window)).click(); }
    void clickOn(Gtk::Widget& widget) {
        moveTo(centreOf(widget));
        clickHere();
    }
    // Once `widget` has stood still for a few tenths of a second (the machine may be slow to animate).
    bool restsAt(Gtk::Widget& widget, std::function<bool(Point)> where, double seconds) {
        Point last = centreOf(widget);
        int still = 0;
        return runLoopUntil(
            [&] {
                runLoopFor(0.1);
                const Point now = centreOf(widget);
                still = std::abs(now.x - last.x) < 0.5 && std::abs(now.y - last.y) < 0.5 ? still + 1 : 0;
                last = now;
                return still >= 3 && where(now);
            },
            seconds);
    }
    bool settled() {
        return !home->recents().isRecentSessionTransitioning.get() && !WindowSizeManager::shared().hasRunningResize();
    }
    // Launches with one stored session of `screenshots` and opens its detail from the home's row.
    void openDetail(int screenshots) {
        sessionID = testing::storeRecentSession(kRestingAccount, "Resting pointer", screenshots).id;
        window = &testing::launchInProcess(delegate, app);
        auto& root = testing::contentViewOf(*window);
        rootView = &root;
        ASSERT_TRUE(runLoopUntil([&] { return root.homeBody() != nullptr; }, 3));
        body = root.homeBody();
        home = &body->home();
        ASSERT_TRUE(runLoopUntil(
            [&] { return home->homeRecentSessions().size() == 1 && !home->isGreetingRetiring.get() && settled(); },
            30));
        runLoopFor(0.6);
        clickOn(body->recentsSection().tray().homeRows().row(0));
        ASSERT_TRUE(
            runLoopUntil([&] { return home->recents().selectedRecentSessionID.get() == sessionID && settled(); }, 15));
        runLoopFor(0.9);
        ASSERT_NE(body->recentSessionDetail().controlsRow(), nullptr);
    }
    // The sheet's slider dragged past its threshold and let go, the pointer then parked at `park`.
    void slideToDelete(Point park) {
        DeleteConfirmationOverlay* overlay = nullptr;
        ASSERT_TRUE(runLoopUntil(
            [&] {
                overlay = rootView->deleteConfirmationOverlay();
                return overlay && overlay->sheet() && overlay->model().isSheetVisible() && overlay->slide() &&
                       !overlay->slide()->slideModel().isMoving();
            },
            10));
        runLoopFor(0.3);
        auto& slider = overlay->sheet()->slider();
        const Point handle = centreOf(slider, -(384 / 2.0) + 5 + 35);
        testing::XInput input(x11::displayOf(*window));
        bool dragged = false;
        for (int attempt = 0; attempt < 3 && !dragged; ++attempt) {
            input.moveTo(int(handle.x), int(handle.y));
            runLoopFor(0.15);
            input.button(true);
            runLoopFor(0.15);
            for (int dx = 20; dx <= 320; dx += 20) {
                input.moveTo(int(handle.x) + dx, int(handle.y));
                runLoopFor(0.03);
            }
            dragged = runLoopUntil([&] { return slider.model().dragOffset() > 290; }, 3);
            input.button(false);
            if (!dragged) runLoopFor(0.8);
        }
        // Then to where Undo will show: the pointer rests there from now on.
        runLoopFor(0.05);
        input.moveTo(int(park.x), int(park.y));
        ASSERT_TRUE(dragged) << "the slider stayed at " << slider.model().dragOffset();
    }

    Glib::RefPtr<Gtk::Application> app;
    std::unique_ptr<AppDelegate> delegate;
    testing::SwitchablePermissions permissions;
    BorderlessKeyWindow* window = nullptr;
    ContentView* rootView = nullptr;
    FreeHomeBody* body = nullptr;
    FreeHomeView* home = nullptr;
    Uuid sessionID;
};

TEST_F(RestingPointerDisplay, UndoAppearingUnderARestingPointerTakesItsClick) {
    ASSERT_NO_FATAL_FAILURE(openDetail(3));
    auto& detail = body->recentSessionDetail();
    auto& toast = body->undoToastRow();
    // Where Undo shows for this screenshot's deletion: learnt once, with the pointer moved there.
    clickOn(detail.controlsRow()->deleteScreenshot());
    ASSERT_NO_FATAL_FAILURE(slideToDelete(centreOf(detail.column())));
    ASSERT_TRUE(
        runLoopUntil([&] { return home->recents().screenshotDeletionToastPhase.get() == ToastPhase::expanded; }, 10));
    ASSERT_TRUE(restsAt(toast.undoButton(), [](Point) { return true; }, 3));
    const Point undo = centreOf(toast.undoButton());
    clickOn(toast.undoButton());
    ASSERT_TRUE(runLoopUntil([&] { return !home->recents().pendingScreenshotUndo.get(); }, 5));
    ASSERT_TRUE(runLoopUntil([&] { return !toast.get_can_target(); }, 10));
    runLoopFor(0.8);

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        clickOn(detail.controlsRow()->deleteScreenshot());
        // Released where Undo is about to show; from there on the pointer does not move.
        ASSERT_NO_FATAL_FAILURE(slideToDelete(undo));
        ASSERT_TRUE(runLoopUntil([&] { return home->recents().pendingScreenshotUndo.get().has_value(); }, 5));
        ASSERT_TRUE(runLoopUntil(
            [&] { return home->recents().screenshotDeletionToastPhase.get() == ToastPhase::expanded; }, 10));
        // Clicked as soon as it stands where the pointer waits.
        ASSERT_TRUE(restsAt(toast.undoButton(), [&](Point p) { return std::abs(p.x - undo.x) < 4 && std::abs(p.y - undo.y) < 4; }, 3))
            << "Undo shows elsewhere";
        clickHere();
        // Well before the toast would leave on its own (about 4 s) and commit the deletion.
        ASSERT_TRUE(runLoopUntil([&] { return !home->recents().pendingScreenshotUndo.get(); }, 2))
            << "the click was lost";
        const auto session = home->recents().selectedRecentSession();
        ASSERT_TRUE(session);
        EXPECT_EQ(session->fullScreenScreenshots.size(), 3u) << "the screenshot went";
        ASSERT_TRUE(runLoopUntil([&] { return !toast.get_can_target(); }, 10));
        runLoopFor(0.8);
    }
}

TEST_F(RestingPointerDisplay, TheNextArrowAnswersAClickAfterTheChangeItStarted) {
    ASSERT_NO_FATAL_FAILURE(openDetail(6));
    auto& controls = *body->recentSessionDetail().controlsRow();
    moveTo(centreOf(controls.next()));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int before = home->recents().selectedRecentScreenshotIndex.get();
        clickHere();
        ASSERT_TRUE(runLoopUntil([&] { return home->recents().isRecentScreenshotNavigating.get(); }, 5));
        // A second click while the change runs is not taken; the pointer stays where it is.
        runLoopFor(0.05);
        clickHere();
        ASSERT_TRUE(runLoopUntil([&] { return !home->recents().isRecentScreenshotNavigating.get(); }, 10));
        runLoopFor(0.3);
        EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), before + 1);
        // The next click on the resting pointer moves on again.
        clickHere();
        ASSERT_TRUE(runLoopUntil([&] { return home->recents().selectedRecentScreenshotIndex.get() == before + 2; }, 5))
            << "the click after the change was lost";
        ASSERT_TRUE(runLoopUntil([&] { return !home->recents().isRecentScreenshotNavigating.get(); }, 10));
        runLoopFor(0.3);
    }
}

}  // namespace
}  // namespace velra
