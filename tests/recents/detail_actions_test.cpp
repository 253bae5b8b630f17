// The session detail's actions without a display: what the sheet is asked to delete, the viewer's pages and
// the way the detail follows them, the info lines, and the stored retention setting.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "home/home_harness.h"
#include "recents/RecentsLayout.h"
#include "viewer/FakeViewerWindow.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra::testing {

namespace {

// Exercises a session's detail through the home's recents model, with fake viewer windows in place
// of real ones. seed() rewrites the first of two recents into a known session and opens its
// detail, so it has to run before a test selects, deletes or opens anything. The tests then set
// the selected screenshot index, call an action, and read what it left behind: the pending
// deletion, the shared viewer's pages or the index itself. The retention test at the end needs no
// home and works on the stored defaults alone.
struct DetailActionsTest : HomeTest {
    velra::testing::SharedViewerOnFakeWindows viewerWindows;

    void seed(int shots, RecentSessionKind kind = RecentSessionKind::image) {
        giveRecents(2);
        auto sessions = home->recents().recentSessions.get();
        // The edits go to a copy of the list, and nothing changes in the home until the whole list
        // is assigned back below.
        sessions[0].kind = kind;
        sessions[0].title = "Landing page";
        sessions[0].previewImage = ImageSource::bitmap(Image::filled(40, 20, 0xFF102030));
        // Screenshot k gets a new id and the path /shots/k.png; the fixture writes no such files,
        // so these tests can compare sources but not pixels.
        for (int k = 0; k < shots; ++k)
            sessions[0].fullScreenScreenshots.push_back(
                {Uuid::generate(), ImageSource::file("/shots/" + std::to_string(k) + ".png", 1920, 1080),
                 std::filesystem::path("/shots/" + std::to_string(k) + ".png"), double(k)});
        home->recents().recentSessions = sessions;
        completeSetUp();
        restAfterEntrance(3);
        home->recents().openRecentSessionDetail(session());
        // The opening transition has to end before a test acts on the detail. Forty steps of 0.1
        // bound the wait, so a transition that never ends cannot hang the run.
        for (int k = 0; k < 40 && home->recents().isRecentSessionTransitioning.get(); ++k) runFor(0.1);
    }
    // Looks the first session up again at each call, so expectations follow the current list; it
    // needs the sessions that seed() puts there.
    const Session& session() { return home->recents().recentSessions.get()[0]; }
};

TEST_F(DetailActionsTest, CandidatesNameWhatTheSheetDeletes) {
    using Kind = RecentSessionKind;
    const struct {
        Kind kind;
        bool thumbnail;
    } kinds[] = {{Kind::image, false}, {Kind::figma, true}, {Kind::url, true}};
    for (const auto& k : kinds) {
        // A new home for each kind keeps the selection and pending request of the previous round
        // out of this one.
        makeHome();
        seed(3, k.kind);
        // The index counts from zero while the names count from one: index 2 is the last of three
        // shots and reads "Screenshot 3".
        home->recents().selectedRecentScreenshotIndex = 2;
        home->recents().requestRecentScreenshotDeletion();
        ASSERT_TRUE(pendingScreenshotDeletion.get());
        // Copied, because the session request below replaces the pending value.
        const auto shot = *pendingScreenshotDeletion.get();
        EXPECT_EQ(shot.id, session().fullScreenScreenshots[2].id);
        EXPECT_EQ(shot.image.file(), session().fullScreenScreenshots[2].image.file());
        EXPECT_EQ(shot.title, "Delete \u201CScreenshot 3\u201D?");
        EXPECT_EQ(shot.detail, "This can't be undone. The file will be removed and moved to Trash.");
        EXPECT_EQ(shot.previewTitle, "Image selected");
        EXPECT_EQ(shot.previewName, "Screenshot 3");
        // A single screenshot never asks for the source thumbnail, even in the figma and url
        // sessions whose whole-session request does.
        EXPECT_FALSE(shot.presentsSourceThumbnail);

        home->recents().requestRecentSessionDeletion(session());
        const auto whole = *pendingScreenshotDeletion.get();
        EXPECT_EQ(whole.id, session().id);
        // The preview is a bitmap in memory with no file behind it, so it is matched by generation
        // instead of by path.
        EXPECT_EQ(whole.image.generation(), session().previewImage.generation());
        EXPECT_EQ(whole.title, "Delete \u201CLanding page\u201D?");
        EXPECT_EQ(whole.detail, "The session folder will be removed and moved to Trash.");
        EXPECT_EQ(whole.previewTitle, "Session selected");
        EXPECT_EQ(whole.previewName, "Landing page");
        EXPECT_EQ(whole.presentsSourceThumbnail, k.thumbnail);
    }

    // Without a selected screenshot nothing is asked.
    home->recents().selectedRecentScreenshotIndex = 3;
    // The loop leaves a session request pending; without this reset the check below would see that
    // one. Index 3 is one past the last of the three shots.
    pendingScreenshotDeletion = std::nullopt;
    home->recents().requestRecentScreenshotDeletion();
    EXPECT_FALSE(pendingScreenshotDeletion.get());
}

TEST_F(DetailActionsTest, TheViewerGetsEveryScreenshotAndTheDetailFollowsItsPage) {
    seed(3);
    auto& viewer = VelraQuickViewerWindowCoordinator::shared();
    home->recents().selectedRecentScreenshotIndex = 1;
    home->recents().openSessionScreenshotsInViewer(false);
    ASSERT_TRUE(viewer.view());
    EXPECT_FALSE(viewer.view()->editor().isEditorMode.get());
    EXPECT_EQ(viewer.view()->editor().selectedIndex.get(), 1);
    const auto& items = viewer.view()->items;
    // Stops the test on a wrong count, since the loop below indexes three items.
    ASSERT_EQ(items.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& shot = session().fullScreenScreenshots[k];
        EXPECT_EQ(items[k].id, shot.id);
        EXPECT_EQ(items[k].fileURL, shot.fileURL);
        EXPECT_EQ(items[k].image.file(), shot.image.file());
        EXPECT_EQ(items[k].sessionTitle, "Landing page");
        // Sources only: opening decodes nothing.
        EXPECT_FALSE(items[k].image.image());
    }
    // Calls the page callback directly, as turning to the third page would.
    viewer.view()->onIndexChange(2);
    EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), 2);

    // Open Editor: the editor at the selected page; with nothing selected it does nothing.
    auto* first = viewerWindows.windows.made.back();
    home->recents().openEditorFromRecentDetail();
    EXPECT_TRUE(first->closed) << "the open viewer closes before the next opens";
    ASSERT_EQ(viewerWindows.windows.made.size(), 2u);
    EXPECT_TRUE(viewer.view()->editor().isEditorMode.get());
    // The editor opens on index 2, which came from the viewer's page change above and not from the
    // 1 set at the start.
    EXPECT_EQ(viewer.view()->editor().currentItem().id, session().fullScreenScreenshots[2].id);
    // With three shots the valid indices are 0 to 2, so 5 selects nothing and the window count
    // stays at two.
    home->recents().selectedRecentScreenshotIndex = 5;
    home->recents().openEditorFromRecentDetail();
    EXPECT_EQ(viewerWindows.windows.made.size(), 2u);

    // Once another session shows, the viewer's page no longer moves this detail.
    home->recents().selectedRecentScreenshotIndex = 0;
    home->recents().selectedRecentSessionID = home->recents().recentSessions.get()[1].id;
    // Page 1 differs from the selected 0, so a callback that still moved the detail would show.
    viewer.view()->onIndexChange(1);
    EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), 0);
}

TEST_F(DetailActionsTest, InfoLinesCountTheScreenshots) {
    // Zero and two take the plural, one the singular.
    for (int count : {0, 1, 2}) {
        makeHome();
        seed(count);
        const auto lines = home->recents().sessionDetailInfoLines(session());
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "Source \u2022 Landing page");
        EXPECT_EQ(lines[1], recentLongDateText(session().date));
        EXPECT_EQ(lines[2], std::to_string(count) + (count == 1 ? " Screenshot captured" : " Screenshots captured"));
        EXPECT_EQ(lines[3], retentionNoticeText(session().date, savedRetentionPeriod.get()));
    }
}

TEST(RecentRetention, StoredValuesRead) {
    const struct {
        const char* stored;  // JSON, or null for none
        RecentRetentionPeriod period;
    } cases[] = {
        {"10", RecentRetentionPeriod::tenDays},        {"0", RecentRetentionPeriod::untilDeleted},
        {"30", RecentRetentionPeriod::thirtyDays},     {"7", RecentRetentionPeriod::thirtyDays},
        {"\"10\"", RecentRetentionPeriod::thirtyDays}, {nullptr, RecentRetentionPeriod::thirtyDays},
    };
    for (const auto& c : cases) {
        // Each case starts from empty defaults, so the null case really reads an absent value.
        UserDefaults::resetStandardForTesting();
        // Parsing keeps the JSON type: 10 is stored as a number and selects ten days, while "10"
        // in quotes is stored as a string and falls back to thirty, as the unlisted number 7 does.
        if (c.stored) UserDefaults::standard().set("velra.recentRetentionDays", nlohmann::json::parse(c.stored));
        EXPECT_EQ(storedRecentRetentionPeriod(), c.period) << (c.stored ? c.stored : "none");
    }
}

}  // namespace

}  // namespace velra::testing
