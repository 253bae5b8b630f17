/*
 * Opens viewers on fixed pictures and compares the state they start with, including what they take
 * over from saved progress. The restoring tests that use the fixture follow one order: fill a
 * Progress, store it under the fixture's session, then open, because the saved state is taken up
 * at opening. Pages, strokes and comments are matched by id, so a restored one is recognised as
 * the same one. The last test goes through the window coordinator instead, closing and reopening
 * one session over a store of its own.
 */
#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "editor/ViewerFixture.h"
#include "viewer/FakeViewerWindow.h"
#include "viewer/ViewerDrawing.h"

namespace velra {
namespace {

using testing::committedStroke;
using testing::FakeViewerWindows;
using testing::page;
using testing::ViewerFixture;
using Action = VelraEditorHistoryAction;

// Only the id and the page are filled in; the restore tests compare comments by id, so the other
// fields keep their defaults.
VelraEditorComment commentOn(const Uuid& pageID) {
    VelraEditorComment c;
    c.id = Uuid::generate();
    c.itemID = pageID;
    return c;
}

TEST(ViewerStateRows, OpeningValuesOfTheTransitionAndExportRows) {
    ViewerFixture f;
    auto& v = f.open(false, 1);
    EXPECT_EQ(v.screenshotTransitionScale.get(), 1);
    EXPECT_EQ(v.screenshotTransitionOffset.get(), 0);
    EXPECT_EQ(v.screenshotTransitionOpacity.get(), 1);
    EXPECT_FALSE(v.isScreenshotTransitioning.get());
    EXPECT_FALSE(v.screenshotTransitionTask);
    EXPECT_FALSE(v.surfaceTransitionTask);
    EXPECT_FALSE(v.editorTransitionTask);
    EXPECT_FALSE(v.editorColourPickerPosition.get());
    EXPECT_FALSE(v.editorColourSampler);
    EXPECT_FALSE(v.editorExport().isEditorExportChoiceVisible.get());
    EXPECT_FALSE(v.editorExport().editorExportKind.get());
    EXPECT_EQ(v.editorExport().editorExportScope.get(), VelraEditorExportScope::all);
    EXPECT_EQ(v.editorExport().editorExportImageFormat.get(), VelraEditorExportImageFormat::png);
    // The preview index matches the page the viewer was opened on, which is 1 here.
    EXPECT_EQ(v.editor().editorExportPreviewIndex, 1);
    EXPECT_FALSE(v.editorExport().isEditorExportPDFScrolled.get());
    EXPECT_TRUE(v.editorExport().editorExportPreviewCache.get().empty());
    EXPECT_FALSE(v.editorExport().isEditorExportWorking.get());
    EXPECT_FALSE(v.editorExportNotice.get());
    EXPECT_FALSE(v.editorExportNoticeTask);
}

TEST(ViewerStateRows, QuickLookFitsTheCurrentPictureAndPicksItsLevelAtTheShownZoom) {
    // The fitted size uses the smaller of the two ratios. For 2880x1800 in 1280x810 the width
    // decides (0.444 against 0.45), giving 1280x800; for 400x1200 the height does (0.675 against
    // 3.2), giving 270x810. A zero width on either side gives an empty size instead of a division
    // by zero.
    struct Case {
        Size picture, reader, fitted;
    } cases[] = {
        {{2880, 1800}, {1280, 810}, {1280, 800}},  // wider than the stage
        {{400, 1200}, {1280, 810}, {270, 810}},    // taller
        {{0, 900}, {1280, 810}, {0, 0}},           // no width: nothing drawn
        {{1600, 1000}, {0, 810}, {0, 0}},
    };
    for (const auto& c : cases) {
        ViewerFixture f({c.picture});
        auto& v = f.open(false);
        const Size fitted = v.quickLookFittedSize(c.reader);
        EXPECT_DOUBLE_EQ(fitted.width, c.fitted.width) << c.picture.width << "x" << c.picture.height;
        EXPECT_DOUBLE_EQ(fitted.height, c.fitted.height) << c.picture.width << "x" << c.picture.height;
    }
    ViewerFixture f;
    auto& v = f.open(false);
    v.editor().committedZoom = 2.0;
    v.screenshotTransitionScale = 0.972;
    // The committed zoom is multiplied by the transition's scale: 2.0 * 0.972 = 1.944.
    EXPECT_DOUBLE_EQ(v.quickLookLevelZoom(), 1.944);
}

// A comment deleted before the viewer closed waits in the redo comments for its undo; with no
// saved redo stack, rebuilding one must not give it a redo step.
TEST(ViewerStateRestore, ADeletedCommentGetsNoRebuiltRedoStep) {
    ViewerFixture f;
    const Uuid page0 = f.items[0].id;
    const VelraEditorComment deleted = commentOn(page0), undone = commentOn(page0);
    // A redo comment counts as undone only if no deleteComment step in the undo list names it. In
    // "both", deleted is named there and stays out, while undone is not and gets the single
    // rebuilt step.
    struct Case {
        const char* name;
        std::vector<Action> undo;
        std::vector<VelraEditorComment> redoComments;
        std::vector<Action> expectedRedo;
    } cases[] = {
        {"deleted", {Action::comment(deleted.id), Action::deleteComment(deleted.id)}, {deleted}, {}},
        {"undone", {}, {undone}, {Action::comment(undone.id)}},
        {"both", {Action::comment(deleted.id), Action::deleteComment(deleted.id)}, {deleted, undone},
         {Action::comment(undone.id)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VelraEditorProgressStore::Progress p;
        p.undoActions = c.undo;
        p.redoComments = c.redoComments;
        f.store.store(f.sessionID, p);
        auto& v = f.open(true);
        EXPECT_EQ(v.editor().editorRedoActions, c.expectedRedo);
        EXPECT_EQ(v.editor().editorRedoDepth.get(), int(c.expectedRedo.size()));
        while (v.editor().editorRedoDepth.get() > 0) v.editor().redoEditorAction();
        const bool back = std::any_of(v.editor().editorComments.begin(), v.editor().editorComments.end(),
                                      [&](const VelraEditorComment& x) { return x.id == deleted.id; });
        EXPECT_FALSE(back) << "redo brought back the deleted comment";
        // "undone" has no deletion to take back. The loop below runs one time more than there are
        // redone steps: in "both" the first undo takes back the redone comment and the second the
        // deletion.
        if (!c.undo.empty()) {
            // Past the redone steps, the deletion's undo still restores it.
            for (std::size_t k = 0; k <= c.expectedRedo.size(); ++k) v.editor().undoEditorAction();
            EXPECT_TRUE(std::any_of(v.editor().editorComments.begin(), v.editor().editorComments.end(),
                                    [&](const VelraEditorComment& x) { return x.id == deleted.id; }));
        }
    }
}

TEST(ViewerStateRestore, ScreenshotsGainedAfterTheSaveJoinTheEditorPagesInCaptureOrder) {
    ViewerFixture f({{1600, 1000}, {1600, 1000}});
    const auto d = f.items[0].duplicated();
    VelraEditorProgressStore::Progress p;
    p.editorItems = {f.items[0], d, f.items[1]};
    p.duplicateParents = {{d.id, f.items[0].id}};
    p.duplicateRoots = {{d.id, f.items[0].id}};
    f.store.store(f.sessionID, p);
    // Added after the store call, so the saved pages know nothing of these two and opening has to
    // merge them in.
    f.items.push_back(page(1600, 1000));
    f.items.push_back(page(1600, 1000));

    auto& v = f.open(true, 3);
    ASSERT_EQ(v.editor().editorItems.size(), 5u);
    const std::vector<Uuid> expected{f.items[0].id, d.id, f.items[1].id, f.items[2].id, f.items[3].id};
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(v.editor().editorItems[k].id, expected[k]) << k;
    // Opened on screenshot 3, the viewer selects editor page 4, because the duplicate d sits
    // before it and shifts the later pages by one.
    EXPECT_EQ(v.editor().selectedIndex.get(), 4) << "the entry finds the new screenshot";
    EXPECT_EQ(v.editor().currentItem().id, f.items[3].id);
    EXPECT_EQ(v.editor().editorDuplicateRoots.size(), 1u);
}

TEST(ViewerStateRestore, CloseAndReopenThroughTheCoordinatorRestoresTheStroke) {
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    VelraEditorProgressStore store;
    FakeViewerWindows windows;
    VelraQuickViewerWindowCoordinator coordinator{windows.environment(&store)};
    const Uuid session = Uuid::generate();
    const std::vector<VelraQuickViewerItem> items{page(1600, 1000), page(1600, 1000)};

    coordinator.openViewer(session, items, 1, true);
    auto* v = coordinator.view();
    const Uuid stroke = testing::drawMarkerStroke(*v, 1, {10, 10}, {120, 90});
    ASSERT_EQ(v->editor().editorStrokes.size(), 1u);

    coordinator.closeViewer();
    clock.advance(1);
    coordinator.openViewer(session, items, 0, false);
    // Fetched again because opening makes the coordinator's view anew; the earlier pointer belongs
    // to the closed viewer.
    v = coordinator.view();
    ASSERT_EQ(v->editor().editorStrokes.size(), 1u);
    EXPECT_EQ(v->editor().editorStrokes[0]->id, stroke);
    // The stroke still belongs to the second page although the viewer was reopened on the first
    // and in Quick Look.
    EXPECT_EQ(v->editor().editorStrokes[0]->itemID, items[1].id);
    EXPECT_EQ(v->editor().editorUndoActions, std::vector<Action>{Action::stroke(stroke)});
    EXPECT_EQ(v->editor().selectedEditorTool.get(), VelraEditorTool::move) << "the tool starts again";
}

}  // namespace
}  // namespace velra
