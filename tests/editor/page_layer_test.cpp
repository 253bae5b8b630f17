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
        v.committedZoom = c.zoom;
        v.committedOffset = Size{c.panX, 0};
        EXPECT_EQ(v.isPageNearViewport({800, 500}, {c.centreX, 0}, viewport), c.near) << c.centreX << " " << c.zoom;
    }
    v.committedZoom = 1.0;
    v.committedOffset = Size{0, 0};
    v.livePanOffset = Size{-2000, 0};  // a running pan counts too
    EXPECT_TRUE(v.isPageNearViewport({800, 500}, {3000, 0}, viewport));
}

TEST(PageLayerTest, TitlesCountPagesAndDuplicatesOfTheirRoot) {
    ViewerFixture f;
    auto& v = *f.view;
    const auto d = v.editorItems[0].duplicated();
    v.editorItems.insert(v.editorItems.begin() + 1, d);
    v.editorDuplicateParents[d.id] = v.editorItems[0].id;
    v.editorDuplicateRoots[d.id] = v.editorItems[0].id;
    EXPECT_EQ(v.pageTitleText(v.editorItems[0], 0), "T \u00B7 1");
    EXPECT_EQ(v.pageTitleText(v.editorItems[1], 1), "T \u00B7 Duplicate \u00B7 1");
    EXPECT_EQ(v.pageTitleText(v.editorItems[2], 2), "T \u00B7 3");
}

TEST(PageLayerTest, PageMenusToggleAndSwitch) {
    ViewerFixture f;
    auto& v = *f.view;
    const auto a = v.editorItems[0], b = v.editorItems[1];
    v.isEditorColourPickerVisible = true;
    v.focusedEditorCommentID = Uuid::generate();
    v.editorCommentMenuID = Uuid::generate();
    v.duplicateCommentTipItemID = a.id;
    v.toggleScreenshotMenu(a, Kind::exportMenu);
    EXPECT_EQ(v.editorScreenshotMenu.get(), (VelraEditorScreenshotMenuSelection{a.id, Kind::exportMenu}));
    EXPECT_FALSE(v.isEditorColourPickerVisible.get());
    EXPECT_FALSE(v.focusedEditorCommentID.get());
    EXPECT_FALSE(v.editorCommentMenuID.get());
    EXPECT_FALSE(v.duplicateCommentTipItemID.get());
    v.toggleScreenshotMenu(a, Kind::duplicate);
    EXPECT_EQ(v.editorScreenshotMenu.get(), (VelraEditorScreenshotMenuSelection{a.id, Kind::duplicate}));
    v.toggleScreenshotMenu(b, Kind::duplicate);
    EXPECT_EQ(v.editorScreenshotMenu.get(), (VelraEditorScreenshotMenuSelection{b.id, Kind::duplicate}));
    v.toggleScreenshotMenu(b, Kind::duplicate);
    EXPECT_FALSE(v.editorScreenshotMenu.get());
}

TEST(PageLayerTest, TappingAPageSelectsItAndReportsItsScreenshot) {
    ViewerFixture f;
    auto& v = *f.view;
    const auto d = v.editorItems[1].duplicated();
    v.editorItems.push_back(d);
    v.editorDuplicateRoots[d.id] = v.editorItems[1].id;
    v.editorScreenshotMenu = VelraEditorScreenshotMenuSelection{d.id, Kind::exportMenu};
    v.selectPage(2, d);
    EXPECT_EQ(v.selectedIndex.get(), 2);
    EXPECT_FALSE(v.editorScreenshotMenu.get());
    EXPECT_EQ(f.reportedIndexes, std::vector<int>{1});  // the duplicate's original

    v.isEditorScreenshotMenuHovered = true;  // over the page's buttons
    v.selectPage(0, v.editorItems[0]);
    EXPECT_EQ(v.selectedIndex.get(), 2);
    EXPECT_EQ(f.reportedIndexes.size(), 1u);
}

TEST(PageLayerTest, ABackgroundTapClosesEveryMenu) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editorScreenshotMenu = VelraEditorScreenshotMenuSelection{v.editorItems[0].id, Kind::exportMenu};
    v.editorCommentMenuID = Uuid::generate();
    v.isEditorStrokeMenuVisible = true;
    v.isEditorColourPickerVisible = true;
    v.closeEditorMenus();
    EXPECT_FALSE(v.editorScreenshotMenu.get());
    EXPECT_FALSE(v.editorCommentMenuID.get());
    EXPECT_FALSE(v.isEditorStrokeMenuVisible.get());
    EXPECT_FALSE(v.isEditorColourPickerVisible.get());
}

TEST(PageLayerTest, APageDrawsItsOwnStrokesThenTheOneInProgress) {
    ViewerFixture f;
    auto& v = *f.view;
    v.selectedEditorTool = VelraEditorTool::marker;
    f.drag(0, {10, 10});
    f.drag(1, {10, 10});
    f.drag(0, {20, 20});
    const auto page0 = v.editorItems[0];
    v.handleCanvasDrag({{30, 30}, {30, 30}}, page0, {800, 500});
    const auto strokes = v.strokesOfPage(page0.id);
    ASSERT_EQ(strokes.size(), 3u);
    EXPECT_EQ(strokes[0], v.editorStrokes[0].get());
    EXPECT_EQ(strokes[1], v.editorStrokes[2].get());
    EXPECT_EQ(strokes[2], &*v.activeEditorStroke);
    EXPECT_EQ(v.strokesOfPage(v.editorItems[1].id).size(), 1u);
}

}  // namespace velra
