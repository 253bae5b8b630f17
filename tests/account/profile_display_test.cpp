// The profile page in the real main window, launched in-process as a returning user and driven
// with XTest: the page opened from the header badge and revealed row by row, the nickname changed
// through its sheet, a square picture chosen through the file chooser, and log out and deletion
// confirmed by sliding in the root view's sheet. Pictures go to test-artifacts/profile/.
#include <gtest/gtest.h>

#include <gtkmm/filechoosernative.h>

#include <filesystem>

#include "account/FreeHomeProfilePage.h"
#include "account/NicknameEditorOverlay.h"
#include "account/OnboardingSequence.h"
#include "account/ProfileBadge.h"
#include "account/ProfileDangerConfirmationOverlay.h"
#include "account/ProfileImageChooser.h"
#include "account/VelraBrowsingDataSelection.h"
#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "capture/PermissionPreflight.h"
#include "capture/capture_fakes.h"
#include "core/Files.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomeTopBarControls.h"
#include "home/FreeHomeView.h"
#include "platform/X11Window.h"
#include "support/TestEnvironment.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/FreeHomeToastRow.h"
#include "ui/PopupSheet.h"
#include "ui/ScreenshotDeleteSlider.h"
#include "ui/StableSingleLineTextField.h"
#include "ui/WindowSizeManager.h"
#include "updates/UpdateRowView.h"
#include "updates/VelraUpdater.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

namespace fs = std::filesystem;
using testing::runLoopFor;
using testing::runLoopUntil;

const std::string kAccount = "3C9E1F20-6B7D-4A58-9E21-5D0F8C7B6A41";

// Each test launches its own delegate through openProfile, which also fills the raw pointers
// below. They point into the running interface, so they must not be used before that call or after
// the delegate is reset.
class ProfileDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        app = testing::displayTestApplication();
        // The permission fakes and the stored values have to be in place before the launch,
        // because openProfile expects the app to go to the home by itself.
        setPermissionBackendForTesting(&permissions);
        setPermissionProbeExecutableForTesting(std::nullopt);
        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setBool("velra.permissionSetupCompleted", true);
        d.setString("velra.homeUserName", "Ada Lovelace");
        d.setString("velra.activeAccountID", kAccount);
    }
    void TearDown() override {
        // The delegate goes first, while the fake permissions it may still ask are installed, and
        // the loop then runs briefly for work left by the closing. The backend is reset last
        // because it points to a member of this fixture.
        delegate.reset();
        runLoopFor(0.05);
        resetPermissionProbeExecutableForTesting();
        setPermissionBackendForTesting(nullptr);
    }

    // XTest moves the pointer in screen coordinates, so the widget's bounds within the window are
    // added to the window's frame. dx shifts the point sideways from the centre: -60 is 60 to the
    // left.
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
        // The loop runs between the move and the click so that GTK has handled the pointer's
        // arrival before the press.
        runLoopFor(0.1);
        input.click();
    }
    ImageRef shot(const std::string& name, double settle = 0.05) {
        return testing::pictureOfWindow(*window, "profile", name, settle);
    }

    // Launches and opens the profile page from the header badge; pictures at stages 0, 6 and 13.
    FreeHomeProfilePage& openProfile(bool photographStages = false) {
        window = &testing::launchInProcess(delegate, app);
        root = &testing::contentViewOf(*window);
        // The home's body exists only once the root view has made it, so the pointers below can't
        // be taken earlier.
        EXPECT_TRUE(runLoopUntil([&] { return root->homeBody() != nullptr; }, 5));
        body = root->homeBody();
        home = &body->home();
        // All three must hold at once: a click during the greeting's retirement or the options'
        // entrance would meet a layout that is still moving.
        EXPECT_TRUE(runLoopUntil(
            [&] { return home->isHomeSurfaceVisible.get() && !home->isGreetingRetiring.get() &&
                         home->hasCompletedOptionsEntrance.get(); },
            30));
        // The entrance's last resize (to the home's resting height) comes after its options.
        EXPECT_TRUE(runLoopUntil([&] { return !WindowSizeManager::shared().hasRunningResize(); }, 10));
        runLoopFor(0.5);
        std::vector<int> photographed;
        // Observing starts before the click, so that early stages aren't missed. Stage changes
        // with the page not shown are ignored.
        auto watcher = home->profilePageRevealStage.observe([&](int stage) {
            if (!photographStages || !home->isShowingProfilePage.get()) return;
            if ((stage == 0 || stage == 6 || stage == 13) &&
                std::find(photographed.begin(), photographed.end(), stage) == photographed.end()) {
                // The stage is noted before its picture is taken, so a repeated report of the same
                // stage doesn't take another.
                photographed.push_back(stage);
                shot("reveal-stage-" + std::to_string(stage), 0.02);
            }
        });
        // What each row shows as the page appears: the body makes the page before this runs.
        auto appearing = home->isShowingProfilePage.observe([&](bool shown) {
            if (!shown || !body->profilePage()) return;
            for (const auto& child : body->profilePage()->revealedChildren())
                appearingOpacities.push_back(child.bin->presentedOpacity());
        });
        clickOn(body->topBar().profileBadgeButton());
        EXPECT_TRUE(runLoopUntil([&] { return home->isShowingProfilePage.get() && body->profilePage(); }, 15));
        appearing.disconnect();
        // The observer hears only of changes. If the reveal still stands at 0 here, its picture is
        // taken directly.
        if (photographStages && home->profilePageRevealStage.get() == 0) {
            photographed.push_back(0);
            shot("reveal-stage-0", 0.02);
        }
        // Stage 13 alone isn't the end: the page's transition must be over too, or the tests would
        // click on moving rows.
        EXPECT_TRUE(runLoopUntil(
            [&] { return home->profilePageRevealStage.get() == 13 && !home->isProfilePageTransitioning.get(); }, 20));
        // Both observers refer to locals of this method, so they must be disconnected before it
        // returns.
        watcher.disconnect();
        runLoopFor(0.5);
        return *body->profilePage();
    }

    Glib::RefPtr<Gtk::Application> app;
    std::unique_ptr<AppDelegate> delegate;
    // Tests switch single permissions here, before or after the launch.
    testing::SwitchablePermissions permissions;
    BorderlessKeyWindow* window = nullptr;
    ContentView* root = nullptr;
    FreeHomeBody* body = nullptr;
    FreeHomeView* home = nullptr;
    // One opacity per row, read at the moment the page is first shown; it stays empty if the page
    // didn't exist by then.
    std::vector<double> appearingOpacities;
};

TEST_F(ProfileDisplay, OpensFromTheBadgeAndRevealsRowByRow) {
    auto& page = openProfile(true);
    ASSERT_TRUE(shot("reveal-stage-13-settled", 0.3));
    // A page made by this open starts with every row hidden, not fading out from shown.
    ASSERT_EQ(appearingOpacities.size(), 13u);
    for (double opacity : appearingOpacities) EXPECT_EQ(opacity, 0.0) << "a row showed before its stage";
    // Opened before the greeting retires: the retirement must not shrink the window under the page.
    runLoopFor(6.5);
    // The page keeps its own window height after the greeting's time has passed, within one unit
    // of rounding.
    EXPECT_NEAR(window->port().frame().height, FreeHomeView::pageWindowHeight, 1);
    // The stored name is Ada Lovelace; the page shows its first word.
    EXPECT_EQ(page.nicknameLabel().get_text(), "Ada");
    EXPECT_EQ(page.revealedChildren().size(), 13u);
    // This reads the opacity each row is heading for, while the check at the opening read the one
    // on screen.
    for (const auto& child : page.revealedChildren()) EXPECT_EQ(child.bin->model().opacity().target(), 1.0);
    EXPECT_EQ(page.updateRowSlot().get_name(), "profile-check-updates");
    EXPECT_EQ(page.updateRowSlot().get_height(), 50);
    // Both badges show the placeholder: no picture has been chosen.
    EXPECT_TRUE(page.badge().showsPlaceholder());
    EXPECT_TRUE(body->topBar().profileBadge().showsPlaceholder());

    // This copy has no update feed: "Check" is dimmed, says why when pointed at, and a click
    // starts nothing.
    ASSERT_FALSE(VelraUpdater::shared().hasUpdateSource());
    auto* rowWidget = dynamic_cast<UpdateRowView*>(&page.updateRowSlot());
    ASSERT_TRUE(rowWidget);
    EXPECT_EQ(rowWidget->get_tooltip_text(), UpdateRowView::kNoUpdateSourceText);
    // The row lies below the fold: scroll to it as the footer's request does.
    home->updates().profileUpdateScrollRequest = home->updates().profileUpdateScrollRequest.get() + 1;
    // Gives the scroll time to finish, since the bounds taken next hold only for a page at rest.
    runLoopFor(1.2);
    graphene_rect_t rowBounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(rowWidget->gobj(), GTK_WIDGET(window->gobj()), &rowBounds));
    // The capsule ends 6 inside the row's right edge. The sampled box runs from 60 to 10 left of
    // that end and from 14 to 36 down the row of 50, so it is centred on the same point as the
    // click below and keeps clear of the capsule's edges.
    const int capsuleRight = int(rowBounds.origin.x + rowBounds.size.width) - 6;
    ASSERT_LT(rowBounds.origin.y + rowBounds.size.height, window->port().frame().height - 48) << "the row is in view";
    const testing::Box capsule{capsuleRight - 60, int(rowBounds.origin.y) + 14, 50, 22};
    const auto noSource = shot("update-row-no-source", 0.3);
    ASSERT_TRUE(noSource);
    // White would measure 255, so a limit of 170 tells the dimmed capsule from a full one.
    EXPECT_LT(testing::maxBrightness(*noSource, capsule), 170) << "the white capsule is dimmed";
    // From the row's centre, half its width less 6 and 35 reaches the middle of the capsule.
    clickOn(*rowWidget, rowWidget->get_width() / 2.0 - 6 - 35);
    runLoopFor(0.5);
    EXPECT_EQ(VelraUpdater::shared().phase.get(), VelraUpdater::Phase::idle);

    // No presented website has left data here: Clear is dimmed, and the home's confirmation (shown
    // from outside) lists nothing and cannot be slid.
    ASSERT_TRUE(runLoopUntil([&] { return !home->profile().browsingDataSelection().isLoading.get(); }, 30));
    EXPECT_FALSE(page.clearBrowsingDataButton().is_sensitive());
    // The button is insensitive and can't open the sheet, so the test sets the flag that shows it.
    home->profile().isShowingBrowsingDataConfirmation = true;
    auto& confirmation = body->browsingDataConfirmation();
    ASSERT_TRUE(runLoopUntil([&] { return confirmation.sheet() && confirmation.model().isSheetVisible(); }, 10));
    runLoopFor(1.2);
    shot("clear-sheet-empty");
    // An empty list takes 104, as one row does, and the sheet adds 204.
    EXPECT_EQ(confirmation.model().sheetHeight(), 308);
    EXPECT_FALSE(confirmation.sheet()->isSliderEnabled());
    // A drag on the dimmed slider moves neither its handle nor the window behind it.
    {
        auto* slider = confirmation.sheet()->slider();
        ASSERT_TRUE(slider);
        const Rect before = window->port().frame();
        const Gdk::Rectangle handle = slider->handleFrame();
        // The handle's frame is in the slider's coordinates. Its centre is converted to the
        // window's here and to the screen's when the pointer moves.
        graphene_point_t from = GRAPHENE_POINT_INIT(float(handle.get_x() + handle.get_width() / 2.0),
                                                    float(handle.get_y() + handle.get_height() / 2.0)), at;
        ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(slider->gobj()), GTK_WIDGET(window->gobj()), &from, &at));
        testing::XInput input(x11::displayOf(*window));
        input.moveTo(int(before.x + at.x), int(before.y + at.y));
        runLoopFor(0.1);
        // Prints which widget lies under the pointer, as a help when the drag goes wrong; nothing
        // is asserted from it.
        if (GtkWidget* picked = gtk_widget_pick(GTK_WIDGET(window->gobj()), at.x, at.y, GTK_PICK_DEFAULT))
            std::printf("picked %s at %.0f,%.0f; slider sensitive %d target %d mapped %d %dx%d parent %s sens %d\n",
                        G_OBJECT_TYPE_NAME(picked), at.x, at.y, slider->get_sensitive(), slider->get_can_target(),
                        slider->get_mapped(), slider->get_width(), slider->get_height(),
                        G_OBJECT_TYPE_NAME(slider->get_parent()->gobj()), slider->get_parent()->get_sensitive());
        input.button(true);
        // Twenty steps of 8 across and 3 down make a drag of 160 by 60, far enough to show in the
        // handle's offset or in either coordinate of the window. The pause lets each motion arrive
        // separately.
        for (int step = 1; step <= 20; ++step) {
            input.moveTo(int(before.x + at.x) + step * 8, int(before.y + at.y) + step * 3);
            runLoopFor(0.02);
        }
        input.button(false);
        // A window move is reported late, so the frame is read only after a pause.
        runLoopFor(0.4);
        const Rect after = window->port().frame();
        EXPECT_EQ(after.x, before.x) << "the window was dragged by the dimmed slider";
        EXPECT_EQ(after.y, before.y);
        EXPECT_EQ(slider->model().dragOffset(), 0);
    }
    clickOn(confirmation.sheet()->closeButton());
    // Closing the sheet also clears the flag that was set above.
    ASSERT_TRUE(runLoopUntil([&] { return !home->profile().isShowingBrowsingDataConfirmation.get(); }, 10));
}

// Closed and opened again, the page starts at its top with its rows hidden and revealed anew, and
// shows what changed while it was closed.
TEST_F(ProfileDisplay, OpensAgainAtItsTopWithItsRowsRevealedAnew) {
    auto* page = &openProfile(false);
    auto adjustment = page->scrollView().get_vadjustment();
    // GTK limits the value to the upper end less one page, so this scrolls to the foot.
    adjustment->set_value(adjustment->get_upper());
    runLoopFor(0.3);
    // Without this, a page too short to scroll would pass the check for the top below without
    // proving anything.
    ASSERT_GT(adjustment->get_value(), 0);
    clickOn(body->topBar().profileBackButton());
    ASSERT_TRUE(runLoopUntil(
        [&] { return !home->isShowingProfilePage.get() && !home->isProfilePageTransitioning.get(); }, 15));
    ASSERT_TRUE(runLoopUntil([&] { return !WindowSizeManager::shared().hasRunningResize(); }, 10));
    // The body may drop the closed page or keep it hidden; both are accepted.
    if (body->profilePage()) { EXPECT_FALSE(body->profilePage()->get_visible()); }
    // The name changes while the page is closed, so the reopened one has to pick it up by itself.
    home->sequence.userName = "Grace Hopper";
    runLoopFor(0.5);

    std::vector<double> hiddenOpacities;
    // The target is read here, not the opacity on screen: every row must already be set to hidden
    // when the page is shown, before the stages reveal it.
    auto watcher = home->isShowingProfilePage.observe([&](bool shown) {
        if (!shown || !body->profilePage()) return;
        for (const auto& child : body->profilePage()->revealedChildren())
            hiddenOpacities.push_back(child.bin->model().opacity().target());
    });
    clickOn(body->topBar().profileBadgeButton());
    ASSERT_TRUE(runLoopUntil(
        [&] { return home->profilePageRevealStage.get() == 13 && !home->isProfilePageTransitioning.get(); }, 20));
    watcher.disconnect();
    runLoopFor(0.5);
    // The page is fetched again because the closing may have discarded the one held before.
    page = body->profilePage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->get_visible());
    EXPECT_EQ(page->scrollView().get_vadjustment()->get_value(), 0);
    EXPECT_EQ(page->nicknameLabel().get_text(), "Grace");
    // The count shows that the observer ran with a page present; with an empty list the loop below
    // would check nothing.
    ASSERT_EQ(hiddenOpacities.size(), 13u);
    for (double opacity : hiddenOpacities) EXPECT_EQ(opacity, 0.0) << "a row showed before its stage";
    for (const auto& child : page->revealedChildren()) EXPECT_EQ(child.bin->model().opacity().target(), 1.0);
    ASSERT_TRUE(shot("reopened", 0.3));
}

// The explanation of a missing permission is longer than the window is wide: the toast wraps it
// inside the window instead of cutting it off on both sides.
TEST_F(ProfileDisplay, AMissingPermissionsExplanationWrapsInsideTheWindow) {
    // Switched off before the launch, so that the click on the switch below leads to an
    // explanation.
    permissions.screen = false;
    auto& page = openProfile();
    clickOn(page.screenRecordingSwitch());
    auto& toast = body->toastRow();
    // The toast goes through phases, and its message has its room only in the expanded one.
    ASSERT_TRUE(runLoopUntil(
        [&] { return home->sourceToastPhase.get() == FreeHomeView::ScreenshotDeletionToastPhase::expanded; }, 10));
    // The capsule has widened and wrapped the message (late on a loaded machine): its frame holds
    // still between two looks a tenth of a second apart.
    Rect last;
    // The first look compares with an empty frame and so can't count as still. The height over 40
    // rules out a capsule that rests before its message has wrapped.
    EXPECT_TRUE(runLoopUntil(
        [&] {
            const Rect now = toast.capsuleFrame();
            const bool still = now == last && now.height > 40;
            last = now;
            if (!still) runLoopFor(0.1);
            return still;
        },
        20))
        << "the capsule stayed " << last.width << "x" << last.height;
    ASSERT_TRUE(shot("permission-toast-wrapped"));
    // Makes sure the message is long enough to need wrapping, or the width checks would be met by
    // any short text.
    EXPECT_GT(home->sourceToastMessage.size(), 60u);
    const Rect capsule = toast.capsuleFrame();
    const double width = window->port().frame().width;
    // At least 15.5 must stay free on both sides, so a capsule that is centred but too wide fails
    // as well.
    EXPECT_GE(capsule.x, 15.5) << "the capsule stays inside the window";
    EXPECT_LE(capsule.x + capsule.width, width - 15.5);
    EXPECT_GT(capsule.height, 40) << "the message wraps onto more lines";
    EXPECT_LE(toast.message().get_width(), int(width));
}

TEST_F(ProfileDisplay, NicknameChangedThroughItsSheet) {
    auto& page = openProfile();
    clickOn(page.nicknameRow(), -60);  // the card's empty middle
    NicknameEditorOverlay* overlay = root->nicknameEditorOverlay();
    ASSERT_TRUE(overlay);
    // Typed keys go to whatever has the focus, so the field must have it before the test types.
    ASSERT_TRUE(runLoopUntil([&] { return overlay->model().isSheetVisible() && overlay->model().isFieldFocused.get(); }, 10));
    runLoopFor(1.0);
    ASSERT_TRUE(shot("nickname-sheet"));
    EXPECT_EQ(overlay->model().draftNickname.get(), "Ada");
    // With the draft still as it opened there is nothing to apply.
    EXPECT_FALSE(overlay->applyButton().get_sensitive());

    testing::XInput input(x11::displayOf(*window));
    // Selects the old text so that the typing replaces it; otherwise the new name would be added
    // to Ada.
    input.keyChord({XK_Control_L, XK_a});
    runLoopFor(0.1);
    // The newline at the end submits the name, so the apply button isn't needed.
    input.typeText("Grace Hopper\n");
    ASSERT_TRUE(runLoopUntil([&] { return home->sequence.userName.get() == "Grace Hopper"; }, 10));
    EXPECT_FALSE(root->state().isShowingNicknameEditor.get());
    // The label gets a wait of its own because it may follow the sequence later than the editor
    // closes.
    ASSERT_TRUE(runLoopUntil([&] { return page.nicknameLabel().get_text() == "Grace"; }, 5));
    EXPECT_EQ(home->profile().firstName(), "Grace");
    // The full name is stored, though the page shows just its first word.
    EXPECT_EQ(UserDefaults::standard().stringValue("velra.homeUserName"), "Grace Hopper");
    runLoopFor(1.0);
    ASSERT_TRUE(shot("nickname-applied"));

    // The next opening starts from the first word.
    clickOn(page.nicknameRow(), -60);
    ASSERT_TRUE(runLoopUntil([&] { return overlay->model().isSheetVisible(); }, 10));
    EXPECT_EQ(overlay->model().draftNickname.get(), "Grace");
    overlay->model().close();
}

TEST_F(ProfileDisplay, ASquarePictureChosenThroughTheChooserShowsInBothBadges) {
    const fs::path picture = testing::testHome() / "portrait.png";
    std::vector<std::uint32_t> pixels(512 * 512);
    // A board of 64-pixel squares, eight each way: a pixel takes the first colour when its column
    // and row of squares add up to an odd number, so (64, 0) does and (64, 64) doesn't.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) pixels[y * 512 + x] = (x / 64 + y / 64) % 2 ? 0xFFE0A030 : 0xFF2050C0;
    ASSERT_TRUE(codec::writePNG(*Image::fromPixels(512, 512, std::move(pixels)), picture));

    auto& page = openProfile();
    clickOn(page.badgeButton());
    auto& chooser = body->profileImageChooser();
    ASSERT_TRUE(runLoopUntil([&] { return chooser.chooser() != nullptr; }, 10));
    EXPECT_EQ(chooser.chooser()->get_title(), ProfileImageChooser::title);
    // The chooser is a window of its own and needs time to appear and take the keyboard.
    runLoopFor(1.5);
    testing::XInput input(x11::displayOf(*window));
    // In GTK's file chooser this chord opens the field for typing a path.
    input.keyChord({XK_Control_L, XK_l});
    runLoopFor(0.3);
    input.typeText(picture.string());
    runLoopFor(0.3);
    // Return is sent apart from the path, after a pause in which the chooser takes the text in.
    input.typeText("\n");
    // The address alone isn't enough: the import must also have ended before the badges are looked
    // at.
    ASSERT_TRUE(runLoopUntil([&] { return home->sequence.profileImageURL.get().has_value() && !home->profile().isImportingProfileImage.get(); }, 20))
        << "the chosen picture is published";
    ASSERT_TRUE(runLoopUntil([&] { return !page.badge().showsPlaceholder() && !body->topBar().profileBadge().showsPlaceholder(); }, 5));
    // The badge holds the picture at its full 512 and not a copy reduced to the badge's size.
    EXPECT_EQ(page.badge().picture()->pixelWidth(), 512);
    runLoopFor(0.5);
    ASSERT_TRUE(shot("badge-chosen"));

    // A picture one row short is refused with the square alert.
    const fs::path wide = testing::testHome() / "wide.png";
    ASSERT_TRUE(codec::writePNG(*Image::filled(512, 511, 0xFF00AA00), wide));
    // Kept to show that a refused picture leaves the earlier one in place.
    const auto before = home->sequence.profileImageURL.get();
    // Calls the import directly, as the way through the chooser is covered above.
    home->profile().importProfileImage(wide);
    ASSERT_TRUE(runLoopUntil([&] { return chooser.alert() && chooser.alert()->get_visible(); }, 10));
    runLoopFor(0.5);
    shot("badge-square-alert");
    EXPECT_EQ(home->sequence.profileImageURL.get(), before);
    chooser.alert()->response(Gtk::ResponseType::OK);
}

TEST_F(ProfileDisplay, LogOutAndDeletionAreConfirmedBySliding) {
    auto& page = openProfile();
    std::vector<ProfileDangerAction> performed;
    // What the performer answers: empty for success, or the message of a refusal. It is captured
    // by reference, so a later change applies to the next action.
    std::optional<std::string> answer;
    // Stands in for the real log out and deletion, and answers before it returns.
    root->state().profileDangerActionPerformer = [&](ProfileDangerAction action, auto done) {
        performed.push_back(action);
        done(answer);
    };
    // Drags the slider of the sheet now showing to its end. Being a lambda, it leaves only itself
    // when an ASSERT fails, so the caller's own waits decide whether the action came about.
    auto slide = [&](const std::string& name) {
        ProfileDangerConfirmationOverlay* overlay = root->profileDangerConfirmationOverlay();
        ASSERT_TRUE(overlay);
        // The sheet must have stopped moving, because the handle's place on the screen is worked
        // out once and used for every attempt.
        ASSERT_TRUE(runLoopUntil(
            [&] {
                return overlay->sheet() && overlay->model().isSheetVisible() && overlay->slide() &&
                       !overlay->slide()->slideModel().isMoving();
            },
            10));
        runLoopFor(0.3);
        shot(name);
        auto* slider = overlay->sheet()->slider();
        ASSERT_TRUE(slider);
        // On a track 384 wide the handle's middle lies 5 + 35 = 40 from the left edge, which is
        // 152 left of the centre.
        const Point handle = centreOf(*slider, -(384 / 2.0) + 5 + 35);
        testing::XInput input(x11::displayOf(*window));
        bool dragged = false;
        for (int attempt = 0; attempt < 3 && !dragged; ++attempt) {
            input.moveTo(int(handle.x), int(handle.y));
            runLoopFor(0.15);
            input.button(true);
            runLoopFor(0.15);
            // Sixteen steps of 20 take the pointer 320 to the right, in small moves as a hand
            // would make them.
            for (int dx = 20; dx <= 320; dx += 20) {
                input.moveTo(int(handle.x) + dx, int(handle.y));
                runLoopFor(0.03);
            }
            // The offset is checked with the button still down, since it shows how far the handle
            // followed only until the release.
            dragged = runLoopUntil([&] { return slider->model().dragOffset() > 290; }, 3);
            input.button(false);
            // A drag that fell short gets a pause before the next attempt starts from the same
            // point.
            if (!dragged) runLoopFor(0.8);
        }
        ASSERT_TRUE(dragged);
    };

    // The danger zone lies at the foot of the page. The page is laid out there on a later frame
    // (late on a loaded machine): the button is clicked once it lies inside the window.
    auto scrollToFoot = [&](Gtk::Widget& button) {
        auto adjustment = page.scrollView().get_vadjustment();
        // This difference is the largest value the page can scroll to.
        adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
        EXPECT_TRUE(runLoopUntil(
            [&] {
                // The bounds are relative to the window, so the button is inside when its top
                // isn't negative and its bottom doesn't pass the window's height.
                graphene_rect_t b;
                return gtk_widget_compute_bounds(button.gobj(), GTK_WIDGET(window->gobj()), &b) && b.origin.y >= 0 &&
                       b.origin.y + b.size.height <= window->port().frame().height;
            },
            10))
            << "the button never came into the window";
        runLoopFor(0.5);
    };
    scrollToFoot(page.logOutButton());
    clickOn(page.logOutButton());
    // The click only records the pending action, and the sheet asks about it.
    ASSERT_TRUE(runLoopUntil([&] { return root->state().pendingProfileDangerAction.get() == ProfileDangerAction::logOut; }, 5));
    EXPECT_TRUE(performed.empty()) << "the button only asks";
    slide("log-out-sheet");
    ASSERT_TRUE(runLoopUntil([&] { return performed.size() == 1; }, 10));
    EXPECT_EQ(performed[0], ProfileDangerAction::logOut);
    // The pending action is cleared once confirmed, so the next button can ask afresh.
    EXPECT_FALSE(root->state().pendingProfileDangerAction.get());

    // A refused deletion shows the account action alert.
    runLoopFor(1.0);
    // Set before the second slide, so the deletion is answered with this refusal.
    answer = "The account could not be deleted.";
    scrollToFoot(page.deleteAccountButton());
    clickOn(page.deleteAccountButton());
    ASSERT_TRUE(runLoopUntil([&] { return root->state().pendingProfileDangerAction.get() == ProfileDangerAction::deleteAccount; }, 5));
    slide("delete-sheet");
    // The alert is made on demand, so its existence is checked before its visibility.
    ASSERT_TRUE(runLoopUntil([&] { return root->accountActionAlert() && root->accountActionAlert()->get_visible(); }, 10));
    // The action was performed and then refused: the alert reports the performer's answer, not a
    // slide that failed.
    EXPECT_EQ(performed.back(), ProfileDangerAction::deleteAccount);
    EXPECT_EQ(root->accountActionAlert()->property_text().get_value(), "Account action failed");
    shot("delete-refused-alert", 0.5);
}

}  // namespace
}  // namespace velra
