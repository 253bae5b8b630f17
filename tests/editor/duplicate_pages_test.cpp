// Duplicate pages: where they go, what they copy, and what deleting one takes with it.

#include <gtest/gtest.h>

#include "core/Curves.h"
#include "ui/ViewAnimation.h"
#include "viewer/ViewerModeFixture.h"

namespace velra::testing {

namespace {

using Direction = VelraEditorDuplicateDirection;

std::vector<Uuid> pageIDs(const VelraQuickViewerView& v) {
    std::vector<Uuid> ids;
    for (const auto& p : v.editor().editorItems) ids.push_back(p.id);
    return ids;
}

struct DuplicateFixture : ViewerModeFixture {
    DuplicateFixture() : ViewerModeFixture({{1600, 1000}, {1600, 1000}}, true) {}
    VelraQuickViewerItem pageAt(int i) { return view().editor().editorItems[std::size_t(i)]; }
    Uuid duplicate(int i, Direction d) {
        view().editor().duplicatePage(pageAt(i), d);
        return view().editor().editorItems[std::size_t(view().editor().selectedIndex.get())].id;
    }
    void drawOn(int i) {
        view().editor().selectedEditorTool = VelraEditorTool::marker;
        f.drag(std::size_t(i), {10, 10}, {{100, 100}});
    }
};

}  // namespace

TEST(DuplicatePagesTest, ADuplicateFollowsEveryPageOfItsScreenshotAndIsSelected) {
    DuplicateFixture m;
    auto& v = m.view();
    const Uuid a = m.pageAt(0).id, b = m.pageAt(1).id;
    std::optional<Animation> insertion;
    v.editor().selectedIndex.observe([&](int) { insertion = currentViewAnimation(); });

    const Uuid a1 = m.duplicate(0, Direction::right);
    EXPECT_EQ(pageIDs(v), (std::vector<Uuid>{a, a1, b}));
    EXPECT_EQ(v.editor().selectedIndex.get(), 1);
    EXPECT_EQ(v.editor().editorExportPreviewIndex, 1);
    EXPECT_EQ(v.editor().editorDuplicateParents.at(a1), a);
    EXPECT_EQ(v.editor().editorDuplicateRoots.at(a1), a);
    EXPECT_EQ(v.editor().editorDuplicateDirections.at(a1), Direction::right);
    EXPECT_EQ(v.editorExportNotice.get(), (VelraEditorExportNotice{"Duplicate added to the right", true}));
    ASSERT_TRUE(insertion);
    EXPECT_DOUBLE_EQ(insertion->duration, 0.54);
    EXPECT_EQ(m.f.reportedIndexes.back(), 0);  // the original's place among the screenshots
    const auto a1Page = m.pageAt(1);
    EXPECT_EQ(a1Page.fileURL, m.pageAt(0).fileURL);
    EXPECT_EQ(a1Page.image, m.pageAt(0).image);
    EXPECT_EQ(a1Page.sessionTitle, m.pageAt(0).sessionTitle);

    // A duplicate of the duplicate, below it: parent A′, root A; its title counts within A's copies.
    const Uuid a2 = m.duplicate(1, Direction::below);
    EXPECT_EQ(pageIDs(v), (std::vector<Uuid>{a, a1, a2, b}));
    EXPECT_EQ(v.editor().editorDuplicateParents.at(a2), a1);
    EXPECT_EQ(v.editor().editorDuplicateRoots.at(a2), a);
    EXPECT_EQ(v.editorExportNotice.get(), (VelraEditorExportNotice{"Duplicate added below", true}));
    EXPECT_EQ(v.editor().pageTitleText(m.pageAt(2), 2), "T \u00B7 Duplicate \u00B7 2");

    // A again: after A″, not straight after A.
    const Uuid a3 = m.duplicate(0, Direction::right);
    EXPECT_EQ(pageIDs(v), (std::vector<Uuid>{a, a1, a2, a3, b}));

    // Kept with the editor's progress.
    const auto saved = m.f.store.progress(m.f.sessionID);
    EXPECT_EQ(saved.editorItems.size(), 5u);
    EXPECT_EQ(saved.duplicateRoots.size(), 3u);
}

TEST(DuplicatePagesTest, TheArrangementStaysAnchoredAndTheNewPageIsCentredATurnLater) {
    DuplicateFixture m;
    auto& v = m.view();
    v.editor().editorAnchorIndex = 1;  // on B
    v.editor().committedZoom = 2.0;
    std::optional<Animation> centring;
    v.editor().committedOffset.observe([&](const Size&) { centring = currentViewAnimation(); });

    const Uuid a1 = m.duplicate(0, Direction::right);
    EXPECT_EQ(v.editor().editorAnchorIndex, 2);
    EXPECT_FALSE(centring);  // not in the same turn
    m.clock.runDue();
    ASSERT_TRUE(centring);
    EXPECT_DOUBLE_EQ(centring->duration, 0.62);
    EXPECT_DOUBLE_EQ(centring->curve.value(0.5), kSharedEasing.value(0.5));
    const auto arrangement = v.editor().editorArrangement(v.editor().canvasSize.get());
    const auto i = std::size_t(*v.editor().editorIndexOf(a1));
    EXPECT_DOUBLE_EQ(v.editor().committedOffset.get().width, -arrangement.centers[i] * 2);
    EXPECT_DOUBLE_EQ(v.editor().committedOffset.get().height, -arrangement.centerYs[i] * 2);
}

TEST(DuplicatePagesTest, APageNotInTheEditorOnlyClosesTheTip) {
    DuplicateFixture m;
    auto& v = m.view();
    v.editor().duplicateCommentTipItemID = m.pageAt(0).id;
    v.editor().duplicatePage(velra::testing::page(100, 100), Direction::right);
    EXPECT_FALSE(v.editor().duplicateCommentTipItemID.get());
    EXPECT_EQ(v.editor().editorItems.size(), 2u);
    EXPECT_TRUE(v.editor().editorDuplicateRoots.empty());
    EXPECT_FALSE(v.editorExportNotice.get());
}

TEST(DuplicatePagesTest, TheTipsDuplicateDropsTheEmptyCommentThatPromptedIt) {
    for (bool withText : {false, true}) {
        SCOPED_TRACE(withText ? "the comment has text" : "the comment is empty");
        DuplicateFixture m;
        auto& v = m.view();
        v.editor().selectedEditorTool = VelraEditorTool::comment;
        m.f.newComment(0, {100, 100});
        ASSERT_EQ(v.editor().editorComments.size(), 1u);
        const Uuid commentID = v.editor().editorComments[0].id;
        if (withText) {
            v.editor().editorComments[0].text = "Keep";
            v.editor().pendingEmptyEditorCommentID = std::nullopt;
        }
        v.editor().duplicateCommentTipItemID = m.pageAt(0).id;
        v.editor().duplicateFromCommentTip(0);
        EXPECT_FALSE(v.editor().duplicateCommentTipItemID.get());
        EXPECT_FALSE(v.editor().focusedEditorCommentID.get());
        EXPECT_FALSE(v.editor().selectedEditorCommentID.get());
        EXPECT_EQ(v.editor().editorItems.size(), 3u);
        EXPECT_EQ(v.editor().editorDuplicateDirections.at(m.pageAt(1).id), Direction::right);
        EXPECT_EQ(v.editor().editorComments.size(), withText ? 1u : 0u);
        if (withText) {
            EXPECT_EQ(v.editor().editorComments[0].id, commentID);
        }
    }
}

TEST(DuplicatePagesTest, DeletingADuplicateTakesItsAnnotationsAndTheirHistory) {
    DuplicateFixture m;
    auto& v = m.view();
    const Uuid a = m.pageAt(0).id, b = m.pageAt(1).id;
    m.drawOn(0);                                       // a stroke on A
    const Uuid a1 = m.duplicate(0, Direction::right);  // [A, A′, B]
    const Uuid a2 = m.duplicate(1, Direction::below);  // [A, A′, A″, B], A″ made from A′
    m.drawOn(3);                                       // a stroke on B
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    m.f.newComment(1, {200, 200});                     // a comment on A′
    v.editor().editorComments.back().text = "note";
    m.drawOn(1);                                       // two strokes on A′, the last undone
    m.drawOn(1);
    v.editor().undoEditorAction();
    ASSERT_EQ(v.editor().editorStrokes.size(), 3u);
    ASSERT_EQ(v.editor().editorRedoStrokes.size(), 1u);
    const Uuid strokeOnA = v.editor().editorStrokes[0]->id, strokeOnB = v.editor().editorStrokes[1]->id;

    v.editor().selectedIndex = 3;  // B stays selected while positions shift
    std::optional<Animation> removal;
    v.editor().selectedIndex.observe([&](int) { removal = currentViewAnimation(); });
    v.editor().deleteDuplicate(m.pageAt(1));

    EXPECT_EQ(pageIDs(v), (std::vector<Uuid>{a, a2, b}));
    EXPECT_EQ(v.editor().selectedIndex.get(), 2);
    ASSERT_TRUE(removal);
    EXPECT_DOUBLE_EQ(removal->duration, 0.54);
    EXPECT_FALSE(v.editor().editorDuplicateRoots.contains(a1));
    EXPECT_FALSE(v.editor().editorDuplicateParents.contains(a1));
    EXPECT_FALSE(v.editor().editorDuplicateDirections.contains(a1));
    EXPECT_EQ(v.editor().editorDuplicateParents.at(a2), a);  // re-attached to the deleted page's parent
    EXPECT_EQ(v.editor().editorDuplicateDirections.at(a2), Direction::below);
    EXPECT_EQ(v.editorExportNotice.get(), (VelraEditorExportNotice{"Duplicate deleted", true}));

    ASSERT_EQ(v.editor().editorStrokes.size(), 2u);
    EXPECT_EQ(v.editor().editorStrokes[0]->id, strokeOnA);
    EXPECT_EQ(v.editor().editorStrokes[1]->id, strokeOnB);
    EXPECT_TRUE(v.editor().editorRedoStrokes.empty());
    EXPECT_TRUE(v.editor().editorComments.empty());
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 3);  // the strokes on A and B, and the making of A″
    // Undo never brings the deleted page's work back.
    v.editor().undoEditorAction();
    v.editor().undoEditorAction();
    v.editor().undoEditorAction();
    EXPECT_TRUE(v.editor().editorStrokes.empty());
    for (int i = 0; i < 3; ++i) v.editor().redoEditorAction();
    ASSERT_EQ(v.editor().editorStrokes.size(), 2u);
    for (const auto& s : v.editor().editorStrokes) EXPECT_NE(s->itemID, a1);

    const auto saved = m.f.store.progress(m.f.sessionID);
    EXPECT_EQ(saved.editorItems.size(), 3u);
}

TEST(DuplicatePagesTest, DeletingTheSelectedDuplicateSelectsItsOriginal) {
    DuplicateFixture m;
    auto& v = m.view();
    m.duplicate(1, Direction::right);  // [A, B, B′], B′ selected
    m.f.reportedIndexes.clear();
    v.editor().deleteDuplicate(m.pageAt(2));
    EXPECT_EQ(v.editor().editorItems.size(), 2u);
    EXPECT_EQ(v.editor().selectedIndex.get(), 1);
    EXPECT_EQ(v.editor().editorExportPreviewIndex, 1);
    EXPECT_EQ(m.f.reportedIndexes, (std::vector<int>{1}));
}

TEST(DuplicatePagesTest, OriginalsAndPagesNoLongerThereAreNeverDeleted) {
    DuplicateFixture m;
    auto& v = m.view();
    m.drawOn(0);
    v.editor().deleteDuplicate(m.pageAt(0));
    EXPECT_EQ(v.editor().editorItems.size(), 2u);
    EXPECT_EQ(v.editor().editorStrokes.size(), 1u);
    EXPECT_FALSE(v.editorExportNotice.get());

    m.duplicate(0, Direction::right);
    const auto copy = m.pageAt(1);
    v.editor().deleteDuplicate(copy);
    m.clock.advance(3);
    ASSERT_FALSE(v.editorExportNotice.get());
    v.editor().deleteDuplicate(copy);  // gone already
    EXPECT_FALSE(v.editorExportNotice.get());
    EXPECT_EQ(v.editor().editorItems.size(), 2u);
}

TEST(DuplicatePagesTest, AnAddedDuplicateIsUndoneAndRedoneWithWhatWasDrawnOnIt) {
    DuplicateFixture m;
    auto& v = m.view();
    const Uuid a = m.pageAt(0).id, b = m.pageAt(1).id;
    const Uuid a1 = m.duplicate(0, Direction::right);  // [A, A′, B]
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 1);
    m.drawOn(1);
    const Uuid stroke = v.editor().editorStrokes.back()->id;
    m.clock.runDue();

    v.editor().undoEditorAction();  // the stroke
    v.editor().undoEditorAction();  // the duplicate
    EXPECT_EQ(pageIDs(v), (std::vector<Uuid>{a, b}));
    EXPECT_EQ(v.editor().selectedIndex.get(), 0);  // the page it was made from
    EXPECT_FALSE(v.editor().editorDuplicateRoots.contains(a1));
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 0);
    EXPECT_EQ(v.editor().editorRedoDepth.get(), 2);
    // Kept for redo across closing and opening the viewer.
    EXPECT_EQ(m.f.store.progress(m.f.sessionID).redoPages.size(), 1u);
    m.open(true);
    auto& w = m.view();

    w.editor().redoEditorAction();
    EXPECT_EQ(pageIDs(w), (std::vector<Uuid>{a, a1, b}));
    EXPECT_EQ(w.editor().selectedIndex.get(), 1);
    EXPECT_EQ(w.editor().editorDuplicateParents.at(a1), a);
    EXPECT_EQ(w.editor().editorDuplicateRoots.at(a1), a);
    EXPECT_EQ(w.editor().editorDuplicateDirections.at(a1), Direction::right);
    w.editor().redoEditorAction();
    ASSERT_EQ(w.editor().editorStrokes.size(), 1u);
    EXPECT_EQ(w.editor().editorStrokes[0]->id, stroke);
    EXPECT_EQ(w.editor().editorStrokes[0]->itemID, a1);
    EXPECT_EQ(w.editor().editorRedoDepth.get(), 0);

    // A new change after undoing it forgets the parked page.
    w.editor().undoEditorAction();
    w.editor().undoEditorAction();
    m.drawOn(0);
    EXPECT_TRUE(w.editor().editorRedoPages.empty());
    EXPECT_EQ(w.editor().editorRedoDepth.get(), 0);
    EXPECT_EQ(pageIDs(w), (std::vector<Uuid>{a, b}));
}

TEST(DuplicatePagesTest, UndoingACopyOfACopyThenDeletingItsParentKeepsTheChain) {
    DuplicateFixture m;
    auto& v = m.view();
    const Uuid a = m.pageAt(0).id, b = m.pageAt(1).id;
    const Uuid a1 = m.duplicate(0, Direction::right);  // [A, A′, B]
    const Uuid a2 = m.duplicate(1, Direction::below);  // [A, A′, A″, B], A″ from A′
    v.editor().undoEditorAction();                              // A″ waits for redo under A′
    v.editor().deleteDuplicate(m.pageAt(1));                    // A′ deleted: its step leaves the history
    EXPECT_EQ(pageIDs(v), (std::vector<Uuid>{a, b}));
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 0);
    v.editor().redoEditorAction();  // A″ comes back under A, the deleted page's parent
    EXPECT_EQ(pageIDs(v), (std::vector<Uuid>{a, a2, b}));
    EXPECT_EQ(v.editor().editorDuplicateParents.at(a2), a);
    EXPECT_FALSE(v.editor().editorDuplicateRoots.contains(a1));
}

TEST(DuplicatePagesTest, AStepOutOfViewBringsWhatItChangedIntoViewAndOneInViewDoesNot) {
    DuplicateFixture m;
    auto& v = m.view();
    const auto arrangement = v.editor().editorArrangement(v.editor().canvasSize.get());
    auto centreOn = [&](std::size_t i) {
        v.editor().committedOffset = Size{-arrangement.centers[i] * 2, -arrangement.centerYs[i] * 2};
    };
    // Where a point of page i (page points) is drawn, from the canvas centre.
    auto drawnAt = [&](std::size_t i, Point p) {
        const auto now = v.editor().editorArrangement(v.editor().canvasSize.get());
        const Size page = now.sizes[i];
        return Point{v.editor().committedOffset.get().width + 2 * (now.centers[i] - page.width / 2 + p.x),
                     v.editor().committedOffset.get().height + 2 * (now.centerYs[i] - page.height / 2 + p.y)};
    };
    v.editor().committedZoom = 2.0;
    v.editor().selectedEditorTool = VelraEditorTool::marker;
    m.f.drag(1, {450, 280}, {{550, 340}});  // a stroke in the middle of B
    centreOn(0);  // the user looks at A, zoomed in: B is out of view
    ASSERT_FALSE(v.editor().isPagePartInView(m.pageAt(1).id, {0, 0, 1, 1}));

    std::optional<Animation> centring;
    v.editor().committedOffset.observe([&](const Size&) { centring = currentViewAnimation(); });
    v.editor().undoEditorAction();
    EXPECT_FALSE(centring);  // a turn later
    m.clock.runDue();
    ASSERT_TRUE(centring);
    EXPECT_DOUBLE_EQ(centring->duration, 0.62);
    Point shown = drawnAt(1, {500, 310});  // the stroke's middle, at the canvas centre
    EXPECT_NEAR(shown.x, 0, 2);
    EXPECT_NEAR(shown.y, 0, 2);

    // Redo while the stroke is on show pans nowhere.
    centring.reset();
    v.editor().redoEditorAction();
    m.clock.runDue();
    EXPECT_FALSE(centring);

    // A comment in A's corner undone while B is shown: that corner comes into view.
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    m.f.newComment(0, {20, 20});
    v.editor().editorComments.back().text = "note";
    v.editor().undoEditorAction();
    m.clock.runDue();
    shown = drawnAt(0, {40, 35});
    EXPECT_NEAR(shown.x, 0, 2);
    EXPECT_NEAR(shown.y, 0, 2);

    // Undoing a duplicate, which showed itself, shows the page it was made from.
    v.editor().redoEditorAction();
    m.duplicate(1, Direction::right);  // [A, B, B′]
    m.clock.runDue();
    ASSERT_FALSE(v.editor().isPagePartInView(m.pageAt(1).id, {0, 0, 1, 1}));
    v.editor().undoEditorAction();
    m.clock.runDue();
    EXPECT_TRUE(v.editor().isPagePartInView(m.pageAt(1).id, {0, 0, 1, 1}));
    const auto after = v.editor().editorArrangement(v.editor().canvasSize.get());
    EXPECT_DOUBLE_EQ(v.editor().committedOffset.get().width, -after.centers[1] * 2);
    EXPECT_DOUBLE_EQ(v.editor().committedOffset.get().height, -after.centerYs[1] * 2);
}

}  // namespace velra::testing
