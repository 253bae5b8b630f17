// The screenshot change on the virtual clock: the picture's values at each step, one report of the
// new index, refusals while it runs, and the editor's re-centring on a page just added.

#include <gtest/gtest.h>

#include <optional>

#include "core/Curves.h"
#include "ui/ViewAnimation.h"
#include "viewer/ViewerModeFixture.h"

namespace velra::testing {

namespace {

struct Step {
    double t;
    int selected;
    double scale, offset, opacity;
    bool transitioning;
    std::vector<int> reported;
};

}  // namespace

TEST(NavigationTest, NextAndPreviousStepThroughTheChangeAndReportOnce) {
    // Next from screenshot 3 of 5, and previous mirroring it from the same place.
    for (const int direction : {+1, -1}) {
        ViewerModeFixture m({{1600, 1000}, {1600, 1000}, {1600, 1000}, {1600, 1000}, {1600, 1000}}, false, 2);
        auto& v = m.view();
        const int target = 2 + direction;
        std::vector<std::pair<double, double>> offsets;  // value, animation duration
        v.screenshotTransitionOffset.observe([&](double x) {
            const auto a = currentViewAnimation();
            offsets.push_back({x, a ? a->duration : 0});
        });
        v.navigateToScreenshot(target, direction);
        EXPECT_FALSE(v.isScreenshotTransitioning.get());  // the change begins on a later turn
        const double d = direction;
        const Step steps[] = {
            {0.0, 2, 0.972, 0, 1, true, {}},
            {0.14, 2, 0.972, -16 * d, 0, true, {}},
            {0.30, target, 0.972, 0, 1, true, {target}},
            {0.50, target, 1, 0, 1, true, {target}},
            {0.689, target, 1, 0, 1, true, {target}},
            {0.70, target, 1, 0, 1, false, {target}},
        };
        for (const auto& s : steps) {
            m.at(0, s.t);
            EXPECT_EQ(v.editor().selectedIndex.get(), s.selected) << s.t;
            EXPECT_DOUBLE_EQ(v.screenshotTransitionScale.get(), s.scale) << s.t;
            EXPECT_DOUBLE_EQ(v.screenshotTransitionOffset.get(), s.offset) << s.t;
            EXPECT_DOUBLE_EQ(v.screenshotTransitionOpacity.get(), s.opacity) << s.t;
            EXPECT_EQ(v.isScreenshotTransitioning.get(), s.transitioning) << s.t;
            EXPECT_EQ(m.f.reportedIndexes, s.reported) << s.t;
        }
        // Out on 0.15 s, the new picture placed on the other side at once, in on 0.19 s.
        ASSERT_GE(offsets.size(), 3u);
        EXPECT_EQ(offsets[0], std::make_pair(-16 * d, 0.15));
        EXPECT_EQ(offsets[1], std::make_pair(16 * d, 0.0));
        EXPECT_EQ(offsets[2], std::make_pair(0.0, 0.19));
        EXPECT_TRUE(v.screenshotTransitionTask.isFinished());
    }
}

TEST(NavigationTest, RequestsOutsideTheItemsOrDuringAChangeAreRefused) {
    ViewerModeFixture m;
    auto& v = m.view();
    EXPECT_FALSE(v.canNavigate(-1));
    EXPECT_TRUE(v.canNavigate(+1));
    v.navigateToScreenshot(-1, -1);
    v.navigateToScreenshot(3, +1);
    m.at(0, 1);
    EXPECT_FALSE(v.isScreenshotTransitioning.get());
    EXPECT_TRUE(m.f.reportedIndexes.empty());

    v.navigateToScreenshot(1, +1);
    m.at(1, 0.1);
    EXPECT_FALSE(v.canNavigate(+1));
    EXPECT_FALSE(v.canNavigate(-1));
    v.navigateToScreenshot(2, +1);  // refused: the first change runs
    m.at(1, 1);
    EXPECT_EQ(v.editor().selectedIndex.get(), 1);
    EXPECT_EQ(m.f.reportedIndexes, std::vector<int>{1});
    EXPECT_TRUE(v.canNavigate(-1));
    EXPECT_TRUE(v.canNavigate(+1));

    v.navigateToScreenshot(2, +1);
    m.at(2, 1);
    EXPECT_FALSE(v.canNavigate(+1));  // the last one
    EXPECT_EQ(m.f.reportedIndexes, (std::vector<int>{1, 2}));
}

TEST(NavigationTest, TheViewGoingAwayStopsAChangeWhereItStands) {
    ViewerModeFixture m;
    auto& v = m.view();
    v.navigateToScreenshot(1, +1);
    m.at(0, 0.2);  // slid out, not swapped
    ASSERT_DOUBLE_EQ(v.screenshotTransitionOpacity.get(), 0);
    // The view going away cancels the change where it stands.
    v.handleViewerDisappear();
    m.at(0, 1);
    EXPECT_EQ(v.editor().selectedIndex.get(), 0);
    EXPECT_TRUE(m.f.reportedIndexes.empty());
}

TEST(NavigationTest, ANewPageIsCentredAtTheSameZoom) {
    struct Case {
        const char* name;
        double zoom, expectedZoom;
    };
    for (const Case c : {Case{"zoom 2", 2, 2}, Case{"zoom 0 counts as 0.001", 0, 0.001}}) {
        ViewerModeFixture m({{1600, 1000}, {1600, 1000}}, true, 0);
        auto& v = m.view();
        v.editor().committedZoom = c.zoom;
        v.editor().committedOffset = Size{40, -30};
        const VelraQuickViewerItem copy = v.editor().editorItems[0].duplicated();
        std::optional<Animation> animation;
        v.editor().committedOffset.observe([&](Size) { animation = currentViewAnimation(); });
        v.editor().centreCanvasOnNewPage(copy);
        v.editor().editorItems.push_back(copy);  // inserted after the call, before the turn it waits for
        v.editor().editorDuplicateParents[copy.id] = v.editor().editorItems[0].id;
        v.editor().editorDuplicateRoots[copy.id] = v.editor().editorItems[0].id;
        v.editor().editorDuplicateDirections[copy.id] = VelraEditorDuplicateDirection::right;
        m.clock.runDue();
        const auto a = v.editor().editorArrangement(v.editor().canvasSize.get());
        ASSERT_EQ(a.centers.size(), 3u) << c.name;
        EXPECT_DOUBLE_EQ(v.editor().committedOffset.get().width, -a.centers[2] * c.expectedZoom) << c.name;
        EXPECT_DOUBLE_EQ(v.editor().committedOffset.get().height, -a.centerYs[2] * c.expectedZoom) << c.name;
        EXPECT_DOUBLE_EQ(v.editor().committedZoom.get(), c.zoom) << c.name;
        ASSERT_TRUE(animation) << c.name;
        EXPECT_DOUBLE_EQ(animation->duration, 0.62) << c.name;
        EXPECT_DOUBLE_EQ(animation->curve.value(0.5), kSharedEasing.value(0.5)) << c.name;
    }
}

TEST(NavigationTest, APageGoneBeforeTheTurnOrAViewGoneLeavesEverythingAlone) {
    ViewerModeFixture m({{1600, 1000}, {1600, 1000}}, true, 0);
    auto& v = m.view();
    v.editor().committedOffset = Size{40, -30};
    const VelraQuickViewerItem copy = v.editor().editorItems[0].duplicated();
    v.editor().editorItems.push_back(copy);
    v.editor().centreCanvasOnNewPage(copy);
    v.editor().editorItems.pop_back();
    m.clock.runDue();
    EXPECT_EQ(v.editor().committedOffset.get(), (Size{40, -30}));

    // Nothing holds the re-centring: the view may go before it runs.
    v.editor().editorItems.push_back(copy);
    v.editor().centreCanvasOnNewPage(copy);
    m.f.view.reset();
    m.clock.runDue();
}

}  // namespace velra::testing
