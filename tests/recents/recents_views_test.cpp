// The recents views' rules without a display: the tray's heights, edges and scroll offsets, the
// viewer's geometry, the dates and the retention notice, the selection accessors, the guards of the
// tray's and the detail's opens and closes, and where closing the detail takes the window.

#include <gtest/gtest.h>

#include "home/home_harness.h"
#include "recents/FreeHomeUndoToastRow.h"
#include "recents/RecentsLayout.h"
#include "scroll_requests.h"
#include "viewer/FakeViewerWindow.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra::testing {

namespace {

// Locale and time zone go in as arguments, so the expected strings do not depend on the settings
// of the machine that runs the tests.
const RecentDateFormatting kUS{"en_US", "UTC"};
// 2026-03-04 12:00 UTC and 2025-01-31 12:00 UTC, in seconds since 1970.
constexpr double kMarch4 = 1772625600;
constexpr double kJanuary31 = 1738324800;

TEST(RecentsLayout, ContainerHeightsFollowTheRowsTheSpaceAndTheExpansion) {
    // The expected numbers fit 107 points a row less 1, so 2 rows take 213 and 10 take 1069.
    // Closed, the list is as tall as its home rows; open, it takes the offered space up to the
    // full height; in between it moves linearly. Overflow is the full height less the height
    // given: 5 rows closed are 534 - 213 = 321. A negative offer counts as 0, which leaves all 320
    // points of 3 rows as overflow.
    const struct {
        double offered;
        int listed, homeRows;
        double progress;
        double height, overflow;
    } cases[] = {
        {500, 0, 0, 0, 0, 0},       {500, 1, 1, 0, 106, 0},       {500, 5, 2, 0, 213, 321},
        {568, 10, 2, 1, 568, 501},  {2000, 10, 2, 1, 1069, 0},    {568, 10, 2, 0.5, 213 + (568 - 213) * 0.5, 1069 - 390.5},
        {-5, 3, 2, 1, 0, 320},
    };
    for (const auto& c : cases) {
        const auto g = recents_layout::listGeometry(c.offered, c.listed, c.homeRows, c.progress);
        EXPECT_DOUBLE_EQ(g.height, c.height) << c.listed << " in " << c.offered;
        EXPECT_DOUBLE_EQ(g.overflow, c.overflow) << c.listed << " in " << c.offered;
    }
    // The full height ignores the offered space: 10 rows stay 1069 although only 568 points are
    // given.
    EXPECT_DOUBLE_EQ(recents_layout::listGeometry(568, 10, 2, 1).fullHeight, 1069);
    // The header shrinks linearly from 48 points to nothing as the tray opens, so half open gives
    // 24.
    EXPECT_DOUBLE_EQ(recents_layout::sectionHeaderHeight(0), 48);
    EXPECT_DOUBLE_EQ(recents_layout::sectionHeaderHeight(0.5), 24);
    EXPECT_DOUBLE_EQ(recents_layout::sectionHeaderHeight(1), 0);
}

TEST(RecentsLayout, EdgesAndGradientsFollowTheScrollOffset) {
    // Scrolled by 13 points: the top cards show 4.5 and 8 points.
    EXPECT_DOUBLE_EQ(recents_layout::topEdgeProgress(13), 0.5);
    EXPECT_DOUBLE_EQ(recents_layout::backCardDepth(0.5), 4.5);
    EXPECT_DOUBLE_EQ(recents_layout::frontCardDepth(0.5), 8);
    // At rest the back card still shows half a point, and its depth grows from there with the
    // progress.
    EXPECT_DOUBLE_EQ(recents_layout::backCardDepth(0), 0.5);
    EXPECT_DOUBLE_EQ(recents_layout::topEdgeProgress(0), 0);
    // Progress stops at 1 however far the list is scrolled, so the card depths stop growing too.
    EXPECT_DOUBLE_EQ(recents_layout::topEdgeProgress(400), 1);
    // The bottom edges fade over the last 26 points and are gone at the end.
    EXPECT_DOUBLE_EQ(recents_layout::bottomEdgeProgress(0, 501), 1);
    // 501 - 488 leaves 13 points to scroll, half of the 26 over which the edge fades.
    EXPECT_DOUBLE_EQ(recents_layout::bottomEdgeProgress(488, 501), 0.5);
    EXPECT_DOUBLE_EQ(recents_layout::bottomEdgeProgress(501, 501), 0);
    // An offset past the end, as in a bounce, gives 0 and not a negative progress.
    EXPECT_DOUBLE_EQ(recents_layout::bottomEdgeProgress(600, 501), 0);
}

TEST(RecentsLayout, ScrollOffsetsAreClampedAndSmallMovesIgnored) {
    // The reported offset is first held between 0 and the overflow, then compared with the stored
    // one; nullopt means nothing is written. From a stored 100, a report of 100.2 is dropped and
    // 100.3 is kept. With no overflow, 50 becomes 0, which equals the stored value, so nothing is
    // stored.
    const struct {
        double reported, overflow, stored;
        std::optional<double> stores;
    } cases[] = {
        {-40, 501, 10, 0.0}, {-40, 501, 0, std::nullopt}, {900, 501, 0, 501.0}, {100.2, 501, 100, std::nullopt},
        {100.3, 501, 100, 100.3}, {50, 0, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recents_layout::scrollOffsetUpdate(c.reported, c.overflow, c.stored), c.stores) << c.reported << " " << c.stored;
}

TEST(RecentsLayout, ViewerImageHeights) {
    // The image is 380 points wide and keeps its proportions in whole points: 380 * 1080 / 1920 =
    // 213.75 gives 214. Sides below 1 count as 1, so an empty size gives a 380 square and 0.5 by
    // 300 gives 380 * 300 = 114000. A very flat image still gets 1 point.
    const struct {
        double w, h, image;
    } cases[] = {{1920, 1080, 214}, {1440, 900, 238}, {800, 800, 380}, {0, 0, 380}, {10000, 10, 1}, {0.5, 300, 114000}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(recents_layout::screenshotImageHeight(c.w, c.h), c.image) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(recents_layout::screenshotCardHeight(c.w, c.h), c.image + 20);
    }
}

TEST(RecentsDates, TodayOrTheShortDateAndTheRetentionNotice) {
    EXPECT_EQ(recentRowDateText(kMarch4 - 3600, kMarch4, kUS), "Today");
    EXPECT_EQ(recentRowDateText(kMarch4 - 86400, kMarch4, kUS), "Mar 3");
    // The same month and day a year earlier is not today, so the year has to take part in the
    // comparison.
    EXPECT_EQ(recentRowDateText(kMarch4 - 365 * 86400.0, kMarch4, kUS), "Mar 4");
    // Midnight is the edge of today in the user's zone, not in UTC.
    EXPECT_EQ(recentRowDateText(kMarch4 - 13 * 3600, kMarch4, {"en_US", "America/New_York"}), "Mar 3");
    EXPECT_EQ(recentLongDateText(kMarch4, kUS), "Mar 4, 2026");
    // The locale decides the order of day and month and the month's name, not just the language of
    // one word.
    EXPECT_EQ(recentRowDateText(kMarch4 - 86400, kMarch4, {"de_DE", "UTC"}), "3. März");

    EXPECT_EQ(retentionNoticeText(kJanuary31, RecentRetentionPeriod::untilDeleted, kUS),
              "This session will be kept until you delete it");
    // The period is counted in days, not as a calendar month: 28 days from January 31, 2025 is
    // February 28, and 2 more make March 2.
    EXPECT_EQ(retentionNoticeText(kJanuary31, RecentRetentionPeriod::thirtyDays, kUS),
              "This session will be auto removed on Mar 2, 2025");
    EXPECT_EQ(retentionNoticeText(kJanuary31, RecentRetentionPeriod::tenDays, kUS),
              "This session will be auto removed on Feb 10, 2025");
}

TEST(RecentsUndoToasts, Messages) {
    PendingScreenshotUndo shot;
    // The index counts from 0 and the shown number from 1, so index 2 goes with Screenshot 3.
    shot.originalIndex = 2;
    shot.displayNumber = 3;
    EXPECT_EQ(FreeHomeUndoToastRow::screenshotMessage(shot), "Screenshot 3 moved to Trash");
    PendingSessionUndo session;
    // A long title with quotation marks of its own goes into the message whole, neither shortened
    // nor changed.
    session.session.title = std::string(300, 'x') + " \u201Cquoted\u201D";
    EXPECT_EQ(FreeHomeUndoToastRow::sessionMessage(session),
              "Session \u201C" + session.session.title + "\u201D was deleted");
}

struct RecentsViewsTest : HomeTest {
    velra::testing::SharedViewerOnFakeWindows viewerWindows;

    // `count` sessions, the first with `shots` screenshots, on a home that shows them.
    void seed(int count, int shots = 2) {
        giveRecents(count);
        // This is a copy: the screenshots are added to it and the whole list is then assigned back
        // in one step. With a count of 0 the loop's empty check keeps it from touching a first
        // session that is not there.
        auto sessions = home->recents().recentSessions.get();
        for (int k = 0; k < shots && !sessions.empty(); ++k)
            sessions[0].fullScreenScreenshots.push_back({Uuid::generate(), {}, std::nullopt, 0});
        home->recents().recentSessions = sessions;
        completeSetUp();
        restAfterEntrance(3);
    }
    // The reference is meant for immediate use. Once a session is removed, the same index names
    // another one, so tests that delete copy the ID first.
    const Session& session(int i) { return home->recents().recentSessions.get()[std::size_t(i)]; }
    void openDetail(int i) {
        home->recents().openRecentSessionDetail(session(i));
        runFor(2);
        // A failed ASSERT leaves only this helper; the test that called it carries on.
        ASSERT_FALSE(home->recents().isRecentSessionTransitioning.get());
    }
    void openTray() {
        // This takes effect only with at least one session, a closed tray and no detail in motion,
        // so a test that needs both opens the tray before the detail.
        home->recents().openAllRecents();
        runFor(1);
        ASSERT_EQ(home->recents().allRecentsListProgress.get(), 1);
    }
};

TEST_F(RecentsViewsTest, SelectionAccessorsNeverReachPastTheList) {
    seed(3, 2);
    // An ID that matches no listed session selects neither a session nor a screenshot, although
    // the list itself is not empty.
    home->recents().selectedRecentSessionID = Uuid::generate();
    EXPECT_FALSE(home->recents().selectedRecentSession());
    EXPECT_FALSE(home->recents().selectedRecentScreenshot());
    home->recents().selectedRecentSessionID = session(0).id;
    home->recents().selectedRecentScreenshotIndex = 1;
    ASSERT_TRUE(home->recents().selectedRecentScreenshot());
    EXPECT_EQ(home->recents().selectedRecentScreenshot()->id, session(0).fullScreenScreenshots[1].id);
    // With two screenshots, index 2 is one past the end; it gives nothing instead of falling back
    // to the last one.
    home->recents().selectedRecentScreenshotIndex = 2;
    EXPECT_FALSE(home->recents().selectedRecentScreenshot());
    home->recents().selectedRecentScreenshotIndex = -1;
    EXPECT_FALSE(home->recents().selectedRecentScreenshot());
    // Another account's list selects nothing.
    home->recents().selectedRecentScreenshotIndex = 0;
    // The selected ID still matches a listed session here; the account alone makes the selection
    // empty.
    home->recents().loadedRecentAccountID = std::string("0A1B2C3D-0000-4000-8000-000000000000");
    EXPECT_FALSE(home->recents().selectedRecentSession());
}

TEST_F(RecentsViewsTest, SeeAllOpensOnlyFromTheClosedTrayAndCloseOnlyFromTheOpenOne) {
    // Nothing to open.
    seed(0);
    home->recents().openAllRecents();
    runFor(1);
    EXPECT_EQ(home->recents().allRecentsListProgress.get(), 0);
    EXPECT_TRUE(sizer.requests.empty());

    seed(5);
    // Any progress other than exactly 0 blocks opening, even 0.001, so a tray that has just begun
    // to move is not started again.
    for (double progress : {0.001, 0.5, 1.0}) {
        home->recents().allRecentsListProgress = progress;
        home->recents().openAllRecents();
        runFor(1);
        EXPECT_EQ(home->recents().allRecentsListProgress.get(), progress);
    }
    home->recents().allRecentsListProgress = 0;
    // The tray is closed here, so the moving detail is the only thing that holds the opening back.
    home->recents().isRecentSessionTransitioning = true;
    home->recents().openAllRecents();
    runFor(1);
    EXPECT_EQ(home->recents().allRecentsListProgress.get(), 0);
    EXPECT_TRUE(sizer.requests.empty());
    home->recents().isRecentSessionTransitioning = false;

    home->recents().openAllRecents();
    runFor(1);
    EXPECT_EQ(home->recents().allRecentsListProgress.get(), 1);
    // All five rows are revealed, not just the two that the home shows.
    EXPECT_EQ(home->recents().allRecentsRevealedRowCount.get(), 5);
    EXPECT_TRUE(home->recents().isAllRecentsToolbarVisible.get());
    EXPECT_FALSE(home->recents().isRecentHeaderVisible.get());
    // Exactly one request in total also shows that the refused openings above never asked for a
    // new window height.
    EXPECT_EQ(sizer.heights(), std::vector<double>{616});

    // Close waits for the list to be fully open.
    home->recents().allRecentsListProgress = 0.999;
    home->recents().closeAllRecents();
    runFor(1);
    EXPECT_EQ(home->recents().allRecentsListProgress.get(), 0.999);
    home->recents().allRecentsListProgress = 1;
    // The recorder is created after the tray has opened, so it holds only the scrolls that closing
    // asks for. The comparison below checks their order as well.
    velra::testing::ScrollRequests scrolls(home->recents());
    home->recents().closeAllRecents();
    runFor(1);
    EXPECT_EQ(home->recents().allRecentsListProgress.get(), 0);
    EXPECT_EQ(scrolls.requests, (std::vector<velra::testing::ScrollRequests::Scroll>{
                                    velra::testing::ScrollRequests::Scroll::backToTopIfScrolled,
                                    velra::testing::ScrollRequests::Scroll::restart}));
    EXPECT_TRUE(home->recents().isRecentHeaderVisible.get());
    EXPECT_EQ(sizer.lastHeight(), home->homeTrayHeight(2));
}

TEST_F(RecentsViewsTest, ARowOpensTheDetailOnlyWhenNoneIsOpenOrMoving) {
    seed(3);
    home->recents().openRecentSessionDetail(session(1));
    // Selection, moving flag and origin are set within the call, before any time has run. That is
    // what lets the very next click be refused.
    EXPECT_EQ(home->recents().selectedRecentSessionID.get(), session(1).id);
    EXPECT_TRUE(home->recents().isRecentSessionTransitioning.get());
    EXPECT_TRUE(home->recents().recentSessionOpenedFromHome.get());
    EXPECT_EQ(home->recents().recentSessionPrewarmOpacity.get(), 0.001);

    // Moving: a second row changes nothing.
    home->recents().openRecentSessionDetail(session(2));
    EXPECT_EQ(home->recents().selectedRecentSessionID.get(), session(1).id);
    // The two waits bracket the end of the opening: still moving after 1.34 seconds, at rest after
    // 1.36.
    runFor(1.34);
    EXPECT_TRUE(home->recents().isRecentSessionTransitioning.get());
    runFor(0.02);
    EXPECT_FALSE(home->recents().isRecentSessionTransitioning.get());
    EXPECT_TRUE(home->recents().isRecentSessionDetailVisible.get());
    EXPECT_EQ(home->recents().recentSessionDetailRevealStage.get(), 5);
    EXPECT_EQ(sizer.lastHeight(), 616);

    // Open: still nothing.
    home->recents().openRecentSessionDetail(session(2));
    EXPECT_EQ(home->recents().selectedRecentSessionID.get(), session(1).id);
}

TEST_F(RecentsViewsTest, ClosingTheDetailTakesTheWindowWhereTheTableSays) {
    // Without a removal the window goes back to where the detail was opened from. A removal that
    // leaves other sessions always ends in the open tray, scrolled to its top, even when the
    // detail came from the home. Removing the last session leaves the plain options home.
    const struct {
        const char* name;
        int sessions;
        bool fromTray;
        int removing;  // index of the session pending removal, -1: none
        bool restored;
        bool trayOpenAfter;
    } cases[] = {
        {"home, five sessions", 5, false, -1, false, false},
        {"home, one session", 1, false, -1, false, false},
        {"tray", 5, true, -1, false, true},
        {"removal from home", 5, false, 0, true, true},
        {"removal from tray", 5, true, 0, true, true},
        {"the last session", 1, false, 0, false, false},
    };
    for (const auto& c : cases) {
        makeHome();
        sizer.requests.clear();
        seed(c.sessions);
        // The height is worked out before closing, while the count still includes the session to
        // be removed. The home shows at most two rows, so five sessions give the height for 2 and
        // one session the height for 1.
        const double expected = c.removing < 0 ? (c.fromTray ? 616 : home->homeTrayHeight(std::min(c.sessions, 2)))
                                : c.sessions > 1 ? 616
                                                 : home->optionsHomeHeight();
        if (c.fromTray) openTray();
        openDetail(0);
        const Uuid id = session(0).id;
        // Setting this ID only marks the session; closing the detail is what takes it off the list
        // and clears the mark.
        if (c.removing >= 0) home->recents().pendingRecentSessionRemovalID = session(c.removing).id;
        velra::testing::ScrollRequests scrolls(home->recents());
        // Opening the tray and the detail may have resized the window, so the list is emptied to
        // leave only what closing requests.
        sizer.requests.clear();
        home->recents().closeRecentSessionDetail();
        EXPECT_TRUE(home->recents().isRecentSessionTransitioning.get()) << c.name;
        EXPECT_FALSE(home->recents().isRecentSessionFooterFadeVisible.get()) << c.name;
        EXPECT_EQ(scrolls.count(velra::testing::ScrollRequests::Scroll::backToTop), c.restored ? 1 : 0) << c.name;
        // A second click while it closes starts nothing.
        home->recents().closeRecentSessionDetail();
        runFor(1.45);
        EXPECT_EQ(sizer.heights(), std::vector<double>{expected}) << c.name;
        // The selection outlives most of the animation: still set after 1.45 seconds, cleared by
        // 1.47 together with the moving flag.
        EXPECT_TRUE(home->recents().selectedRecentSessionID.get()) << c.name;
        runFor(0.02);
        EXPECT_FALSE(home->recents().isRecentSessionTransitioning.get()) << c.name;
        EXPECT_FALSE(home->recents().selectedRecentSessionID.get()) << c.name;
        EXPECT_EQ(home->recents().allRecentsListProgress.get() == 1, c.trayOpenAfter) << c.name;
        const bool stillListed =
            std::any_of(home->recents().recentSessions.get().begin(), home->recents().recentSessions.get().end(),
                        [&](const Session& s) { return s.id == id; });
        // Each removing case marks index 0, the same session whose detail was open, so the ID is
        // gone exactly in those cases.
        EXPECT_EQ(stillListed, c.removing < 0) << c.name;
        EXPECT_FALSE(home->recents().pendingRecentSessionRemovalID.get()) << c.name;
    }
}

TEST_F(RecentsViewsTest, ClosingTheDetailClosesTheViewerOnlyWhenItShowsThisSession) {
    auto& coordinator = VelraQuickViewerWindowCoordinator::shared();
    seed(3, 3);
    openDetail(0);
    home->recents().selectedRecentScreenshotIndex = 2;
    home->recents().openSessionScreenshotsInViewer(false);
    ASSERT_TRUE(coordinator.view());
    EXPECT_EQ(coordinator.view()->items.size(), 3u);
    // The viewer opens on the screenshot selected in the detail, and the false passed above means
    // it does not start in editor mode.
    EXPECT_EQ(coordinator.view()->editor().selectedIndex.get(), 2);
    EXPECT_FALSE(coordinator.view()->editor().isEditorMode.get());
    // The window is fetched before closing because the coordinator no longer gives one afterwards.
    // No time runs before the checks, so the viewer closes within the call itself.
    auto* window = viewerWindows.windows.made.back();
    home->recents().closeRecentSessionDetail();
    EXPECT_TRUE(window->closed);
    EXPECT_FALSE(coordinator.viewerWindow());
    runFor(2);

    // Another session in the viewer stays.
    coordinator.openViewer(session(0).id, {{Uuid::generate(), {}, std::nullopt, "A"}}, 0, false);
    // Only the first session was given screenshots, so session 1 has none to put in place of what
    // the viewer shows.
    openDetail(1);
    home->recents().openSessionScreenshotsInViewer(true);  // no screenshots: nothing
    home->recents().closeRecentSessionDetail();
    runFor(2);
    EXPECT_TRUE(coordinator.viewerWindow());
    EXPECT_EQ(coordinator.viewerSessionID, session(0).id);
}

TEST_F(RecentsViewsTest, SteppingStaysWithinTheScreenshots) {
    seed(2, 3);
    openDetail(0);
    home->recents().stepRecentScreenshot(-1);
    EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), 0);
    // Three steps over three screenshots go 0, 1, 2 and stay at 2. Each gets a second to finish,
    // since a step is ignored while another is under way.
    for (int i = 0; i < 3; ++i) {
        home->recents().stepRecentScreenshot(+1);
        runFor(1);
    }
    EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), 2);
    home->recents().isRecentScreenshotNavigating = true;
    home->recents().stepRecentScreenshot(-1);
    runFor(1);
    EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), 2);
}

TEST_F(RecentsViewsTest, DeletionRequestsNameWhatTheSheetDeletes) {
    seed(2, 3);
    openDetail(0);
    home->recents().selectedRecentScreenshotIndex = 2;
    home->recents().requestRecentScreenshotDeletion();
    ASSERT_TRUE(pendingScreenshotDeletion.get());
    EXPECT_EQ(pendingScreenshotDeletion.get()->title, "Delete \u201CScreenshot 3\u201D?");
    EXPECT_EQ(pendingScreenshotDeletion.get()->previewName, "Screenshot 3");
    EXPECT_EQ(pendingScreenshotDeletion.get()->id, session(0).fullScreenScreenshots[2].id);
    // The callback is copied out first, because confirming empties the request that holds it.
    auto confirm = pendingScreenshotDeletion.get()->confirm;
    confirm();
    EXPECT_FALSE(pendingScreenshotDeletion.get());
    EXPECT_EQ(session(0).fullScreenScreenshots.size(), 2u);
    // The deleted screenshot was the last, at index 2, so the selection moves back to 1, the new
    // last one.
    EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), 1);

    // Session deletions go through the same pending request as screenshots, but without a source
    // thumbnail.
    home->recents().requestRecentSessionDeletion(session(0));
    EXPECT_EQ(pendingScreenshotDeletion.get()->title, "Delete \u201C" + session(0).title + "\u201D?");
    EXPECT_EQ(pendingScreenshotDeletion.get()->presentsSourceThumbnail, false);
    const Uuid id = session(0).id;
    confirm = pendingScreenshotDeletion.get()->confirm;
    confirm();
    // Confirming only marks the session. The list shrinks later, while the detail closes, which is
    // why two seconds pass before the count is checked.
    EXPECT_EQ(home->recents().pendingRecentSessionRemovalID.get(), id);
    runFor(2);
    EXPECT_EQ(home->recents().recentSessions.get().size(), 1u);
    EXPECT_EQ(home->recents().allRecentsListProgress.get(), 1);  // the tray comes back with the rest
}

}  // namespace

}  // namespace velra::testing
