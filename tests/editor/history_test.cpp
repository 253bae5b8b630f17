/*
 * Drives undo and redo through a real viewer, with simulated drags that commit strokes and
 * comments. A commit adds a step to the undo side and empties the redo side; undoing moves the
 * step across and parks the removed stroke or comment in a redo list, from which redo takes it
 * back. Steps refer to their stroke or comment by id, so a step whose target is no longer parked
 * or present is dropped. The depth values must follow the action lists, and the saved progress
 * must follow both.
 */
#include <gtest/gtest.h>

#include "editor/ViewerFixture.h"

namespace velra {

using velra::testing::ViewerFixture;

namespace {

// Reduces the list to ids, so that one comparison checks both the contents and their order.
std::vector<Uuid> idsOf(const VelraEditorStrokeList& list) {
    std::vector<Uuid> ids;
    for (const auto& s : list) ids.push_back(s->id);
    return ids;
}

}  // namespace

TEST(HistoryTest, StrokesUndoAndRedoInTheirFirstOrder) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::marker;
    f.drag(0, {10, 10}, {{100, 100}});
    f.drag(0, {20, 20}, {{200, 200}});
    const Uuid a = v.editor().editorStrokes[0]->id, b = v.editor().editorStrokes[1]->id;
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 2);

    v.editor().undoEditorAction();
    v.editor().undoEditorAction();
    EXPECT_TRUE(v.editor().editorStrokes.empty());
    // The redo list works as a stack. The later stroke b is undone first and lies at the bottom; a
    // lies on top and is redone first, which restores the order a, b.
    EXPECT_EQ(idsOf(v.editor().editorRedoStrokes), (std::vector<Uuid>{b, a}));
    EXPECT_EQ(v.editor().editorRedoActions.back(), VelraEditorHistoryAction::stroke(a));
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 0);
    EXPECT_EQ(v.editor().editorRedoDepth.get(), 2);

    v.editor().redoEditorAction();
    v.editor().redoEditorAction();
    EXPECT_EQ(idsOf(v.editor().editorStrokes), (std::vector<Uuid>{a, b}));
    EXPECT_EQ(v.editor().editorRedoDepth.get(), 0);
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 2);
}

TEST(HistoryTest, UndoWithAnEmptyStackStillDropsWorkInProgress) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::marker;
    const auto item = v.editor().editorItems[0];
    // Only a change of the drag is sent, not its end, so the stroke stays in progress and is not
    // yet a step.
    v.editor().handleCanvasDrag({{5, 5}, {5, 5}}, item, {800, 500});
    // These ids belong to no comment. Undo has to clear the selection, the focus and the menu
    // anyway, even with nothing to undo.
    v.editor().selectedEditorCommentID = Uuid::generate();
    v.editor().focusedEditorCommentID = Uuid::generate();
    v.editor().editorCommentMenuID = Uuid::generate();
    ASSERT_TRUE(v.editor().activeEditorStroke);
    v.editor().undoEditorAction();
    EXPECT_FALSE(v.editor().activeEditorStroke);
    EXPECT_FALSE(v.editor().selectedEditorCommentID.get());
    EXPECT_FALSE(v.editor().focusedEditorCommentID.get());
    EXPECT_FALSE(v.editor().editorCommentMenuID.get());
    EXPECT_TRUE(v.editor().editorUndoActions.empty());
    EXPECT_TRUE(v.editor().editorRedoActions.empty());
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 0);
}

TEST(HistoryTest, ACommitAfterUndoEmptiesTheRedoSide) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::marker;
    f.drag(0, {10, 10}, {{100, 100}});
    v.editor().undoEditorAction();
    EXPECT_EQ(v.editor().editorRedoDepth.get(), 1);
    // A marker click without movement commits a stroke too. The undone stroke must leave the redo
    // list together with its step, or the list and the depth would disagree.
    f.drag(0, {30, 30});
    EXPECT_EQ(v.editor().editorRedoDepth.get(), 0);
    EXPECT_TRUE(v.editor().editorRedoStrokes.empty());
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 1);
}

TEST(HistoryTest, ClickMadeCommentsGetTheDefaultSize) {
    struct Case {
        Point click;
        double zoom;
        // The default size is 96 × 64 on screen, so it is divided by the zoom, limited to the page
        // and then shifted inside it. At zoom 1 a click at x = 795 would put the left edge at 795
        // − 48 = 747, but 800 − 96 = 704 is the furthest it may go. At zoom 2 the click at x = 10
        // would give 10 − 24 = −14, which becomes 0.
        Rect pagePoints;  // expected rectangle in page points (page 800 × 500)
    } cases[] = {
        {{400, 250}, 2, {376, 234, 48, 32}},      // 96 × 64 on screen at zoom 2, centred on the click
        {{10, 250}, 2, {0, 234, 48, 32}},         // clamped to the left edge
        {{400, 250}, 0.05, {0, 0, 800, 500}},     // 1920 × 1280 at the zoom floor: the whole page
        {{400, 250}, 0.1, {0, 0, 800, 500}},      // 960 × 640: the whole page
        {{795, 495}, 1, {704, 436, 96, 64}},      // clamped into the bottom-right corner
    };
    for (const auto& c : cases) {
        // A new viewer for each case, because a click leaves its comment selected, focused and
        // pending, and that state must not reach the next click.
        ViewerFixture f;
        auto& v = *f.view;
        v.editor().selectedEditorTool = VelraEditorTool::comment;
        v.editor().committedZoom = c.zoom;
        f.drag(0, c.click);
        ASSERT_EQ(v.editor().editorComments.size(), 1u);
        // Stored as fractions of the page, so multiplying by 800 and 500 gives page points again.
        const Rect r = v.editor().editorComments[0].normalisedRect;
        EXPECT_NEAR(r.x * 800, c.pagePoints.x, 1e-9) << c.click.x << " @" << c.zoom;
        EXPECT_NEAR(r.y * 500, c.pagePoints.y, 1e-9) << c.click.x << " @" << c.zoom;
        EXPECT_NEAR(r.width * 800, c.pagePoints.width, 1e-9) << c.click.x << " @" << c.zoom;
        EXPECT_NEAR(r.height * 500, c.pagePoints.height, 1e-9) << c.click.x << " @" << c.zoom;
        const Uuid id = v.editor().editorComments[0].id;
        EXPECT_EQ(v.editor().selectedEditorCommentID.get(), id);
        EXPECT_EQ(v.editor().focusedEditorCommentID.get(), id);
        // Still without text, the new comment is remembered as pending, which lets discardComment
        // take it back later. The drag's own state is already cleared.
        EXPECT_EQ(v.editor().pendingEmptyEditorCommentID, id);
        EXPECT_FALSE(v.editor().activeEditorComment);
        EXPECT_FALSE(v.editor().editorCommentDragStart);
    }
}

TEST(HistoryTest, DraggedCommentsKeepTheirRectangleAlsoOnDuplicates) {
    ViewerFixture f;
    auto& v = *f.view;
    const VelraQuickViewerItem d = v.editor().editorItems[0].duplicated();
    v.editor().editorItems.push_back(d);
    // Done by hand here: a duplicate needs its parent and root entries as well as its place in the
    // item list. The fixture starts with two pages, so the duplicate has index 2.
    v.editor().editorDuplicateParents[d.id] = v.editor().editorItems[0].id;
    v.editor().editorDuplicateRoots[d.id] = v.editor().editorItems[0].id;
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    // A movement of 4 points is enough to count as a drag, and the small rectangle is kept as
    // drawn instead of growing to the default size.
    f.drag(2, {100, 100}, {{104, 104}});
    EXPECT_NEAR(v.editor().editorComments[0].normalisedRect.width * 800, 4, 1e-9);
    // The first comment is still selected and focused; both are cleared so that the next click
    // starts with no comment open.
    v.editor().selectedEditorCommentID = std::nullopt;
    v.editor().focusedEditorCommentID = std::nullopt;
    f.drag(2, {300, 300});  // a click on the duplicate gets the default size there too
    EXPECT_NEAR(v.editor().editorComments[1].normalisedRect.width * 800, 96, 1e-9);
    EXPECT_EQ(v.editor().editorComments[1].itemID, d.id);
}

// A deleted comment waits in the comment redo list; the next commit empties it away, so undoing
// the deletion afterwards finds nothing and its step is dropped.
TEST(HistoryTest, UndoingADeletionAfterALaterCommitIsDropped) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    f.drag(0, {100, 100}, {{300, 200}});
    const Uuid comment = v.editor().editorComments[0].id;
    v.editor().deleteComment(comment);
    EXPECT_TRUE(v.editor().editorComments.empty());
    EXPECT_FALSE(v.editor().selectedEditorCommentID.get());
    v.editor().selectedEditorTool = VelraEditorTool::marker;
    f.drag(0, {10, 10}, {{50, 50}});
    // The creation, the deletion and the stroke, in that order.
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 3);

    v.editor().undoEditorAction();  // the stroke
    EXPECT_TRUE(v.editor().editorStrokes.empty());
    v.editor().undoEditorAction();  // the deletion: nothing parked, dropped
    EXPECT_TRUE(v.editor().editorComments.empty());
    // Undoing the stroke took the depth from 3 to 2 and put one step on the redo side. The dropped
    // deletion takes it from 2 to 1 and adds nothing there.
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 1);
    EXPECT_EQ(v.editor().editorRedoDepth.get(), 1);
    v.editor().undoEditorAction();  // the creation: its comment is gone, dropped too
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 0);
    EXPECT_EQ(v.editor().editorRedoDepth.get(), 1);
}

TEST(HistoryTest, DeletionUndoesAndRedoes) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    f.drag(0, {100, 100}, {{300, 200}});
    const Uuid id = v.editor().editorComments[0].id;
    v.editor().deleteComment(id);
    v.editor().undoEditorAction();
    ASSERT_EQ(v.editor().editorComments.size(), 1u);
    // The comment returns with its old id, which the remaining steps still use to find it.
    EXPECT_EQ(v.editor().editorComments[0].id, id);
    v.editor().redoEditorAction();
    EXPECT_TRUE(v.editor().editorComments.empty());
    // Redoing the deletion parks the comment again, so the deletion can be undone once more.
    EXPECT_EQ(v.editor().editorRedoComments.size(), 1u);
}

TEST(HistoryTest, DiscardingThePendingEmptyCommentLeavesNoStep) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    f.drag(0, {100, 100});
    const Uuid id = v.editor().editorComments[0].id;
    // The result tells whether a comment was removed. An unknown id, no id and a comment with text
    // are all refused.
    EXPECT_FALSE(v.editor().discardComment(Uuid::generate()));
    EXPECT_FALSE(v.editor().discardComment(std::nullopt));
    v.editor().editorComments[0].text = "typed";
    EXPECT_FALSE(v.editor().discardComment(id));  // it has text now
    v.editor().editorComments[0].text.clear();
    EXPECT_TRUE(v.editor().discardComment(id));
    EXPECT_TRUE(v.editor().editorComments.empty());
    // The creation step goes with the comment; otherwise the next undo would spend a step on a
    // comment that no longer exists.
    EXPECT_TRUE(v.editor().editorUndoActions.empty());
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 0);
    EXPECT_FALSE(v.editor().pendingEmptyEditorCommentID);
}

TEST(HistoryTest, EveryChangeSavesAndARecordKeepsStrokesByPointer) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::marker;
    f.drag(0, {10, 10}, {{100, 100}, {200, 150}});
    const auto saved = f.store.progress(f.sessionID);
    ASSERT_EQ(saved.strokes.size(), 1u);
    EXPECT_EQ(saved.strokes[0].get(), v.editor().editorStrokes[0].get());  // shared, not copied
    EXPECT_EQ(saved.undoActions, v.editor().editorUndoActions);
    EXPECT_TRUE(saved.editorItems.empty());  // only originals: no page list
    v.editor().undoEditorAction();
    // The undo itself is saved too: in the stored record the stroke has moved from the strokes to
    // the redo strokes.
    EXPECT_TRUE(f.store.progress(f.sessionID).strokes.empty());
    EXPECT_EQ(f.store.progress(f.sessionID).redoStrokes.size(), 1u);
}

}  // namespace velra
