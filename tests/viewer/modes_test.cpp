// The switch between Quick Look and the editor, on the virtual clock: what each sequence has done
// at given times, switches made mid-way, and the page Quick Look returns to.

#include <gtest/gtest.h>

#include "ui/ViewAnimation.h"
#include "viewer/ViewerModeFixture.h"

namespace velra::testing {

namespace {

// Filled by position in the tables below, and the six bools come first in a row, so two swapped
// fields would still compile and compare the wrong things. Keep this order the same as in
// snapshot().
struct Snapshot {
    bool mode, quickLook, canvas, entry, toolbar, expanded;
    double offsetX;
    int reveal;
};

Snapshot snapshot(VelraQuickViewerView& v) {
    return {v.editor().isEditorMode.get(),         v.isQuickLookSurfaceMounted.get(), v.isEditorCanvasMounted.get(),
            v.isEditorEntryVisible.get(), v.isEditorToolbarVisible.get(),    v.isEditorToolbarExpanded.get(),
            v.editorToolbarOffsetX.get(), v.editorToolbarRevealCount.get()};
}

// Compares field by field with non-fatal checks, so one wrong moment shows every field that
// differs. `t` just labels the messages; the caller must already have moved the clock there.
void expectSnapshot(VelraQuickViewerView& v, const Snapshot& want, double t) {
    const Snapshot got = snapshot(v);
    EXPECT_EQ(got.mode, want.mode) << "at " << t;
    EXPECT_EQ(got.quickLook, want.quickLook) << "at " << t;
    EXPECT_EQ(got.canvas, want.canvas) << "at " << t;
    EXPECT_EQ(got.entry, want.entry) << "at " << t;
    EXPECT_EQ(got.toolbar, want.toolbar) << "at " << t;
    EXPECT_EQ(got.expanded, want.expanded) << "at " << t;
    EXPECT_DOUBLE_EQ(got.offsetX, want.offsetX) << "at " << t;
    EXPECT_EQ(got.reveal, want.reveal) << "at " << t;
}

}  // namespace

TEST(ModesTest, EntryStagesTheToolbarAndRemovesTheQuickLookSurface) {
    ViewerModeFixture m;
    auto& v = m.view();
    std::optional<Animation> modeAnimation;
    // The animation has to be read inside the observer, while the mode is being set; a look after
    // the turn could no longer tell which animation carried the change.
    v.editor().isEditorMode.observe([&](bool) { modeAnimation = currentViewAnimation(); });
    v.enterEditorMode();
    // Runs the entry's first step without letting time pass, so the mode, its animation and its
    // one report are checked before the timed steps.
    m.clock.runDue();
    ASSERT_TRUE(modeAnimation);
    EXPECT_DOUBLE_EQ(modeAnimation->duration, 0.82);
    EXPECT_EQ(m.modeChanges, std::vector<bool>{true});
    EXPECT_DOUBLE_EQ(v.editorSurfaceProgress.get(), 1.0);

    // Rows must stay in rising time order, since one clock runs through them. They sit between the
    // steps: the Quick Look surface is still mounted at 0.40 and gone at 0.85, after the 0.82 s
    // mode change has had time to play.
    const struct {
        double t;
        Snapshot want;
    } table[] = {
        {0.30, {true, true, true, false, false, false, -72, 0}},
        {0.40, {true, true, true, false, true, false, 0, 0}},  // slid in (animated to 0)
        {0.85, {true, false, true, false, true, false, 0, 0}},
        {0.95, {true, false, true, false, true, true, 0, 0}},
        {1.13, {true, false, true, false, true, true, 0, 1}},
        {1.50, {true, false, true, false, true, true, 0, 5}},
        {2.10, {true, false, true, false, true, true, 0, 10}},
    };
    for (const auto& row : table) {
        m.at(0, row.t);
        expectSnapshot(v, row.want, row.t);
    }
    // At rest both task slots are empty again; a slot still filled here would mean a sequence that
    // never finished.
    EXPECT_FALSE(v.editorTransitionTask);
    EXPECT_FALSE(v.surfaceTransitionTask);
    EXPECT_EQ(v.editor().selectedEditorTool.get(), VelraEditorTool::move);
}

TEST(ModesTest, QuickLookIsInertEarlyInAnEntryAndTakesOverOnceTheToolbarShows) {
    ViewerModeFixture m;
    auto& v = m.view();
    v.enterEditorMode();
    m.at(0, 0.2);
    v.leaveEditorMode();  // the toolbar is not shown yet
    m.at(0, 0.3);
    EXPECT_TRUE(v.editor().isEditorMode.get());
    EXPECT_EQ(m.modeChanges, std::vector<bool>{true});

    m.at(0, 1.0);
    ASSERT_TRUE(v.isEditorToolbarVisible.get());
    v.leaveEditorMode();
    EXPECT_TRUE(v.isQuickLookSurfaceMounted.get());  // at once, before the exit runs
    // 1.47 and 1.49 bracket the exit's mode change at 1.48 s, counted from the exit's start at
    // 1.0. The mode stays true until then, so the report of false comes late in the exit, not at
    // the click.
    m.at(1.0, 1.47);
    EXPECT_EQ(v.editorToolbarRevealCount.get(), 0);  // the entry's reveal never started
    EXPECT_TRUE(v.editor().isEditorMode.get());
    m.at(1.0, 1.49);
    EXPECT_FALSE(v.editor().isEditorMode.get());
    EXPECT_FALSE(v.isEditorToolbarVisible.get());
    EXPECT_EQ(m.modeChanges, (std::vector<bool>{true, false}));
    // The canvas outlives the mode: it is still mounted 2.31 s into the exit and gone at 2.34,
    // leaving the toolbar's offset back at -72, where an entry finds it.
    m.at(1.0, 2.31);
    EXPECT_TRUE(v.isEditorCanvasMounted.get());
    m.at(1.0, 2.34);
    EXPECT_FALSE(v.isEditorCanvasMounted.get());
    // 3.34 is the absolute time for the message: the exit's start at 1.0 plus 2.34.
    expectSnapshot(v, {false, true, false, true, false, false, -72, 0}, 3.34);
    EXPECT_FALSE(v.editorTransitionTask);
}

TEST(ModesTest, EditorChosenDuringAnExitKeepsTheCanvas) {
    ViewerModeFixture m;
    auto& v = m.view();
    v.enterEditorMode();
    m.at(0, 2.5);
    v.leaveEditorMode();
    m.at(2.5, 1.3);
    v.enterEditorMode();  // refused: the entry is not offered before 1.48 s
    m.at(2.5, 1.35);
    EXPECT_EQ(m.modeChanges, (std::vector<bool>{true}));

    m.at(2.5, 1.6);
    ASSERT_TRUE(v.isEditorEntryVisible.get());
    // This entry starts 1.6 s into the exit, between the mode change at 1.48 and the canvas
    // removal after 2.31. A removal left running would take the canvas away from an editor that is
    // in use again.
    v.enterEditorMode();
    m.at(2.5, 1.61);
    EXPECT_EQ(m.modeChanges, (std::vector<bool>{true, false, true}));
    m.at(2.5, 3.0);  // past the canvas removal the exit had scheduled
    EXPECT_TRUE(v.isEditorCanvasMounted.get());
    EXPECT_TRUE(v.editor().isEditorMode.get());
    // 3.4 s after the second entry began, long enough for it to reach the same resting state as an
    // undisturbed one.
    m.at(2.5, 5.0);
    expectSnapshot(v, {true, false, true, false, true, true, 0, 10}, 7.5);
}

TEST(ModesTest, EntryMapsTheShownScreenshotToItsEditorPage) {
    // Screenshots A and B; editor pages A, a duplicate of A, B. Quick Look shows B.
    ViewerModeFixture m({{1600, 1000}, {1600, 1000}});
    auto& v0 = m.view();
    // Copies, because the saved progress is built from them and the viewer is then opened anew.
    const auto a = v0.items[0], b = v0.items[1];
    VelraQuickViewerItem dup = a;
    dup.id = Uuid::generate();
    VelraEditorProgressStore::Progress saved;
    saved.editorItems = {a, dup, b};
    saved.duplicateParents[dup.id] = a.id;
    saved.duplicateRoots[dup.id] = a.id;
    saved.duplicateDirections[dup.id] = VelraEditorDuplicateDirection::right;
    // Must be stored before the viewer is opened, so that it starts with these three editor pages
    // instead of one for each screenshot.
    m.f.store.store(m.f.sessionID, saved);
    auto& v = m.open(false, 1);
    v.enterEditorMode();
    m.clock.runDue();
    // B is index 1 among the screenshots but index 2 among the pages, as the duplicate of A stands
    // between. Carrying the index over unchanged would select the duplicate.
    EXPECT_EQ(v.editor().selectedIndex.get(), 2);
    EXPECT_EQ(v.editor().editorAnchorIndex, 2);
    EXPECT_EQ(v.editor().editorExportPreviewIndex, 2);
    EXPECT_EQ(v.editor().editorReferenceViewportSize, (Size{1160, 670}));
    EXPECT_EQ(v.editor().currentItem().id, b.id);
}

TEST(ModesTest, ExitShowsTheScreenshotNearestTheCentre) {
    // Three screenshots A, B, C and a duplicate D of A, laid out A B C D from the anchor A.
    ViewerModeFixture m({{1600, 1000}, {1600, 1000}, {1600, 1000}});
    auto& v0 = m.view();
    VelraQuickViewerItem dup = v0.items[0];
    dup.id = Uuid::generate();
    VelraEditorProgressStore::Progress saved;
    saved.editorItems = {v0.items[0], v0.items[1], v0.items[2], dup};
    m.f.store.store(m.f.sessionID, saved);

    struct Case {
        const char* name;
        bool rootKnown;
        int nearest;       // the editor page panned to the centre
        int expectedShown; // the screenshot Quick Look then shows
    };
    // Every case starts on screenshot 1. The last one therefore expects 1: page 3 has no
    // screenshot of its own, and its root matches none.
    const Case cases[] = {
        {"a screenshot's page", true, 2, 2},
        {"a duplicate shows its original", true, 3, 0},
        {"a duplicate whose original is unknown keeps the index", false, 3, 1},
    };
    for (const auto& c : cases) {
        auto& v = m.open(false, 1);
        v.editor().editorDuplicateRoots.clear();
        // A fresh id stands for a root that is not among the screenshots.
        v.editor().editorDuplicateRoots[dup.id] = c.rootKnown ? v.items[0].id : Uuid::generate();
        std::vector<int> reported;
        v.onIndexChange = [&](int i) { reported.push_back(i); };
        // The cases share one fixture and its clock keeps running, so times are counted from here
        // and not from 0.
        const double start = m.clock.now();
        v.enterEditorMode();
        m.at(start, 2.5);
        ASSERT_EQ(v.editor().selectedIndex.get(), 1) << c.name;
        const auto arrangement = v.editor().editorArrangement(v.editor().canvasSize.get());
        // An offset of minus a page's centre brings that page to the middle of the canvas at zoom
        // 1.
        v.editor().committedOffset = Size{-arrangement.centers[std::size_t(c.nearest)], -arrangement.centerYs[std::size_t(c.nearest)]};
        EXPECT_EQ(v.nearestEditorPageIndex(), c.nearest) << c.name;
        v.leaveEditorMode();
        m.at(start, 5.0);
        EXPECT_EQ(v.editor().selectedIndex.get(), c.expectedShown) << c.name;
        // The callback was set before the entry, so a single value also shows that entering
        // reported nothing. The exit reports even when the index stays at 1, as in the last case.
        EXPECT_EQ(reported, std::vector<int>{c.expectedShown}) << c.name;
        EXPECT_EQ(v.editor().currentItem().id, v.items[std::size_t(c.expectedShown)].id) << c.name;
        EXPECT_EQ(v.editor().committedOffset.get(), Size{}) << c.name;
    }
}

TEST(ModesTest, NearestPageTiesGoToTheEarlierPage) {
    ViewerModeFixture m({{1600, 1000}, {1600, 1000}, {1600, 1000}});
    auto& v = m.view();
    const auto arrangement = v.editor().editorArrangement(v.editor().canvasSize.get());
    // The halfway offsets below mean something only if page 1 lies to the right of page 0.
    ASSERT_GT(arrangement.centers[1], arrangement.centers[0]);
    // Halfway between pages 0 and 1.
    v.editor().committedOffset = Size{-arrangement.centers[1] / 2, 0};
    EXPECT_EQ(v.nearestEditorPageIndex(), 0);
    // The running pan counts.
    v.editor().livePanOffset = Size{-arrangement.centers[1] / 2 - 1, 0};
    // Committed and live pan add up to -centers[1] - 1, which draws page 1 one point left of the
    // middle.
    EXPECT_EQ(v.nearestEditorPageIndex(), 1);
    // Zoomed, the drawn centres scale with it.
    v.editor().livePanOffset = Size{};
    v.editor().committedZoom = 2.0;
    v.editor().committedOffset = Size{-2 * arrangement.centers[2] + 1, 0};
    // At zoom 2 page 2 is drawn at 2 × centers[2] plus the offset, which is 1 point from the
    // middle.
    EXPECT_EQ(v.nearestEditorPageIndex(), 2);

    ViewerModeFixture single({{1600, 1000}});
    single.view().editor().committedOffset = Size{5000, 5000};
    EXPECT_EQ(single.view().nearestEditorPageIndex(), 0);
}

TEST(ModesTest, AViewerOpenedInTheEditorRevealsItsToolbarOnce) {
    ViewerModeFixture m({{1600, 1000}}, true);
    auto& v = m.view();
    v.editor().handleCanvasAppear({1160, 670});
    v.editor().handleCanvasAppear({1160, 670});  // a second layout does not restart it
    m.at(0, 0.17);
    EXPECT_FALSE(v.isEditorToolbarVisible.get());
    m.at(0, 0.19);
    EXPECT_TRUE(v.isEditorToolbarVisible.get());
    m.at(0, 0.71);
    EXPECT_TRUE(v.isEditorToolbarExpanded.get());
    m.at(0, 1.01);
    // Steps fall at 0.92 and 1.008 s, the third at 1.096, so two are done at 1.01. The tenth comes
    // at 0.92 + 9 × 0.088 = 1.712 s, well before the check at 2.0.
    EXPECT_EQ(v.editorToolbarRevealCount.get(), 2);  // from 0.92 s, one every 88 ms
    m.at(0, 2.0);
    EXPECT_EQ(v.editorToolbarRevealCount.get(), 10);
    EXPECT_FALSE(v.editorTransitionTask);
    // The viewer was in the editor from the start, so revealing the toolbar is no mode change to
    // report.
    EXPECT_TRUE(m.modeChanges.empty());
    v.startEditorEntryIfNeeded();  // the toolbar shows: nothing more
    m.at(0, 2.5);
    EXPECT_FALSE(v.editorTransitionTask);
}

TEST(ModesTest, DisappearingCommitsSavesAndStopsTheSequencesOnce) {
    ViewerModeFixture m;
    auto& v = m.view();
    v.enterEditorMode();
    m.at(0, 0.5);
    v.editor().selectedEditorTool = VelraEditorTool::marker;
    const auto page = v.editor().editorItems[0];
    // Leaves a marker stroke under way and not yet committed, the state in which closing could
    // lose it.
    v.editor().handleCanvasDrag({{10, 10}, {60, 40}}, page, v.editor().fittedPageSize(page, v.editor().canvasSize.get()));
    ASSERT_TRUE(v.editor().activeEditorStroke);
    v.showExportNotice("Saved", true);

    v.handleViewerDisappear();
    EXPECT_FALSE(v.editor().activeEditorStroke);
    // The stroke reaches the store only if it is committed before the save.
    EXPECT_EQ(m.f.store.progress(m.f.sessionID).strokes.size(), 1u);
    // The entry was stopped at 0.5 s, with the toolbar shown but not expanded; by 5 s any step
    // still scheduled would have run.
    m.at(0, 5);
    EXPECT_EQ(v.editorToolbarRevealCount.get(), 0);
    EXPECT_FALSE(v.isEditorToolbarExpanded.get());
    EXPECT_TRUE(v.isQuickLookSurfaceMounted.get());  // its removal was cancelled too
    EXPECT_TRUE(v.editorExportNotice.get());

    // A second call (the window's close after the view already went) saves nothing again.
    m.f.store.store(m.f.sessionID, {});
    // The store was emptied just before, so a repeated save would bring the stroke back and show
    // up here.
    v.handleViewerDisappear();
    EXPECT_TRUE(m.f.store.progress(m.f.sessionID).strokes.empty());
}

TEST(ModesTest, AnExitStartedInTheRevealsLastPauseRunsToTheEnd) {
    // The finished entry empties its slot; a sequence that took the slot meanwhile keeps it.
    ViewerModeFixture m;
    auto& v = m.view();
    v.enterEditorMode();
    m.at(0, 1.95);  // the tenth section shown, its pause not over
    ASSERT_EQ(v.editorToolbarRevealCount.get(), 10);
    v.leaveEditorMode();
    m.at(0, 2.05);
    // The entry would have ended by now. Had it cleared the slot without checking whose task was
    // in it, the running exit would have lost its place.
    ASSERT_TRUE(v.editorTransitionTask);
    // 3.05 s after the exit began, past its canvas removal.
    m.at(0, 5);
    EXPECT_FALSE(v.editor().isEditorMode.get());
    EXPECT_FALSE(v.isEditorCanvasMounted.get());
    EXPECT_EQ(m.modeChanges, (std::vector<bool>{true, false}));
}

}  // namespace velra::testing
