// The recents views in the real main window, launched in-process for a signed-in user whose list
// is seeded in memory: the home with two rows, the All Recents list of ten opened by a click on
// "See all" and scrolled by the wheel (gradients, card edges, no overscroll at either end), and the
// session detail at each reveal stage, with and without screenshots; and the staged sequences: the
// tray opening and closing, the detail opened from a home row and its Next. Pictures go to
// test-artifacts/recents/.
#include <gtest/gtest.h>

#include <gtkmm/scrolledwindow.h>

#include <filesystem>

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "capture/PermissionPreflight.h"
#include "capture/capture_fakes.h"
#include "core/UserDefaults.h"
#include "ui/VelraCanvasImageLevelCache.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomeView.h"
#include "recents/RecentsModel.h"
#include "platform/X11Window.h"
#include "recents/FreeHomeAllRecentsToolbar.h"
#include "recents/FreeHomeRecentRow.h"
#include "recents/FreeHomeRecentScreenshotViewer.h"
#include "recents/FreeHomeRecentSessionDetailPage.h"
#include "recents/FreeHomeRecentsSection.h"
#include "recents/FreeHomeRecentsTray.h"
#include "recents/RecentsPictureLevels.h"
#include "support/TestEnvironment.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/VelraPagePreviewImage.h"
#include "ui/ViewAnimation.h"
#include "ui/WindowSizeManager.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;
using Session = RecentPresentationSession;

const std::string kViewsAccount = "3C9E1F20-6B7D-4A58-9E21-5D0F8C7B6A41";

// A picture of `width` × `height` with a diagonal two-colour gradient and a light band, so that
// scaling and cropping show.
ImageRef picture(int width, int height, std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    auto mix = [](std::uint32_t a, std::uint32_t b, double t, int shift) {
        const double x = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
        return std::uint32_t(x) << shift;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double t = (double(x) / width + double(y) / height) / 2;
            std::uint32_t p = 0xFF000000 | mix(from, to, t, 16) | mix(from, to, t, 8) | mix(from, to, t, 0);
            if (y > height * 0.4 && y < height * 0.5) p = 0xFFE8E8E8;
            pixels[std::size_t(y) * width + x] = p;
        }
    return Image::fromPixels(width, height, std::move(pixels));
}

std::vector<Session> seededSessions() {
    const std::uint32_t colours[][2] = {{0xFF2D6CDF, 0xFF8A2BE2}, {0xFFE2572B, 0xFFF2C94C}, {0xFF1E9E6A, 0xFF0B3D2E},
                                        {0xFF9B51E0, 0xFF2F80ED}, {0xFFEB5757, 0xFF6B1B1B}};
    const RecentSessionKind kinds[] = {RecentSessionKind::url,
                                                     RecentSessionKind::image,
                                                     RecentSessionKind::figma};
    const double now = double(g_get_real_time()) / 1e6;
    std::vector<Session> sessions;
    for (int i = 0; i < 10; ++i) {
        Session s;
        s.id = Uuid::generate();
        s.ownerAccountID = kViewsAccount;
        s.date = now - i * 86400.0 * 2;
        s.kind = kinds[i % 3];
        s.title = i == 0 ? "Landing page review" : "Session " + std::to_string(i + 1);
        const auto* c = colours[i % 5];
        s.previewImage = ImageSource::bitmap(picture(342, 180, c[0], c[1]));
        // The last session has no screenshots; the others one to three.
        const int shots = i == 9 ? 0 : 3 - i % 3;
        for (int k = 0; k < shots; ++k) {
            SessionScreenshot shot;
            shot.id = Uuid::generate();
            shot.image = ImageSource::bitmap(picture(1440, 900, colours[(i + k + 1) % 5][0], c[1]));
            shot.capturedAt = s.date + k;
            s.fullScreenScreenshots.push_back(shot);
        }
        sessions.push_back(s);
    }
    return sessions;
}

class RecentsViewsDisplay : public testing::InProcessLaunchTest {
protected:
    void SetUp() override {
        InProcessLaunchTest::SetUp();
        setPermissionBackendForTesting(&permissions);
        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setBool("velra.permissionSetupCompleted", true);
        d.setString("velra.homeUserName", "Ada Lovelace");
        d.setString("velra.activeAccountID", kViewsAccount);
    }
    ImageRef shot(BorderlessKeyWindow& window, const std::string& name) {
        return testing::pictureOfWindow(window, "recents", name, 0.15);
    }
    // The centre of `widget` in root coordinates.
    Point centreOf(BorderlessKeyWindow& window, Gtk::Widget& widget) {
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window.gobj()), &bounds));
        const Rect f = window.port().frame();
        return {f.x + bounds.origin.x + bounds.size.width / 2, f.y + bounds.origin.y + bounds.size.height / 2};
    }
    void clickOn(BorderlessKeyWindow& window, Gtk::Widget& widget) {
        const Point p = centreOf(window, widget);
        testing::XInput input(x11::displayOf(window));
        input.moveTo(int(p.x), int(p.y));
        runLoopFor(0.1);
        input.click();
    }
    void wheel(BorderlessKeyWindow& window, Point at, bool down, int clicks) {
        testing::XInput input(x11::displayOf(window));
        input.moveTo(int(at.x), int(at.y));
        runLoopFor(0.05);
        for (int i = 0; i < clicks; ++i) {
            input.click(1, down ? 5 : 4);
            runLoopFor(0.03);
        }
    }
    bool settled(FreeHomeView& home) {
        return !home.recents().isRecentSessionTransitioning.get() && !WindowSizeManager::shared().hasRunningResize();
    }
    // The home body once the seeded sessions list two rows on the home and the greeting has retired.
    FreeHomeBody& homeWithTwoRows(BorderlessKeyWindow& window, const std::vector<Session>& sessions) {
        auto& root = contentView(window);
        EXPECT_TRUE(runLoopUntil([&] { return root.homeBody() != nullptr; }, 10));
        FreeHomeBody& body = *root.homeBody();
        FreeHomeView& home = body.home();
        home.recents().loadedRecentAccountID = kViewsAccount;
        home.recents().recentSessions = sessions;
        EXPECT_TRUE(runLoopUntil(
            [&] {
                return home.captionStage.get() == 3 && !home.isGreetingRetiring.get() &&
                       !WindowSizeManager::shared().hasRunningResize() && home.homeRecentSessions().size() == 2;
            },
            60));
        runLoopFor(0.6);
        return body;
    }

    testing::SwitchablePermissions permissions;
};

TEST_F(RecentsViewsDisplay, HomeRowsAllRecentsScrolledByWheelAndTheDetailAtEachStage) {
    auto& window = launch();
    const auto sessions = seededSessions();
    // The home with two rows once the greeting has retired.
    FreeHomeBody& body = homeWithTwoRows(window, sessions);
    FreeHomeView& home = body.home();
    ASSERT_EQ(home.homeRecentSessions().size(), 2u);
    auto& tray = body.recentsSection().tray();
    EXPECT_EQ(tray.homeRows().rowCount(), 2);
    EXPECT_DOUBLE_EQ(tray.geometry(1000).height, 2 * 106 + 1);
    EXPECT_EQ(window.port().frame().height, home.homeTrayHeight(2));
    ASSERT_TRUE(shot(window, "1-home-two-rows"));

    // "See all" opens the list of ten.
    clickOn(window, body.recentsSection().seeAllButton());
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().allRecentsListProgress.get() == 1 && settled(home); }, 10));
    runLoopFor(1.0);
    EXPECT_EQ(window.port().frame().height, recentSessionDetailWindowHeight);
    EXPECT_EQ(tray.listRows().rowCount(), 10);
    EXPECT_EQ(home.recents().allRecentsRevealedRowCount.get(), 10);
    auto adjustment = tray.scrollList().get_vadjustment();
    const double overflow = adjustment->get_upper() - adjustment->get_page_size();
    EXPECT_GT(overflow, 400);
    EXPECT_NEAR(overflow, tray.geometry(tray.get_height()).overflow, 1.0);
    EXPECT_EQ(tray.topGradient().model().target().opacity, 0);
    EXPECT_EQ(tray.bottomGradient().model().target().opacity, 1);
    ASSERT_TRUE(shot(window, "2-all-recents-open"));

    // A few wheel clicks down: both gradients and both card edges.
    const Point listCentre = centreOf(window, tray.scrollList());
    wheel(window, listCentre, true, 3);
    ASSERT_TRUE(runLoopUntil([&] { return tray.scrollOffset() > 30; }, 10));
    runLoopFor(0.3);
    EXPECT_NEAR(tray.scrollOffset(), adjustment->get_value(), 0.26);
    EXPECT_EQ(tray.topGradient().model().target().opacity, 1);
    EXPECT_EQ(tray.bottomGradient().model().target().opacity, 1);
    EXPECT_GT(tray.topEdges().model().target().opacity, 0.9);
    ASSERT_TRUE(shot(window, "3-all-recents-scrolled"));

    // Far past the end: it stops at the overflow, without overshoot; the bottom edge has gone.
    wheel(window, listCentre, true, 40);
    ASSERT_TRUE(runLoopUntil([&] { return adjustment->get_value() >= overflow - 0.5; }, 10));
    runLoopFor(0.4);
    EXPECT_NEAR(adjustment->get_value(), overflow, 0.5);
    EXPECT_NEAR(tray.scrollOffset(), overflow, 0.26);
    EXPECT_EQ(tray.bottomGradient().model().target().opacity, 0);
    EXPECT_EQ(tray.bottomEdges().model().target().opacity, 0);
    ASSERT_TRUE(shot(window, "4-all-recents-end"));

    // Back past the top: 0, and nothing above it.
    wheel(window, listCentre, false, 60);
    ASSERT_TRUE(runLoopUntil([&] { return adjustment->get_value() <= 0.5; }, 10));
    runLoopFor(0.4);
    EXPECT_EQ(adjustment->get_value(), 0);
    EXPECT_EQ(tray.scrollOffset(), 0);
    EXPECT_EQ(tray.topGradient().model().target().opacity, 0);

    // A click on the first row opens its detail.
    clickOn(window, tray.listRows().row(0));
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().selectedRecentSessionID.get() == sessions[0].id; }, 10));
    ASSERT_TRUE(runLoopUntil([&] { return settled(home); }, 10));
    auto& detail = body.recentSessionDetail();
    ASSERT_TRUE(runLoopUntil([&] { return detail.backdrop().isReady(); }, 10));
    runLoopFor(0.9);
    EXPECT_EQ(detail.backdrop().blurCount(), 1);
    ASSERT_NE(detail.viewerCard(), nullptr);
    EXPECT_FALSE(detail.viewerCard()->showsEmptyState());
    EXPECT_EQ(detail.viewerCard()->numberLabel().get_text(), "Screenshot 1");
    EXPECT_DOUBLE_EQ(detail.viewerCard()->cardHeight(), 258);  // 1440 × 900
    for (int stage = 0; stage <= 5; ++stage) {
        withoutViewAnimation([&] { home.recents().recentSessionDetailRevealStage = stage; });
        runLoopFor(0.2);
        for (const auto& [bin, reveal] : detail.revealedRows())
            EXPECT_EQ(bin->model().current().opacity, stage >= reveal.stage ? 1.0 : 0.0) << stage;
        ASSERT_TRUE(shot(window, "5-detail-stage-" + std::to_string(stage)));
    }

    // Next screenshot, then back to the list through the back pill.
    home.recents().stepRecentScreenshot(+1);
    EXPECT_TRUE(runLoopUntil([&] { return detail.viewerCard()->numberLabel().get_text() == "Screenshot 2"; }, 5));
    clickOn(window, body.recentSessionBackButton());
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().selectedRecentSessionID.get() && settled(home); }, 10));
    runLoopFor(0.5);
    EXPECT_EQ(home.recents().allRecentsListProgress.get(), 1);
    EXPECT_EQ(window.port().frame().height, recentSessionDetailWindowHeight);

    // The session without screenshots: the empty state, and no delete-session button.
    tray.scrollList().get_vadjustment()->set_value(overflow);
    runLoopFor(0.3);
    clickOn(window, tray.listRows().row(9));
    ASSERT_TRUE(runLoopUntil(
        [&] { return home.recents().selectedRecentSessionID.get() == sessions[9].id && settled(home); }, 10));
    runLoopFor(0.9);
    ASSERT_NE(detail.viewerCard(), nullptr);
    EXPECT_TRUE(detail.viewerCard()->showsEmptyState());
    EXPECT_EQ(detail.deleteSessionButton(), nullptr);
    ASSERT_TRUE(shot(window, "6-detail-empty"));

    // "Close" after the back pill brings the home with its two rows.
    clickOn(window, body.recentSessionBackButton());
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().selectedRecentSessionID.get() && settled(home); }, 10));
    runLoopFor(0.5);
    clickOn(window, body.allRecentsToolbar().closeButton());
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().allRecentsListProgress.get() == 0 && settled(home); }, 10));
    runLoopFor(1.0);
    EXPECT_EQ(window.port().frame().height, home.homeTrayHeight(2));
    ASSERT_TRUE(shot(window, "7-home-after-close"));
}

TEST_F(RecentsViewsDisplay, TheTrayAndTheDetailMoveThroughTheirStagedSequences) {
    auto& window = launch();
    const auto sessions = seededSessions();
    FreeHomeBody& body = homeWithTwoRows(window, sessions);
    FreeHomeView& home = body.home();
    ASSERT_EQ(home.homeRecentSessions().size(), 2u);
    const double homeHeight = home.homeTrayHeight(2);

    // "See all": the tray grows with the window, then its list and toolbar come in.
    clickOn(window, body.recentsSection().seeAllButton());
    // The window shrinks from the home's 679 points to 616: pictured on its way.
    ASSERT_GT(homeHeight, recentSessionDetailWindowHeight + 40);
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().allRecentsListProgress.get() == 1; }, 5));
    ASSERT_TRUE(runLoopUntil([&] { return window.port().frame().height < homeHeight - 20; }, 10));
    ASSERT_TRUE(testing::pictureOfWindow(window, "recents", "8-tray-opening", 0));
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().allRecentsTransitionTask && settled(home); }, 10));
    runLoopFor(0.5);
    EXPECT_EQ(window.port().frame().height, recentSessionDetailWindowHeight);
    EXPECT_EQ(body.allRecentsToolbar().model().target().opacity, 1);
    ASSERT_TRUE(shot(window, "9-tray-open"));

    // "Close": back to the home's two rows and their height.
    clickOn(window, body.allRecentsToolbar().closeButton());
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().allRecentsListProgress.get() == 0; }, 5));
    ASSERT_TRUE(runLoopUntil([&] { return window.port().frame().height > recentSessionDetailWindowHeight + 20; }, 10));
    ASSERT_TRUE(testing::pictureOfWindow(window, "recents", "10-tray-closing", 0));
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().allRecentsTransitionTask && settled(home); }, 10));
    runLoopFor(0.5);
    EXPECT_EQ(window.port().frame().height, homeHeight);
    EXPECT_TRUE(home.recents().isRecentHeaderVisible.get());
    EXPECT_EQ(home.recents().allRecentsRevealedRowCount.get(), 0);
    ASSERT_TRUE(shot(window, "11-tray-closed"));

    // A prewarmed page, all but invisible over the home, gets its pictures ready before it shows.
    auto& detail = body.recentSessionDetail();
    withoutViewAnimation([&] { home.recents().runRecentSessionDetailOpenFirstStep(sessions[1].id); });
    ASSERT_TRUE(runLoopUntil([&] { return detail.viewerCard() && detail.viewerCard()->image().isShowingLevel(); }, 10));
    ASSERT_TRUE(shot(window, "12-detail-prewarmed-unseen"));
    withoutViewAnimation([&] { home.recents().finishRecentSessionDetailClose(std::nullopt, false); });

    // The first row on the home opens its detail: the list hands over, the stages come in.
    auto& tray = body.recentsSection().tray();
    clickOn(window, tray.homeRows().row(0));
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().selectedRecentSessionID.get() == sessions[0].id; }, 5));
    EXPECT_TRUE(home.recents().recentSessionOpenedFromHome.get());
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().recentSessionDetailRevealStage.get() == 1; }, 10));
    ASSERT_TRUE(shot(window, "13-detail-revealing"));
    ASSERT_TRUE(runLoopUntil([&] { return settled(home); }, 10));
    runLoopFor(0.6);
    EXPECT_EQ(home.recents().recentSessionDetailRevealStage.get(), 5);
    EXPECT_EQ(home.recents().recentSessionHandoffProgress.get(), 1);
    EXPECT_EQ(window.port().frame().height, recentSessionDetailWindowHeight);
    ASSERT_NE(detail.viewerCard(), nullptr);
    ASSERT_NE(detail.controlsRow(), nullptr);
    EXPECT_EQ(detail.viewerCard()->numberLabel().get_text(), "Screenshot 1");
    ASSERT_TRUE(shot(window, "14-detail-from-home"));

    // Next: the image shrinks and slides out, the second comes in from the right, showing its
    // picture while it still slides; one swap.
    auto& card = *detail.viewerCard();
    int swaps = 0;
    auto counting = home.recents().selectedRecentScreenshotIndex.observe([&](int) { ++swaps; });
    clickOn(window, detail.controlsRow()->next());
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().selectedRecentScreenshotIndex.get() == 1; }, 5));
    EXPECT_TRUE(home.recents().isRecentScreenshotNavigating.get());
    EXPECT_EQ(detail.viewerCard()->numberLabel().get_text(), "Screenshot 2");
    ASSERT_TRUE(runLoopUntil(
        [&] {
            return card.image().source() == sessions[0].fullScreenScreenshots[1].image && card.image().isShowingLevel();
        },
        5));
    EXPECT_TRUE(home.recents().isRecentScreenshotNavigating.get());
    // Pictured as it fades in (the screen shows a frame later than the model).
    ASSERT_TRUE(runLoopUntil([&] { return card.imageBin().model().current().opacity > 0.3; }, 5));
    ASSERT_TRUE(testing::pictureOfWindow(window, "recents", "15-detail-mid-swap", 0.03));
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().isRecentScreenshotNavigating.get(); }, 5));
    runLoopFor(0.3);
    counting.disconnect();
    EXPECT_EQ(swaps, 1);
    const Effect rest = detail.viewerCard()->imageBin().model().current();
    EXPECT_EQ(rest.opacity, 1);
    EXPECT_EQ(rest.offsetX, 0);
    EXPECT_EQ(rest.scale, 1);
    ASSERT_TRUE(shot(window, "16-detail-after-next"));

    // Back to the home.
    clickOn(window, body.recentSessionBackButton());
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().selectedRecentSessionID.get() && settled(home); }, 10));
    runLoopFor(0.5);
    EXPECT_EQ(window.port().frame().height, homeHeight);
    EXPECT_EQ(home.recents().recentSessionHandoffProgress.get(), 0);
    EXPECT_FALSE(home.isTopIdentityRetired.get());
    ASSERT_TRUE(shot(window, "17-home-after-detail"));
}

TEST_F(RecentsViewsDisplay, SteppingThroughTenScreenshotsKeepsTheLevelsOfOnlyTheFewNearTheOneShown) {
    auto& window = launch();
    auto sessions = seededSessions();
    auto& shots = sessions[0].fullScreenScreenshots;
    for (int k = int(shots.size()); k < 10; ++k) {
        SessionScreenshot more;
        more.id = Uuid::generate();
        more.image = ImageSource::bitmap(picture(1440, 900, 0xFF000000u | std::uint32_t(k * 0x151515), 0xFFF2C94C));
        more.capturedAt = sessions[0].date + k;
        shots.push_back(more);
    }
    FreeHomeBody& body = homeWithTwoRows(window, sessions);
    FreeHomeView& home = body.home();
    auto& detail = body.recentSessionDetail();
    const std::size_t sharedBefore = VelraCanvasImageLevelCache::shared().count();

    home.recents().openRecentSessionDetail(sessions[0]);
    ASSERT_TRUE(runLoopUntil([&] { return detail.viewerCard() != nullptr && settled(home); }, 10));
    for (int i = 0; i < 10; ++i) {
        // A step while the last one still slides is not taken.
        ASSERT_TRUE(runLoopUntil([&] { return !home.recents().isRecentScreenshotNavigating.get(); }, 10));
        if (i > 0) home.recents().stepRecentScreenshot(+1);
        ASSERT_TRUE(runLoopUntil(
            [&] {
                auto* card = detail.viewerCard();
                return card && card->image().source() == shots[std::size_t(i)].image && card->image().isShowingLevel();
            },
            10))
            << "screenshot " << i + 1;
    }
    // Each was shown from a level of its own (1440 x 900 drawn 380 points wide); only the ones
    // near the screenshot shown are still kept, none in the shared cache.
    EXPECT_LE(recentScreenshotViewerLevels().count(), kRecentScreenshotLevelsKept);
    EXPECT_EQ(VelraCanvasImageLevelCache::shared().count(), sharedBefore);

    // A step back shows the screenshot again, from its kept level or decoded anew.
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().isRecentScreenshotNavigating.get(); }, 10));
    home.recents().stepRecentScreenshot(-1);
    EXPECT_TRUE(runLoopUntil(
        [&] {
            auto* card = detail.viewerCard();
            return card && card->image().source() == shots[8].image && card->image().isShowingLevel();
        },
        10));
    ASSERT_TRUE(shot(window, "18-tenth-screenshot-and-back"));
}

}  // namespace
}  // namespace velra
