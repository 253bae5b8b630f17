/*
 * Calls the canvas's gesture handlers directly and checks the zoom and pan that result, in the
 * editor and in Quick Look, which differ in fitted size and limits. Offsets are canvas pixels from
 * the centred position, so {0, 0} is the start. A pinch or double tap changes committedZoom and
 * committedOffset at once; a drag shows in livePanOffset and reaches the committed offset when it
 * ends, where settling may pull it back. The handlers need a canvas size first, from
 * handleCanvasAppear or handleCanvasSizeChange.
 */
#include <gtest/gtest.h>

#include <limits>

#include "editor/ViewerFixture.h"
#include "core/Scheduler.h"
#include "ui/ViewAnimation.h"

namespace velra {

using velra::testing::ViewerFixture;

namespace {

// One page of 1600 × 900 pixels on a canvas of 1000 × 600, in the editor or in Quick Look.
struct Stage : ViewerFixture {
    explicit Stage(bool editor) : ViewerFixture({{1600, 900}}) {
        auto& v = open(editor);
        // A reference size once set is kept, so it is cleared to let the next call derive it from
        // 1000 × 600.
        v.editor().editorReferenceViewportSize = {};
        v.editor().handleCanvasAppear({1000, 600});
    }
};

}  // namespace

TEST(PanZoomTest, ContentSizeAndLimits) {
    Stage editor(true);
    auto& e = *editor.view;
    // The editor keeps 160 of the width back: 1000 − 160 = 840. The page then fits by its width,
    // at a scale of 840 / 1600 = 0.525.
    EXPECT_EQ(e.editor().editorReferenceViewportSize, (Size{840, 600}));
    const Size content = e.editor().canvasContentSize({1000, 600});  // 840 × 472.5, symmetric about the page
    EXPECT_EQ(content, (Size{840, 472.5}));
    // limit x = (840 + 1000) / 2 + 120 = 1040; y = (472.5 + 600) / 2 + 72 = 608.25
    EXPECT_EQ(e.editor().clampedCanvasOffset({5000, -5000}, 1, false), (Size{1040, -608.25}));
    // With the band on, the part beyond the limit counts for 16 %: 1140 is 100 past 1040, so 16 is
    // added.
    EXPECT_EQ(e.editor().clampedCanvasOffset({1140, 0}, 1, true), (Size{1040 + 16, 0}));
    EXPECT_EQ(e.editor().clampedCanvasOffset({300, 20}, 1, true), (Size{300, 20}));

    Stage quickLook(false);
    auto& q = *quickLook.view;
    EXPECT_EQ(q.editor().editorReferenceViewportSize, (Size{1000, 600}));
    EXPECT_EQ(q.editor().canvasContentSize({1000, 600}), (Size{1000, 562.5}));
    EXPECT_EQ(q.editor().clampedCanvasOffset({100, 100}, 1, false), (Size{0, 0}));  // fitted: no room
    EXPECT_EQ(q.editor().clampedCanvasOffset({100, 0}, 1, true), (Size{16, 0}));    // 16 % rubber band
    // At zoom 2 the page is 2000 wide, so it can move (2000 − 1000) / 2 = 500 before its edge
    // meets the canvas edge. The editor's extra margin is not added here.
    EXPECT_EQ(q.editor().clampedCanvasOffset({5000, 0}, 2, false), (Size{500, 0}));

    Stage empty(true);
    EXPECT_EQ(empty.view->editor().canvasContentSize({0, 0}), (Size{0, 0}));
    // A canvas without a size must still give usable numbers: the limit is then 64 each way, and
    // even 5000 does not count as out of view.
    empty.view->editor().canvasSize = Size{0, 0};
    EXPECT_EQ(empty.view->editor().clampedCanvasOffset({500, 500}, 1, false), (Size{64, 64}));
    EXPECT_FALSE(empty.view->editor().isCanvasContentOffscreen({5000, 0}, 1));
}

TEST(PanZoomTest, TheCanvasIsReadyOnTheTurnAfterItAppears) {
    VirtualScheduler clock;
    // In place before the view appears, so that the deferred step waits in this clock until
    // runDue.
    ScopedMainScheduler scope{clock};
    ViewerFixture f({{1600, 900}});
    auto& v = f.open(true);
    v.editor().handleCanvasAppear({1000, 600});
    EXPECT_FALSE(v.editor().isCanvasReady.get());
    clock.runDue();
    EXPECT_TRUE(v.editor().isCanvasReady.get());
}

TEST(PanZoomTest, AnUnusableCanvasIsNotReady) {
    ViewerFixture f({{1600, 900}});
    auto& v = f.open(true);
    v.editor().editorReferenceViewportSize = {};
    // 160 less the 160 kept back leaves no width, so no reference is taken. The later change to
    // 900 gives 740 and makes the canvas ready within the call, without a turn of the scheduler.
    v.editor().handleCanvasAppear({160, 400});
    EXPECT_TRUE(v.editor().editorReferenceViewportSize.isEmpty());
    EXPECT_FALSE(v.editor().isCanvasReady.get());
    v.editor().handleCanvasSizeChange({900, 500});
    EXPECT_EQ(v.editor().editorReferenceViewportSize, (Size{740, 500}));
    EXPECT_TRUE(v.editor().isCanvasReady.get());
    v.editor().handleCanvasSizeChange({1200, 700});  // fixed by the first usable size
    EXPECT_EQ(v.editor().editorReferenceViewportSize, (Size{740, 500}));
}

TEST(PanZoomTest, PinchZoomsAboutItsAnchorWithinTheModesLimits) {
    struct Case {
        bool editor;
        double magnification, zoom;
    } cases[] = {{true, 0.1, 0.75}, {false, 0.1, 1.0}, {true, 9, 5.0}, {false, 9, 5.0}, {true, 2, 2.0}};
    // The zoom is held between 0.75 and 5 in the editor and between 1 and 5 in Quick Look. Each
    // case needs its own stage because the committed zoom stays.
    for (const auto& c : cases) {
        Stage s(c.editor);
        auto& v = *s.view;
        v.editor().handleCanvasMagnifyChanged(c.magnification, {0.75, 0.5});
        EXPECT_EQ(v.editor().committedZoom.get(), c.zoom) << c.editor << " " << c.magnification;
        EXPECT_TRUE(v.editor().isMagnifying.get());
    }
    Stage s(true);
    auto& v = *s.view;
    v.editor().handleCanvasMagnifyChanged(2, {0.75, 0.5});  // anchor 250 right of the centre stays put
    // The anchor is a fraction of the canvas: 0.75 × 1000 = 750, which is 250 from the centre.
    // Doubling would carry that point 500 out, so the offset takes 250 back.
    EXPECT_EQ(v.editor().committedOffset.get(), (Size{-250, 0}));
    v.editor().handleCanvasMagnifyEnded();
    EXPECT_FALSE(v.editor().isMagnifying.get());
    EXPECT_EQ(v.editor().committedZoom.get(), 2);

    Stage q(false);
    // A pinch ending a hair above 1 snaps to exactly 1, so the fitted page is not left slightly
    // enlarged.
    q.view->editor().handleCanvasMagnifyChanged(1.0005, {0.5, 0.5});
    q.view->editor().handleCanvasMagnifyEnded();
    EXPECT_EQ(q.view->editor().committedZoom.get(), 1);
    EXPECT_EQ(q.view->editor().committedOffset.get(), (Size{0, 0}));
}

// Gesture values that are not numbers (a wheel event without a position gives a NaN anchor) never
// reach the zoom or the offset, which every transform of the canvas is made from.
TEST(PanZoomTest, AGestureValueThatIsNotANumberLeavesTheCanvasUsable) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double magnification;
        UnitPoint anchor;
        double zoom;
        Size offset;
    } cases[] = {
        {2, {nan, nan}, 2, {0, 0}},    // about the centre
        {2, {0.75, inf}, 2, {0, 0}},   // half a point is no point
        {nan, {0.75, 0.5}, 1, {0, 0}}, // nothing to apply
        {inf, {0.75, 0.5}, 1, {0, 0}},
        {0, {0.75, 0.5}, 1, {0, 0}},
        {-2, {0.75, 0.5}, 1, {0, 0}},
    };
    for (const auto& c : cases) {
        Stage s(true);
        auto& v = *s.view;
        v.editor().handleCanvasMagnifyChanged(c.magnification, c.anchor);
        EXPECT_EQ(v.editor().committedZoom.get(), c.zoom) << c.magnification << " " << c.anchor.x;
        EXPECT_EQ(v.editor().committedOffset.get(), c.offset) << c.magnification << " " << c.anchor.x;
    }
    Stage s(true);
    s.view->editor().handleTrackpadPan({nan, 3});
    // A NaN let in by the first pan would stay in every later sum, and a height of 4 would mean
    // that half of the bad delta was applied.
    s.view->editor().handleTrackpadPan({7, 1});
    EXPECT_EQ(s.view->editor().committedOffset.get(), (Size{7, 1}));
}

TEST(PanZoomTest, DragsPanOnlyWithTheMoveToolAndSettleBack) {
    Stage s(true);
    auto& v = *s.view;
    v.editor().selectedEditorTool = VelraEditorTool::marker;
    v.editor().handleCanvasDragChanged({300, 0});
    EXPECT_FALSE(v.editor().isCanvasDragging.get());
    EXPECT_EQ(v.editor().livePanOffset.get(), (Size{0, 0}));
    // The end carries the whole translation, so it must heed the tool as well, or it would commit
    // 300 by itself.
    v.editor().handleCanvasDragEnded({300, 0});
    EXPECT_EQ(v.editor().committedOffset.get(), (Size{0, 0}));

    v.editor().selectedEditorTool = VelraEditorTool::move;
    v.editor().handleCanvasDragChanged({300, 0});
    EXPECT_TRUE(v.editor().isCanvasDragging.get());
    EXPECT_EQ(v.editor().canvasCursor(), VelraQuickViewerView::CanvasCursor::closedHand);
    EXPECT_EQ(v.editor().livePanOffset.get(), (Size{300, 0}));
    v.editor().handleCanvasDragEnded({300, 0});
    EXPECT_FALSE(v.editor().isCanvasDragging.get());
    EXPECT_EQ(v.editor().livePanOffset.get(), (Size{0, 0}));
    EXPECT_EQ(v.editor().committedOffset.get(), (Size{300, 0}));

    // A pan that leaves every page out of view springs back to zoom 1 and the centre.
    v.editor().committedZoom = 1.5;
    // At 1.5 the page is 840 × 1.5 = 1260 wide and leaves the view once its centre is more than
    // 630 + 500 = 1130 from the middle. The 300 already committed plus 3000 is far past that.
    v.editor().handleCanvasDragChanged({3000, 0});
    EXPECT_LT(v.editor().livePanOffset.get().width, 3000);  // rubber band while dragging
    v.editor().handleCanvasDragEnded({3000, 0});
    EXPECT_EQ(v.editor().committedZoom.get(), 1);
    EXPECT_EQ(v.editor().committedOffset.get(), (Size{0, 0}));

    v.editor().editorCommentBlocksCanvasPan = true;
    v.editor().handleCanvasDragChanged({100, 0});
    EXPECT_FALSE(v.editor().isCanvasDragging.get());
}

// The spring of a drag's end starts where the canvas shows the content, not at the raw
// translation: the committed offset is never published at the unclamped value.
TEST(PanZoomTest, ASettleStartsFromTheShownPosition) {
    Stage s(false);
    auto& v = *s.view;
    std::vector<Size> published;
    v.editor().committedOffset.observe([&](const Size& o) { published.push_back(o); });
    v.editor().handleCanvasDragChanged({400, 0});
    const Size shown = v.editor().livePanOffset.get();
    // The fitted page has no room to move, so the whole 400 is past the limit and 16 % of it
    // shows.
    EXPECT_EQ(shown, (Size{64, 0}));
    v.editor().handleCanvasDragEnded({400, 0});
    ASSERT_FALSE(published.empty());
    // The end commits the 64 on show and then goes to 0; publishing 400 first would make the page
    // jump outward before it springs back.
    EXPECT_EQ(published.front(), shown);
    EXPECT_EQ(v.editor().committedOffset.get(), (Size{0, 0}));
}

TEST(PanZoomTest, SettlingInTheEditorKeepsAZoomOutWithinView) {
    Stage s(true);
    auto& v = *s.view;
    v.editor().committedZoom = 0.8;
    v.editor().committedOffset = Size{100, 50};
    // At 0.8 the page is 672 × 378 and in view at {100, 50}, so it stays. Vertically it is out of
    // view beyond (378 + 600) / 2 = 489, which 5000 exceeds.
    v.editor().settleCanvas(false);
    EXPECT_EQ(v.editor().committedZoom.get(), 0.8);
    EXPECT_EQ(v.editor().committedOffset.get(), (Size{100, 50}));
    v.editor().committedOffset = Size{100, 5000};  // every page out of view: back to the start
    v.editor().settleCanvas(false);
    EXPECT_EQ(v.editor().committedZoom.get(), 1);
    EXPECT_EQ(v.editor().committedOffset.get(), (Size{0, 0}));
}

TEST(PanZoomTest, DoubleTapZoomsToTwoAboutThePointOrBack) {
    Stage s(true);
    auto& v = *s.view;
    v.editor().handleCanvasDoubleTap({700, 300});
    EXPECT_EQ(v.editor().committedZoom.get(), 2);
    // The tap is in canvas pixels, not a fraction: 700 is 200 right of the centre, and 200 − 2 ×
    // 200 = −200 holds it in place.
    EXPECT_EQ(v.editor().committedOffset.get(), (Size{-200, 0}));
    v.editor().committedZoom = 1.5;
    v.editor().handleCanvasDoubleTap({700, 300});
    EXPECT_EQ(v.editor().committedZoom.get(), 1);
    EXPECT_EQ(v.editor().committedOffset.get(), (Size{0, 0}));
    // 1.01 still counts as not zoomed in, so the tap goes to 2, where 1.5 went back to 1.
    v.editor().committedZoom = 1.01;
    v.editor().handleCanvasDoubleTap({500, 300});
    EXPECT_EQ(v.editor().committedZoom.get(), 2);
}

TEST(PanZoomTest, TrackpadPansOnlyInTheEditor) {
    Stage e(true), q(false);
    e.view->editor().handleTrackpadPan({7, 1});
    q.view->editor().handleTrackpadPan({7, 1});
    EXPECT_EQ(e.view->editor().committedOffset.get(), (Size{7, 1}));
    EXPECT_EQ(q.view->editor().committedOffset.get(), (Size{0, 0}));
}

TEST(PanZoomTest, CursorFollowsTheTool) {
    Stage s(true);
    auto& v = *s.view;
    using C = VelraQuickViewerView::CanvasCursor;
    struct Case {
        std::optional<VelraEditorTool> tool;
        C cursor;
    } cases[] = {{VelraEditorTool::marker, C::crosshair}, {VelraEditorTool::comment, C::crosshair},
                 {VelraEditorTool::move, C::openHand}, {VelraEditorTool::arrow, C::arrow}, {std::nullopt, C::arrow}};
    for (const auto& c : cases) {
        v.editor().selectedEditorTool = c.tool;
        EXPECT_EQ(v.editor().canvasCursor(), c.cursor);
    }
    Stage q(false);
    // Quick Look starts with the move tool selected too, so the tool alone must not decide the
    // cursor, or an open hand would show.
    EXPECT_EQ(q.view->editor().canvasCursor(), C::arrow);
}

}  // namespace velra
