/*
 * Covers what the editor does for single pages on the canvas: deciding which to build, titling
 * them, opening their menus, selecting them and collecting the strokes they draw. The tests set
 * the editor's state directly or through simulated drags, call one method and read the state back.
 * Duplicates recur throughout, because they have a place of their own in the item list while their
 * title number and the reported screenshot depend on the page they came from.
 */
#include <gtest/gtest.h>

#include "editor/ViewerFixture.h"

namespace velra {

using velra::testing::ViewerFixture;
using Kind = VelraEditorScreenshotMenuKind;

TEST(PageLayerTest, PagesNearTheViewportAreBuilt) {
    ViewerFixture f;
    auto& v = *f.view;
    const Size viewport{1000, 600};  // margin max(600 × 0.18, 140) = 140
    struct Case {
        // Page centres are measured from the middle of the viewport, in page points before
        // zooming. At zoom 1 a centre of 1040 puts the left edge at 500 + 1040 − 400 = 1140, which
        // is the width of 1000 plus the margin of 140 and still counts as near. At zoom 0.2 a
        // centre of 3000 gives 500 + 600 − 80 = 1020, which is inside.
        double centreX, zoom, panX;
        bool near;
    } cases[] = {
        {0, 1, 0, true},
        {1000 + 140 + 400 - 500, 1, 0, true},      // left edge exactly at W + A
        {1000 + 140 + 400 - 500 + 1, 1, 0, false},
        {3000, 1, 0, false},
        {3000, 1, -2000, true},                    // panned into view
        {3000, 0.2, 0, true},                      // zoomed out
    };
    for (const auto& c : cases) {
        v.editor().committedZoom = c.zoom;
        v.editor().committedOffset = Size{c.panX, 0};
        EXPECT_EQ(v.editor().isPageNearViewport({800, 500}, {c.centreX, 0}, viewport), c.near) << c.centreX << " " << c.zoom;
    }
    v.editor().committedZoom = 1.0;
    v.editor().committedOffset = Size{0, 0};
    // The same −2000 as in the table, but held in the live offset while the committed one is 0, so
    // pages are built during the pan and not only after it.
    v.editor().livePanOffset = Size{-2000, 0};  // a running pan counts too
    EXPECT_TRUE(v.editor().isPageNearViewport({800, 500}, {3000, 0}, viewport));
}

TEST(PageLayerTest, TitlesCountPagesAndDuplicatesOfTheirRoot) {
    ViewerFixture f;
    auto& v = *f.view;
    const auto d = v.editor().editorItems[0].duplicated();
    v.editor().editorItems.insert(v.editor().editorItems.begin() + 1, d);
    // Both maps are filled by hand, as the item list alone does not tell a duplicate from an
    // original.
    v.editor().editorDuplicateParents[d.id] = v.editor().editorItems[0].id;
    v.editor().editorDuplicateRoots[d.id] = v.editor().editorItems[0].id;
    EXPECT_EQ(v.editor().pageTitleText(v.editor().editorItems[0], 0), "T \u00B7 1");
    // A duplicate is numbered among the duplicates of its root, whereas an original shows its
    // place in the whole list. That is why the page behind this one is titled 3, although it is
    // only the second original.
    EXPECT_EQ(v.editor().pageTitleText(v.editor().editorItems[1], 1), "T \u00B7 Duplicate \u00B7 1");
    EXPECT_EQ(v.editor().pageTitleText(v.editor().editorItems[2], 2), "T \u00B7 3");
}

TEST(PageLayerTest, PageMenusToggleAndSwitch) {
    ViewerFixture f;
    auto& v = *f.view;
    const auto a = v.editor().editorItems[0], b = v.editor().editorItems[1];
    // Everything that could be open is set first, to show that opening a page menu closes it all.
    v.editor().isEditorColourPickerVisible = true;
    v.editor().focusedEditorCommentID = Uuid::generate();
    v.editor().editorCommentMenuID = Uuid::generate();
    v.editor().duplicateCommentTipItemID = a.id;
    v.editor().toggleScreenshotMenu(a, Kind::exportMenu);
    EXPECT_EQ(v.editor().editorScreenshotMenu.get(), (VelraEditorScreenshotMenuSelection{a.id, Kind::exportMenu}));
    EXPECT_FALSE(v.editor().isEditorColourPickerVisible.get());
    EXPECT_FALSE(v.editor().focusedEditorCommentID.get());
    EXPECT_FALSE(v.editor().editorCommentMenuID.get());
    EXPECT_FALSE(v.editor().duplicateCommentTipItemID.get());
    // Another kind on the same page, or the same kind on another page, switches straight over.
    // Only repeating both the page and the kind closes the menu.
    v.editor().toggleScreenshotMenu(a, Kind::duplicate);
    EXPECT_EQ(v.editor().editorScreenshotMenu.get(), (VelraEditorScreenshotMenuSelection{a.id, Kind::duplicate}));
    v.editor().toggleScreenshotMenu(b, Kind::duplicate);
    EXPECT_EQ(v.editor().editorScreenshotMenu.get(), (VelraEditorScreenshotMenuSelection{b.id, Kind::duplicate}));
    v.editor().toggleScreenshotMenu(b, Kind::duplicate);
    EXPECT_FALSE(v.editor().editorScreenshotMenu.get());
}

TEST(PageLayerTest, TappingAPageSelectsItAndReportsItsScreenshot) {
    ViewerFixture f;
    auto& v = *f.view;
    const auto d = v.editor().editorItems[1].duplicated();
    v.editor().editorItems.push_back(d);
    v.editor().editorDuplicateRoots[d.id] = v.editor().editorItems[1].id;
    v.editor().editorScreenshotMenu = VelraEditorScreenshotMenuSelection{d.id, Kind::exportMenu};
    v.editor().selectPage(2, d);
    EXPECT_EQ(v.editor().selectedIndex.get(), 2);
    EXPECT_FALSE(v.editor().editorScreenshotMenu.get());
    // The selection uses the place in the editor's list, here 2, but the index reported outwards
    // is that of the original screenshot, here 1, since a duplicate has no place among the
    // screenshots the viewer was opened with.
    EXPECT_EQ(f.reportedIndexes, std::vector<int>{1});  // the duplicate's original

    // A tap on a button also lands on the page beneath it. While the pointer is over the buttons,
    // selectPage must neither move the selection nor report an index.
    v.editor().isEditorScreenshotMenuHovered = true;  // over the page's buttons
    v.editor().selectPage(0, v.editor().editorItems[0]);
    EXPECT_EQ(v.editor().selectedIndex.get(), 2);
    EXPECT_EQ(f.reportedIndexes.size(), 1u);
}

TEST(PageLayerTest, ABackgroundTapClosesEveryMenu) {
    ViewerFixture f;
    auto& v = *f.view;
    // All four are opened together by direct assignment, which shows that one call closes them
    // without depending on which was opened last.
    v.editor().editorScreenshotMenu = VelraEditorScreenshotMenuSelection{v.editor().editorItems[0].id, Kind::exportMenu};
    v.editor().editorCommentMenuID = Uuid::generate();
    v.editor().isEditorStrokeMenuVisible = true;
    v.editor().isEditorColourPickerVisible = true;
    v.editor().closeEditorMenus();
    EXPECT_FALSE(v.editor().editorScreenshotMenu.get());
    EXPECT_FALSE(v.editor().editorCommentMenuID.get());
    EXPECT_FALSE(v.editor().isEditorStrokeMenuVisible.get());
    EXPECT_FALSE(v.editor().isEditorColourPickerVisible.get());
}

TEST(PageLayerTest, APageDrawsItsOwnStrokesThenTheOneInProgress) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::marker;
    // The clicks alternate between the pages, so page 0 owns the first and third strokes in the
    // list. Taking neighbouring entries instead of checking the page would fail.
    f.drag(0, {10, 10});
    f.drag(1, {10, 10});
    f.drag(0, {20, 20});
    const auto page0 = v.editor().editorItems[0];
    v.editor().handleCanvasDrag({{30, 30}, {30, 30}}, page0, {800, 500});
    const auto strokes = v.editor().strokesOfPage(page0.id);
    ASSERT_EQ(strokes.size(), 3u);
    // Addresses are compared: the result points to the editor's own strokes, the last one inside
    // activeEditorStroke, so it must not be kept once those strokes change.
    EXPECT_EQ(strokes[0], v.editor().editorStrokes[0].get());
    EXPECT_EQ(strokes[1], v.editor().editorStrokes[2].get());
    EXPECT_EQ(strokes[2], &*v.editor().activeEditorStroke);
    // The stroke in progress belongs to page 0, so page 1 still has only its own.
    EXPECT_EQ(v.editor().strokesOfPage(v.editor().editorItems[1].id).size(), 1u);
}

}  // namespace velra
