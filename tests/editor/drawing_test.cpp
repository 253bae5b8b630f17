/*
 * Exercises drawing on the editor canvas: strokes, comment rectangles, menu dismissal, selection
 * and the duplicate tip. A test builds a ViewerFixture, picks a tool on the editor, then sends a
 * drag as a page index, a press point and further points in page coordinates. Pages are laid out
 * at 800 by 500, so expected normalised values are x / 800 and y / 500. Results are read from the
 * editor's stroke and comment lists, and from the page indexes the fixture records as reported.
 * State carries over between drags in one fixture, so the order of drags matters.
 */
#include <gtest/gtest.h>

#include "editor/ViewerFixture.h"

namespace velra {

using velra::testing::ViewerFixture;

TEST(DrawingTest, APressWithoutMovementCommitsAOnePointStroke) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::marker;
    v.editor().editorStrokeWidth = 9.0;
    f.drag(1, {400, 250});
    // Fatal on failure, because the next line indexes element 0.
    ASSERT_EQ(v.editor().editorStrokes.size(), 1u);
    const auto& s = *v.editor().editorStrokes[0];
    EXPECT_EQ(s.normalisedPoints, (std::vector<Point>{{0.5, 0.5}}));
    EXPECT_EQ(s.itemID, v.editor().editorItems[1].id);
    EXPECT_EQ(s.lineWidth, 9);
    EXPECT_EQ(s.fittedPageWidth, 800);  // the page width it was drawn at
    EXPECT_EQ(s.colour, (VelraEditorColour{0.73, 0.86, 1, 1}));
    // Drawing on a page also selects it, and the page is reported once for the drag.
    EXPECT_EQ(v.editor().selectedIndex.get(), 1);
    EXPECT_EQ(f.reportedIndexes, std::vector<int>{1});
}

TEST(DrawingTest, PointsOutsideThePageLandOnItsEdge) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::highlighter;
    f.drag(0, {400, 250}, {{-50, 250}, {400, 900}});
    // The press is 400/800, 250/500. x = -50 clamps to 0, and y = 900 would be 1.8 but clamps to
    // 1; the other coordinate of each point is kept.
    EXPECT_EQ(v.editor().editorStrokes[0]->normalisedPoints, (std::vector<Point>{{0.5, 0.5}, {0, 0.5}, {0.5, 1}}));
    EXPECT_EQ(v.editor().editorStrokes[0]->kind, VelraEditorStrokeKind::highlighter);
}

// Points closer than 1.25 points on screen are dropped; the zoom counts as at least 0.05.
TEST(DrawingTest, TheScreenDistanceFilter) {
    struct Case {
        double zoom, move;
        std::size_t points;
    } cases[] = {{2, 0.62, 1}, {2, 0.63, 2}, {1, 1.24, 1}, {1, 1.26, 2}, {0.01, 24.9, 1}, {0.01, 25.1, 2}};
    // The threshold in page points is 1.25 / zoom: 0.625 at zoom 2 and 1.25 at zoom 1. Zoom 0.01
    // is raised to 0.05, giving 25 rather than 125. A count of 1 means only the press was kept.
    for (const auto& c : cases) {
        ViewerFixture f;
        auto& v = *f.view;
        v.editor().selectedEditorTool = VelraEditorTool::marker;
        v.editor().committedZoom = c.zoom;
        f.drag(0, {100, 100}, {{100 + c.move, 100}});
        EXPECT_EQ(v.editor().editorStrokes[0]->normalisedPoints.size(), c.points) << c.zoom << " " << c.move;
    }
}

TEST(DrawingTest, NothingIsDrawnOutsideTheEditorOnAnEmptyPageOrOverTheButtons) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::marker;
    const auto item = v.editor().editorItems[0];
    v.editor().isEditorMode = false;
    v.editor().handleCanvasDrag({{1, 1}, {1, 1}}, item, {800, 500});
    v.editor().isEditorMode = true;
    v.editor().handleCanvasDrag({{1, 1}, {1, 1}}, item, {0, 500});
    v.editor().isEditorScreenshotMenuHovered = true;
    v.editor().handleCanvasDrag({{1, 1}, {1, 1}}, item, {800, 500});
    // One check covers all three calls: none of these drags is ended, so a stroke begun by any of
    // them would still be active here.
    EXPECT_FALSE(v.editor().activeEditorStroke);
}

TEST(DrawingTest, MoveAndArrowDrawNothingButReportTheScreenshot) {
    ViewerFixture f;
    auto& v = *f.view;
    for (auto tool : {VelraEditorTool::move, VelraEditorTool::arrow}) {
        v.editor().selectedEditorTool = tool;
        f.drag(1, {10, 10}, {{200, 200}});
    }
    EXPECT_TRUE(v.editor().editorStrokes.empty());
    EXPECT_TRUE(v.editor().editorComments.empty());
    // One report per drag, not per event, and again for the second drag although page 1 is already
    // the selected one.
    EXPECT_EQ(f.reportedIndexes, (std::vector<int>{1, 1}));
}

// Closing a menu takes only the event that closed it: the stroke starts at the next one.
TEST(DrawingTest, ADragFirstClosesTheOpenMenu) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::marker;
    v.editor().isEditorStrokeMenuVisible = true;
    f.drag(0, {80, 50}, {{160, 100}, {240, 150}});
    EXPECT_FALSE(v.editor().isEditorStrokeMenuVisible.get());
    // The press at (80, 50) went to closing the menu, so the stroke begins at (160, 100): 160/800
    // and 100/500.
    EXPECT_EQ(v.editor().editorStrokes[0]->normalisedPoints.front(), (Point{0.2, 0.2}));

    v.editor().editorScreenshotMenu = VelraEditorScreenshotMenuSelection{v.editor().editorItems[0].id, VelraEditorScreenshotMenuKind::duplicate};
    f.drag(0, {80, 50});
    EXPECT_FALSE(v.editor().editorScreenshotMenu.get());
    EXPECT_EQ(v.editor().editorStrokes.size(), 1u);  // the only event closed the menu

    v.editor().editorCommentMenuID = Uuid::generate();
    v.editor().isEditorCommentMenuHovered = true;
    f.drag(0, {80, 50});
    EXPECT_TRUE(v.editor().editorCommentMenuID.get());  // the pointer is over it
    v.editor().isEditorCommentMenuHovered = false;
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    // Unlike the marker, which starts at the next event, the comment tool gives up the whole drag,
    // the move to (300, 300) included.
    f.drag(0, {80, 50}, {{300, 300}});  // a comment drag that closed the menu makes nothing
    EXPECT_FALSE(v.editor().editorCommentMenuID.get());
    EXPECT_TRUE(v.editor().editorComments.empty());
    // Back to false once the drag ends, so the dismissal does not carry into the next one.
    EXPECT_FALSE(v.editor().editorCommentCanvasDismissesSelection);
}

TEST(DrawingTest, CommentsAreNumberedAboveTheHighestLiveNumber) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    auto make = [&](std::size_t page, Point at) {
        f.newComment(page, at);
        return v.editor().editorComments.back().number;
    };
    // One above the other: a press on a card to a comment's right would select that comment.
    EXPECT_EQ(make(0, {10, 10}), 1);
    EXPECT_EQ(make(0, {10, 100}), 2);
    EXPECT_EQ(make(0, {10, 200}), 3);
    // Numbering runs across pages: the first comment on page 1 continues from page 0.
    EXPECT_EQ(make(1, {10, 10}), 4);
    EXPECT_EQ(make(1, {10, 100}), 5);
    v.editor().undoEditorAction();
    // Undo removed number 5, leaving 4 as the highest, so 5 is given out again, this time on
    // another page.
    EXPECT_EQ(make(0, {10, 300}), 5);
}

TEST(DrawingTest, DraggingUpAndLeftMakesTheSameRectangle) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    // Only the press and the last point shape the rectangle. Its origin is the smaller corner,
    // (200, 200), or 0.25 and 0.4; its size is 200/800 by 100/500.
    f.drag(0, {400, 300}, {{350, 280}, {200, 200}});
    const Rect r = v.editor().editorComments[0].normalisedRect;
    EXPECT_NEAR(r.x, 0.25, 1e-12);
    EXPECT_NEAR(r.y, 0.4, 1e-12);
    EXPECT_NEAR(r.width, 0.25, 1e-12);
    EXPECT_NEAR(r.height, 0.2, 1e-12);
}

// A drag starting on a comment (within 9 screen points of its marker, on its card or its connector)
// selects it and makes nothing.
TEST(DrawingTest, ADragStartingOnACommentSelectsIt) {
    struct Case {
        double zoom;
        Point start;
        bool hits;
    } cases[] = {{1, {150, 150}, true}, {1, {208, 195}, true}, {1, {210, 195}, false},
                 {2, {204, 195}, true}, {2, {205, 195}, false},
                 // The card right of the marker, and the connector to it, take the press too.
                 {1, {300, 150}, true}, {1, {204, 155}, true}, {2, {300, 150}, true}, {2, {300, 175}, false}};
    for (const auto& c : cases) {
        ViewerFixture f;
        auto& v = *f.view;
        v.editor().selectedEditorTool = VelraEditorTool::comment;
        // The comment spans 100 to 200 on both axes. Nine screen points reach x = 209 at zoom 1
        // but only 204.5 at zoom 2, which is why 208 and 204 hit while 210 and 205 miss.
        f.drag(0, {100, 100}, {{200, 200}});
        const Uuid id = v.editor().editorComments[0].id;
        // Deselected so that a missing drag makes a second comment; with the empty one still
        // selected, that drag would discard it instead.
        v.editor().selectedEditorCommentID = std::nullopt;
        v.editor().focusedEditorCommentID = std::nullopt;
        v.editor().committedZoom = c.zoom;
        // The hit test is queried before the drag, so a wrong answer there shows apart from a
        // wrong reaction to it.
        EXPECT_EQ(v.editor().commentIDAtPagePoint(c.start, v.editor().editorItems[0].id, {800, 500}).has_value(), c.hits)
            << c.zoom << " " << c.start.x;
        f.drag(0, c.start, {{c.start.x + 100, c.start.y + 100}});
        EXPECT_EQ(v.editor().editorComments.size(), c.hits ? 1u : 2u) << c.zoom << " " << c.start.x;
        if (c.hits) { EXPECT_EQ(v.editor().selectedEditorCommentID.get(), id); }
    }
}

// With the new empty comment still selected, the next drag on empty page removes it and makes
// nothing; the one after makes a comment.
TEST(DrawingTest, ADragAwayFromTheNewEmptyCommentDiscardsIt) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    f.drag(0, {100, 100});
    ASSERT_EQ(v.editor().editorComments.size(), 1u);
    f.drag(0, {600, 400}, {{700, 450}});
    EXPECT_TRUE(v.editor().editorComments.empty());
    // Discarding takes the comment's creation out of the undo history instead of adding a step for
    // the removal.
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 0);
    EXPECT_FALSE(v.editor().selectedEditorCommentID.get());
    // The same drag now makes a comment, since nothing is selected to be discarded.
    f.drag(0, {600, 400}, {{700, 450}});
    EXPECT_EQ(v.editor().editorComments.size(), 1u);
}

TEST(DrawingTest, TheTipIsAskedForOnlyWhenThePageAlreadyHasAComment) {
    ViewerFixture f;
    int asked = 0;
    // Counts the requests and agrees to the first alone, so the test can tell asking from showing.
    f.view->seams.consumeDuplicateRecommendation = [&] { return ++asked == 1; };
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    auto make = [&](std::size_t page, Point at) { f.newComment(page, at); };
    make(0, {10, 10});
    EXPECT_EQ(asked, 0);
    make(1, {10, 10});
    // Page 0 already has a comment, but the condition looks at the page being drawn on, and page 1
    // had none.
    EXPECT_EQ(asked, 0);
    make(0, {200, 200});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(v.editor().duplicateCommentTipItemID.get(), v.editor().editorItems[0].id);
    // Cleared so that a tip found at the end could only come from the second request.
    v.editor().duplicateCommentTipItemID = std::nullopt;
    make(1, {200, 200});
    // The editor asks again for page 1; it is the refusal that keeps the tip hidden, not a memory
    // of having shown it.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(v.editor().duplicateCommentTipItemID.get());  // shown once only
}

}  // namespace velra
