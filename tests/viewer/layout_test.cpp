// The viewer's layout figures: the stage, the Quick Look fit and level zoom, and where the page
// menu and the duplicate-comment tip sit over a page as drawn.

#include <gtest/gtest.h>

#include "viewer/VelraQuickViewerLayout.h"
#include "viewer/ViewerModeFixture.h"

namespace velra::testing {

TEST(LayoutTest, StageAndQuickLookFit) {
    EXPECT_EQ(viewerStageSize({760, 520}), (Size{640, 380}));
    EXPECT_EQ(viewerStageSize({100, 100}), (Size{1, 1}));
    EXPECT_EQ(viewerStageSize({121, 141}), (Size{1, 1}));

    // Screenshots of 2880 × 1800, 400 × 1200 and no width, each fitted into a stage.
    ViewerModeFixture m({{2880, 1800}, {400, 1200}, {0, 1200}});
    auto& v = m.view();
    const struct {
        int index;
        Size reader, fitted;
    } fits[] = {
        {0, {1280, 810}, {1280, 800}},  // relatively wider than the stage
        {1, {1280, 810}, {270, 810}},   // taller
        {2, {1280, 810}, {0, 0}},       // no width: nothing drawn
        {0, {0, 810}, {0, 0}},
    };
    for (const auto& f : fits) {
        v.editor().selectedIndex = f.index;
        EXPECT_EQ(v.quickLookFittedSize(f.reader), f.fitted) << f.index;
    }
    v.editor().committedZoom = 2.0;
    v.screenshotTransitionScale = 0.972;
    EXPECT_DOUBLE_EQ(v.quickLookLevelZoom(), 1.944);
}

namespace {

// One original page and a duplicate of it, in the editor, the menu or tip set on `page`.
struct Placement : ViewerModeFixture {
    Uuid duplicateID = Uuid::generate();
    Placement() : ViewerModeFixture({{1600, 1000}}, true) {
        auto& v = view();
        VelraQuickViewerItem dup = v.editor().editorItems[0];
        dup.id = duplicateID;
        v.editor().editorItems.push_back(dup);
        v.editor().editorDuplicateParents[dup.id] = v.editor().editorItems[0].id;
        v.editor().editorDuplicateRoots[dup.id] = v.editor().editorItems[0].id;
        v.editor().editorDuplicateDirections[dup.id] = VelraEditorDuplicateDirection::right;
        v.editor().editorReferenceViewportSize = {400, 250};
    }
    // The page's top trailing corner as drawn in a window of `window`.
    Point corner(int index, Size window) {
        auto& v = view();
        const auto a = v.editor().editorArrangement(viewerStageSize(window));
        const auto i = std::size_t(index);
        const double z = v.editor().committedZoom.get();
        const Size o = v.editor().committedOffset.get();
        return {window.width / 2 + o.width + z * (a.centers[i] + a.sizes[i].width / 2),
                window.height / 2 + 27 + o.height + z * (a.centerYs[i] - a.sizes[i].height / 2)};
    }
};

}  // namespace

TEST(LayoutTest, PageMenuOpensBesideThePageAndStaysInsideTheWindow) {
    Placement p;
    auto& v = p.view();
    const Size wide{1400, 700};
    const Uuid original = v.editor().editorItems[0].id;
    v.editor().editorScreenshotMenu = VelraEditorScreenshotMenuSelection{original, VelraEditorScreenshotMenuKind::duplicate};
    auto frame = v.screenshotMenuFrame(wide);
    ASSERT_TRUE(frame);
    const Point c = p.corner(0, wide);
    EXPECT_DOUBLE_EQ(frame->x, c.x + 8);
    EXPECT_DOUBLE_EQ(frame->y, c.y - 2);
    EXPECT_EQ(frame->size(), (Size{255, 84}));  // the duplicate menu of an original

    v.editor().editorScreenshotMenu = VelraEditorScreenshotMenuSelection{p.duplicateID, VelraEditorScreenshotMenuKind::duplicate};
    EXPECT_DOUBLE_EQ(v.screenshotMenuFrame(wide)->height, 116);
    v.editor().editorScreenshotMenu = VelraEditorScreenshotMenuSelection{original, VelraEditorScreenshotMenuKind::exportMenu};
    EXPECT_DOUBLE_EQ(v.screenshotMenuFrame(wide)->height, 116);

    const Size window{900, 700};
    // A page drawn past the right side and low: 900 - 263 = 637 across, 8 above the bottom.
    v.editor().committedOffset = Size{600, 500};
    frame = v.screenshotMenuFrame(window);
    EXPECT_DOUBLE_EQ(frame->x, 637);
    EXPECT_DOUBLE_EQ(frame->maxY(), 700 - 8);
    // Far to the left and up: 8 from the edges.
    v.editor().committedOffset = Size{-2000, -2000};
    frame = v.screenshotMenuFrame(window);
    EXPECT_DOUBLE_EQ(frame->x, 8);
    EXPECT_DOUBLE_EQ(frame->y, 8);
    // A window too small for the menu keeps it at 8, 8.
    EXPECT_EQ(v.screenshotMenuFrame({200, 100})->origin(), (Point{8, 8}));
    // A menu for a page that is gone shows nothing.
    v.editor().editorScreenshotMenu = VelraEditorScreenshotMenuSelection{Uuid::generate(), VelraEditorScreenshotMenuKind::duplicate};
    EXPECT_FALSE(v.screenshotMenuFrame(window));
}

TEST(LayoutTest, TipPointsJustInsideThePagesTopTrailingCornerAsDrawn) {
    Placement p;
    auto& v = p.view();
    const Size window{1200, 800};
    EXPECT_FALSE(v.duplicateCommentTipPoint(window));
    for (double zoom : {1.0, 1.6}) {
        v.editor().committedZoom = zoom;
        v.editor().committedOffset = Size{-40, 25};
        v.editor().duplicateCommentTipItemID = p.duplicateID;
        const auto point = v.duplicateCommentTipPoint(window);
        ASSERT_TRUE(point);
        const Point c = p.corner(1, window);
        EXPECT_DOUBLE_EQ(point->x, c.x - 11) << zoom;
        EXPECT_DOUBLE_EQ(point->y, c.y + 6) << zoom;
    }
}

}  // namespace velra::testing
