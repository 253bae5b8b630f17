#include <gtest/gtest.h>

#include "editor/ViewerFixture.h"

namespace velra {

using velra::testing::ViewerFixture;

namespace {

std::vector<Uuid> idsOf(const VelraEditorStrokeList& list) {
    std::vector<Uuid> ids;
    for (const auto& s : list) ids.push_back(s->id);
    return ids;
}

}  // namespace

TEST(HistoryTest, StrokesUndoAndRedoInTheirFirstOrder) {
    ViewerFixture f;
    auto& v = *f.view;
    v.selectedEditorTool = VelraEditorTool::marker;
    f.drag(0, {10, 10}, {{100, 100}});
    f.drag(0, {20, 20}, {{200, 200}});
    const Uuid a = v.editorStrokes[0]->id, b = v.editorStrokes[1]->id;
    EXPECT_EQ(v.editorUndoDepth.get(), 2);

    v.undoEditorAction();
    v.undoEditorAction();
    EXPECT_TRUE(v.editorStrokes.empty());
    EXPECT_EQ(idsOf(v.editorRedoStrokes), (std::vector<Uuid>{b, a}));
    EXPECT_EQ(v.editorRedoActions.back(), VelraEditorHistoryAction::stroke(a));
    EXPECT_EQ(v.editorUndoDepth.get(), 0);
    EXPECT_EQ(v.editorRedoDepth.get(), 2);

    v.redoEditorAction();
    v.redoEditorAction();
    EXPECT_EQ(idsOf(v.editorStrokes), (std::vector<Uuid>{a, b}));
    EXPECT_EQ(v.editorRedoDepth.get(), 0);
    EXPECT_EQ(v.editorUndoDepth.get(), 2);
}

TEST(HistoryTest, UndoWithAnEmptyStackStillDropsWorkInProgress) {
    ViewerFixture f;
    auto& v = *f.view;
    v.selectedEditorTool = VelraEditorTool::marker;
    const auto item = v.editorItems[0];
    v.handleCanvasDrag({{5, 5}, {5, 5}}, item, {800, 500});
    v.selectedEditorCommentID = Uuid::generate();
    v.focusedEditorCommentID = Uuid::generate();
    v.editorCommentMenuID = Uuid::generate();
    ASSERT_TRUE(v.activeEditorStroke);
    v.undoEditorAction();
    EXPECT_FALSE(v.activeEditorStroke);
    EXPECT_FALSE(v.selectedEditorCommentID.get());
    EXPECT_FALSE(v.focusedEditorCommentID.get());
    EXPECT_FALSE(v.editorCommentMenuID.get());
    EXPECT_TRUE(v.editorUndoActions.empty());
    EXPECT_TRUE(v.editorRedoActions.empty());
    EXPECT_EQ(v.editorUndoDepth.get(), 0);
}

TEST(HistoryTest, ACommitAfterUndoEmptiesTheRedoSide) {
    ViewerFixture f;
    auto& v = *f.view;
    v.selectedEditorTool = VelraEditorTool::marker;
    f.drag(0, {10, 10}, {{100, 100}});
    v.undoEditorAction();
    EXPECT_EQ(v.editorRedoDepth.get(), 1);
    f.drag(0, {30, 30});
    EXPECT_EQ(v.editorRedoDepth.get(), 0);
    EXPECT_TRUE(v.editorRedoStrokes.empty());
    EXPECT_EQ(v.editorUndoDepth.get(), 1);
}

TEST(HistoryTest, ClickMadeCommentsGetTheDefaultSize) {
    struct Case {
        Point click;
        double zoom;
        Rect pagePoints;  // expected rectangle in page points (page 800 × 500)
    } cases[] = {
        {{400, 250}, 2, {376, 234, 48, 32}},      // 96 × 64 on screen at zoom 2, centred on the click
        {{10, 250}, 2, {0, 234, 48, 32}},         // clamped to the left edge
        {{400, 250}, 0.05, {0, 0, 800, 500}},     // 1920 × 1280 at the zoom floor: the whole page
        {{400, 250}, 0.1, {0, 0, 800, 500}},      // 960 × 640: the whole page
        {{795, 495}, 1, {704, 436, 96, 64}},      // clamped into the bottom-right corner
    };
    for (const auto& c : cases) {
        ViewerFixture f;
        auto& v = *f.view;
        v.selectedEditorTool = VelraEditorTool::comment;
        v.committedZoom = c.zoom;
        f.drag(0, c.click);
        ASSERT_EQ(v.editorComments.size(), 1u);
        const Rect r = v.editorComments[0].normalisedRect;
        EXPECT_NEAR(r.x * 800, c.pagePoints.x, 1e-9) << c.click.x << " @" << c.zoom;
        EXPECT_NEAR(r.y * 500, c.pagePoints.y, 1e-9) << c.click.x << " @" << c.zoom;
        EXPECT_NEAR(r.width * 800, c.pagePoints.width, 1e-9) << c.click.x << " @" << c.zoom;
        EXPECT_NEAR(r.height * 500, c.pagePoints.height, 1e-9) << c.click.x << " @" << c.zoom;
        const Uuid id = v.editorComments[0].id;
        EXPECT_EQ(v.selectedEditorCommentID.get(), id);
        EXPECT_EQ(v.focusedEditorCommentID.get(), id);
        EXPECT_EQ(v.pendingEmptyEditorCommentID, id);
        EXPECT_FALSE(v.activeEditorComment);
        EXPECT_FALSE(v.editorCommentDragStart);
    }
}

TEST(HistoryTest, DraggedCommentsKeepTheirRectangleAlsoOnDuplicates) {
    ViewerFixture f;
    auto& v = *f.view;
    const VelraQuickViewerItem d = v.editorItems[0].duplicated();
    v.editorItems.push_back(d);
    v.editorDuplicateParents[d.id] = v.editorItems[0].id;
    v.editorDuplicateRoots[d.id] = v.editorItems[0].id;
    v.selectedEditorTool = VelraEditorTool::comment;
    f.drag(2, {100, 100}, {{104, 104}});
    EXPECT_NEAR(v.editorComments[0].normalisedRect.width * 800, 4, 1e-9);
    v.selectedEditorCommentID = std::nullopt;
    v.focusedEditorCommentID = std::nullopt;
    f.drag(2, {300, 300});  // a click on the duplicate gets the default size there too
    EXPECT_NEAR(v.editorComments[1].normalisedRect.width * 800, 96, 1e-9);
    EXPECT_EQ(v.editorComments[1].itemID, d.id);
}

// A deleted comment waits in the comment redo list; the next commit empties it away, so undoing
// the deletion afterwards finds nothing and its step is dropped.
TEST(HistoryTest, UndoingADeletionAfterALaterCommitIsDropped) {
    ViewerFixture f;
    auto& v = *f.view;
    v.selectedEditorTool = VelraEditorTool::comment;
    f.drag(0, {100, 100}, {{300, 200}});
    const Uuid comment = v.editorComments[0].id;
    v.deleteComment(comment);
    EXPECT_TRUE(v.editorComments.empty());
    EXPECT_FALSE(v.selectedEditorCommentID.get());
    v.selectedEditorTool = VelraEditorTool::marker;
    f.drag(0, {10, 10}, {{50, 50}});
    EXPECT_EQ(v.editorUndoDepth.get(), 3);

    v.undoEditorAction();  // the stroke
    EXPECT_TRUE(v.editorStrokes.empty());
    v.undoEditorAction();  // the deletion: nothing parked, dropped
    EXPECT_TRUE(v.editorComments.empty());
    EXPECT_EQ(v.editorUndoDepth.get(), 1);
    EXPECT_EQ(v.editorRedoDepth.get(), 1);
    v.undoEditorAction();  // the creation: its comment is gone, dropped too
    EXPECT_EQ(v.editorUndoDepth.get(), 0);
    EXPECT_EQ(v.editorRedoDepth.get(), 1);
}

TEST(HistoryTest, DeletionUndoesAndRedoes) {
    ViewerFixture f;
    auto& v = *f.view;
    v.selectedEditorTool = VelraEditorTool::comment;
    f.drag(0, {100, 100}, {{300, 200}});
    const Uuid id = v.editorComments[0].id;
    v.deleteComment(id);
    v.undoEditorAction();
    ASSERT_EQ(v.editorComments.size(), 1u);
    EXPECT_EQ(v.editorComments[0].id, id);
    v.redoEditorAction();
    EXPECT_TRUE(v.editorComments.empty());
    EXPECT_EQ(v.editorRedoComments.size(), 1u);
}

TEST(HistoryTest, DiscardingThePendingEmptyCommentLeavesNoStep) {
    ViewerFixture f;
    auto& v = *f.view;
    v.selectedEditorTool = VelraEditorTool::comment;
    f.drag(0, {100, 100});
    const Uuid id = v.editorComments[0].id;
    EXPECT_FALSE(v.discardComment(Uuid::generate()));
    EXPECT_FALSE(v.discardComment(std::nullopt));
    v.editorComments[0].text = "typed";
    EXPECT_FALSE(v.discardComment(id));  // it has text now
    v.editorComments[0].text.clear();
    EXPECT_TRUE(v.discardComment(id));
    EXPECT_TRUE(v.editorComments.empty());
    EXPECT_TRUE(v.editorUndoActions.empty());
    EXPECT_EQ(v.editorUndoDepth.get(), 0);
    EXPECT_FALSE(v.pendingEmptyEditorCommentID);
}

TEST(HistoryTest, EveryChangeSavesAndARecordKeepsStrokesByPointer) {
    ViewerFixture f;
    auto& v = *f.view;
    v.selectedEditorTool = VelraEditorTool::marker;
    f.drag(0, {10, 10}, {{100, 100}, {200, 150}});
    const auto saved = f.store.progress(f.sessionID);
    ASSERT_EQ(saved.strokes.size(), 1u);
    EXPECT_EQ(saved.strokes[0].get(), v.editorStrokes[0].get());  // shared, not copied
    EXPECT_EQ(saved.undoActions, v.editorUndoActions);
    EXPECT_TRUE(saved.editorItems.empty());  // only originals: no page list
    v.undoEditorAction();
    EXPECT_TRUE(f.store.progress(f.sessionID).strokes.empty());
    EXPECT_EQ(f.store.progress(f.sessionID).redoStrokes.size(), 1u);
}

}  // namespace velra
