/*
 * Checks how an editing session's work outlasts its view: strokes, comments, undo and redo steps
 * and duplicate pages. The store keeps one record per session; saveEditorProgress writes it, and a
 * view opened later on that session starts from it. Some tests fill the record by hand to reach
 * states that drawing would not easily give, others draw and reopen through the fixture. Pages are
 * in the record only beside a duplicate, since the originals come from the viewer, so code reading
 * it must accept an empty page list.
 */
#include <gtest/gtest.h>

#include "editor/ViewerFixture.h"

namespace velra {

using velra::testing::committedStroke;
using velra::testing::page;
using velra::testing::ViewerFixture;
using Action = VelraEditorHistoryAction;

namespace {

VelraEditorComment commentOn(const Uuid& itemID) {
    VelraEditorComment c;
    c.id = Uuid::generate();
    c.itemID = itemID;
    return c;
}

}  // namespace

TEST(ProgressStoreTest, AskingCreatesNothingAndPruningWithoutARecordDoesNothing) {
    VelraEditorProgressStore store;
    const Uuid session = Uuid::generate();
    // Reading a session without a record gives empty lists and must not insert one, or merely
    // looking would leave a record behind.
    const auto p = store.progress(session);
    EXPECT_TRUE(p.strokes.empty() && p.undoActions.empty() && p.editorItems.empty());
    EXPECT_TRUE(store.progressBySession.empty());
    store.pruneScreenshot(Uuid::generate(), session);
    EXPECT_TRUE(store.progressBySession.empty());
}

// A screenshot A with a right duplicate R and R's below duplicate RB, beside a screenshot B:
// pruning A takes the three pages, their annotations live and parked, and every step naming them.
TEST(ProgressStoreTest, PruningAScreenshotTakesItsCopiesAndTheirHistory) {
    VelraEditorProgressStore store;
    const Uuid session = Uuid::generate();
    const auto a = page(1600, 1000), b = page(1600, 1000);
    // Both copies are made from a; that rb came from r is said only by duplicateParents, while
    // duplicateRoots leads both straight to a.
    const auto r = a.duplicated(), rb = a.duplicated();
    VelraEditorProgressStore::Progress p;
    p.editorItems = {a, r, rb, b};
    p.duplicateParents = {{r.id, a.id}, {rb.id, r.id}};
    p.duplicateRoots = {{r.id, a.id}, {rb.id, a.id}};
    p.duplicateDirections = {{r.id, VelraEditorDuplicateDirection::right}, {rb.id, VelraEditorDuplicateDirection::below}};
    const auto sa = committedStroke(a.id), srb = committedStroke(rb.id), sb = committedStroke(b.id);
    const auto parked = committedStroke(r.id);
    p.strokes = {sa, sb, srb};
    p.redoStrokes = {parked};
    // The deleted comment is parked in redoComments, yet its two steps are in undoActions, because
    // deleting is itself a step that can be undone. Pruning therefore has to match undo steps
    // against parked annotations as well as live ones.
    const auto ca = commentOn(r.id), cb = commentOn(b.id), deleted = commentOn(rb.id);
    p.comments = {ca, cb};
    p.redoComments = {deleted};
    p.undoActions = {Action::stroke(sa->id), Action::stroke(sb->id), Action::comment(ca.id), Action::comment(cb.id),
                     Action::stroke(srb->id), Action::comment(deleted.id), Action::deleteComment(deleted.id)};
    p.redoActions = {Action::stroke(parked->id)};
    store.store(session, p);

    store.pruneScreenshot(a.id, session);
    const auto left = store.progress(session);
    ASSERT_EQ(left.strokes.size(), 1u);
    EXPECT_EQ(left.strokes[0], sb);
    EXPECT_TRUE(left.redoStrokes.empty());
    ASSERT_EQ(left.comments.size(), 1u);
    EXPECT_EQ(left.comments[0].id, cb.id);
    EXPECT_TRUE(left.redoComments.empty());
    // Five of the seven steps named something on the pruned pages. The two that remain keep their
    // order; a step left without its annotation would make an undo that changes nothing.
    EXPECT_EQ(left.undoActions, (std::vector<Action>{Action::stroke(sb->id), Action::comment(cb.id)}));
    EXPECT_TRUE(left.redoActions.empty());
    EXPECT_TRUE(left.editorItems.empty());  // no duplicate left: the originals come from the viewer
    EXPECT_TRUE(left.duplicateParents.empty() && left.duplicateRoots.empty() && left.duplicateDirections.empty());

    store.pruneScreenshot(b.id, session);  // nothing left: the record goes
    EXPECT_FALSE(store.progressBySession.count(session));
}

TEST(ProgressStoreTest, PruningAnUnannotatedScreenshotKeepsTheOthersWork) {
    VelraEditorProgressStore store;
    const Uuid session = Uuid::generate();
    const auto a = page(1600, 1000), b = page(1600, 1000);
    VelraEditorProgressStore::Progress p;
    p.strokes = {committedStroke(b.id)};
    p.undoActions = {Action::stroke(p.strokes[0]->id)};
    store.store(session, p);
    // The record holds no pages here, so a has to be pruned without being found in it, and the
    // work on b must not be taken for work on an unknown page.
    store.pruneScreenshot(a.id, session);
    EXPECT_EQ(store.progress(session).strokes.size(), 1u);
    EXPECT_EQ(store.progress(session).undoActions.size(), 1u);
}

TEST(ProgressStoreTest, SavingStoresThePagesOnlyWithADuplicate) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().saveEditorProgress();  // opened and closed without drawing: an entry of empty lists
    ASSERT_TRUE(f.store.progressBySession.count(f.sessionID));
    EXPECT_TRUE(f.store.progress(f.sessionID).editorItems.empty());

    std::reverse(v.editor().editorItems.begin(), v.editor().editorItems.end());  // originals only, in another order
    // A link between two pages that do not exist is no duplicate, and neither is a changed order:
    // what counts is a page beyond the originals.
    v.editor().editorDuplicateParents[Uuid::generate()] = Uuid::generate();
    v.editor().saveEditorProgress();
    EXPECT_TRUE(f.store.progress(f.sessionID).editorItems.empty());
    EXPECT_TRUE(f.store.progress(f.sessionID).duplicateParents.empty());

    const auto d = v.editor().editorItems[0].duplicated();
    v.editor().editorItems.push_back(d);
    v.editor().editorDuplicateRoots[d.id] = v.editor().editorItems[0].id;
    v.editor().saveEditorProgress();
    // The two originals and the copy are saved together, as the viewer could supply neither the
    // copy nor its place among them.
    EXPECT_EQ(f.store.progress(f.sessionID).editorItems.size(), 3u);
    EXPECT_EQ(f.store.progress(f.sessionID).duplicateRoots.size(), 1u);
}

TEST(ProgressStoreTest, ReopeningRestoresTheWork) {
    ViewerFixture f;
    f.view->editor().selectedEditorTool = VelraEditorTool::marker;
    f.drag(1, {10, 10}, {{100, 100}});
    f.drag(1, {20, 20}, {{100, 100}});
    // Undo parks the second stroke, so the record has to carry one live and one parked stroke,
    // each with its step.
    f.view->editor().undoEditorAction();
    // Copied before the next open, to compare with what the new view holds.
    const Uuid stroke = f.view->editor().editorStrokes[0]->id;

    auto& v = f.open(true, 1);
    EXPECT_EQ(v.editor().selectedIndex.get(), 1);
    ASSERT_EQ(v.editor().editorStrokes.size(), 1u);
    EXPECT_EQ(v.editor().editorStrokes[0]->id, stroke);
    EXPECT_EQ(v.editor().editorRedoStrokes.size(), 1u);
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 1);
    EXPECT_EQ(v.editor().editorRedoDepth.get(), 1);
}

TEST(ViewerStateTest, InitialValuesFromTheInputsAndTheRecord) {
    ViewerFixture f({{1600, 1000}, {1600, 1000}, {1600, 1000}});
    struct Case {
        bool editor;
        int start, selected, anchor;
    } cases[] = {{false, -3, 0, 0}, {false, 9, 2, 2}, {true, 1, 1, 1}, {true, 9, 2, 2}};
    // With three pages a start of −3 becomes 0 and one of 9 becomes 2. The anchor and the export
    // preview follow the clamped index, not the requested one.
    for (const auto& c : cases) {
        auto& v = f.open(c.editor, c.start);
        EXPECT_EQ(v.editor().selectedIndex.get(), c.selected) << c.start;
        EXPECT_EQ(v.editor().editorAnchorIndex, c.anchor) << c.start;
        EXPECT_EQ(v.editor().editorExportPreviewIndex, c.anchor);
        EXPECT_EQ(v.editor().isEditorMode.get(), c.editor);
        // Quick Look is ready from the start, whereas the editor has to wait for a usable canvas
        // size.
        EXPECT_EQ(v.editor().isCanvasReady.get(), !c.editor);
        EXPECT_EQ(v.editorSurfaceProgress.get(), c.editor ? 1.0 : 0.0);
        EXPECT_EQ(v.editor().selectedEditorTool.get(), VelraEditorTool::move);
        EXPECT_EQ(v.editor().editorStrokeWidth.get(), 16);
        EXPECT_EQ(v.editor().editorColourHue.get(), 0.73);
        EXPECT_EQ(v.editorToolbarOffsetX.get(), -72);
        EXPECT_EQ(v.editor().editorItems.size(), 3u);
        EXPECT_EQ(v.editor().editorUndoDepth.get(), 0);
    }
}

TEST(ViewerStateTest, EmptyStacksBesideSavedAnnotationsAreRebuilt) {
    ViewerFixture f;
    VelraEditorProgressStore::Progress p;
    const Uuid page0 = f.items[0].id;
    p.strokes = {committedStroke(page0), committedStroke(page0)};
    p.comments = {commentOn(page0)};
    p.redoStrokes = {committedStroke(page0)};
    p.redoComments = {commentOn(page0)};
    f.store.store(f.sessionID, p);
    auto& v = f.open(true);
    // The record has annotations but no steps, so they are made anew: strokes first, then
    // comments, in their saved order. The redo stack is filled the same way from the parked lists.
    // Without this, saved work could not be undone.
    EXPECT_EQ(v.editor().editorUndoActions, (std::vector<Action>{Action::stroke(p.strokes[0]->id), Action::stroke(p.strokes[1]->id),
                                                        Action::comment(p.comments[0].id)}));
    EXPECT_EQ(v.editor().editorRedoActions, (std::vector<Action>{Action::stroke(p.redoStrokes[0]->id),
                                                        Action::comment(p.redoComments[0].id)}));
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 3);
    v.editor().undoEditorAction();  // the comment goes first
    EXPECT_TRUE(v.editor().editorComments.empty());
    EXPECT_EQ(v.editor().editorStrokes.size(), 2u);
}

TEST(ViewerStateTest, SavedDuplicatesAndTheCurrentItem) {
    ViewerFixture f;
    VelraEditorProgressStore::Progress p;
    const auto d = f.items[0].duplicated();
    // The copy stands between the two screenshots, so that an index among the pages and one among
    // the screenshots differ from 1 onwards.
    p.editorItems = {f.items[0], d, f.items[1]};
    p.duplicateParents = {{d.id, f.items[0].id}};
    p.duplicateRoots = {{d.id, f.items[0].id}};
    f.store.store(f.sessionID, p);

    // The start index counts screenshots, but selectedIndex counts pages in the editor, so it is
    // translated on opening: 1 becomes 2.
    auto& editor = f.open(true, 1);
    EXPECT_EQ(editor.editor().selectedIndex.get(), 2);  // the second screenshot stands third among the pages
    EXPECT_EQ(editor.editor().currentItem().id, f.items[1].id);
    editor.editor().selectedIndex = 1;
    EXPECT_EQ(editor.editor().currentItem().id, d.id);
    editor.editor().selectedIndex = 7;  // beyond the pages: the clamped screenshot
    EXPECT_EQ(editor.editor().currentItem().id, f.items[1].id);

    auto& quickLook = f.open(false, 1);
    EXPECT_EQ(quickLook.editor().selectedIndex.get(), 1);
    quickLook.editor().selectedIndex = 0;
    EXPECT_EQ(quickLook.editor().currentItem().id, f.items[0].id);  // never a duplicate
    // The same index gave the copy in the editor. Quick Look counts the viewer's own items, even
    // though the record for this session holds three pages.
    quickLook.editor().selectedIndex = 1;
    EXPECT_EQ(quickLook.editor().currentItem().id, f.items[1].id);
}

}  // namespace velra
