/*
 * Pins down the frame arithmetic of the viewer window and how its coordinator moves between Quick
 * Look, editor and expanded states. The first two tests call static functions with plain
 * rectangles; the rest run a coordinator against fake windows and a virtual clock, so animations
 * advance when a test calls runFor. The usual path is to open a viewer, change its mode, expansion
 * or lifetime, advance the clock, then compare the window's frame and latest minimum size with
 * what the coordinator holds. Many waits are chosen to land inside or past an animation, so their
 * lengths matter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "editor/EditorFixtures.h"
#include "ui/VelraCanvasImageLevelCache.h"
#include "viewer/FakeViewerWindow.h"

namespace velra {
namespace {

using testing::FakeViewerWindow;
using testing::FakeViewerWindows;
using testing::page;
using Coordinator = VelraQuickViewerWindowCoordinator;

// The expected scale is the smaller of the two ratios after 48 is taken off each dimension, and at
// most 1. For 1512 × 944 that is (944 - 48) / 950 = 0.943, and 1400 times it gives 1320.4. For 800
// × 500 the remaining 752 and 452 are below the floors of 760 and 520, so the scale is 760 / 1400
// and the height of 515.7 exceeds the work area's 500. Having no screen gives the same result as a
// 1440 × 980 area at the origin.
TEST(ViewerFrames, BaseFrameKeepsTheAspectInsideTheWorkArea) {
    struct Case {
        std::optional<Rect> visible;
        // The expected scale of a 1400 × 950 frame.
        double s;
        Point centre;
    } cases[] = {
        {Rect{0, 0, 1512, 944}, 896.0 / 950, {756, 472}},
        {Rect{0, 25, 2560, 1415}, 1, {1280, 25 + 707.5}},
        {Rect{0, 0, 800, 500}, 520.0 / 950 < 760.0 / 1400 ? 520.0 / 950 : 760.0 / 1400, {400, 250}},  // floors, unclamped
        {std::nullopt, 932.0 / 950 < 1392.0 / 1400 ? 932.0 / 950 : 1392.0 / 1400, {720, 490}},  // no screen
    };
    for (const auto& c : cases) {
        const Rect f = Coordinator::viewerBaseFrame(c.visible);
        EXPECT_NEAR(f.width, 1400 * c.s, 1e-9);
        EXPECT_NEAR(f.height, 950 * c.s, 1e-9);
        EXPECT_NEAR(f.midX(), c.centre.x, 1e-9);
        EXPECT_NEAR(f.midY(), c.centre.y, 1e-9);
    }
    // Results as rounded literals, independent of the ratios in the table, hence the wider
    // tolerance.
    EXPECT_NEAR(Coordinator::viewerBaseFrame(Rect{0, 0, 1512, 944}).width, 1320.4, 0.05);
    EXPECT_NEAR(Coordinator::viewerBaseFrame(Rect{0, 0, 800, 500}).height, 515.7, 0.05);
    EXPECT_NEAR(Coordinator::viewerBaseFrame(std::nullopt).width, 1373.5, 0.05);
}

// The width grows by 160, up to the work area less 32, but a wider frame is not shrunk. The result
// keeps its centre, then moves to stay 16 from the edges. First row: the centre is 156 + 600 =
// 756, and 756 - 680 = 76. Third row: 1500 is already over 1480 and stays, and the right limit
// 1512 - 16 - 1500 = -4 beats the left limit of 16. Fourth row: 600 - 680 = -80 is pulled in to
// 16.
TEST(ViewerFrames, EditorFrameWidensAroundTheCentreInsideTheWorkArea) {
    struct Case {
        Rect frame;
        Rect visible;
        double x, width;
    } cases[] = {
        {{156, 24, 1200, 896}, {0, 0, 1512, 944}, 76, 1360},       // + 160
        {{580, 232, 1400, 950}, {0, 0, 2560, 1415}, 500, 1560},    // + 160 on a wide screen
        {{6, 24, 1500, 896}, {0, 0, 1512, 944}, -4, 1500},         // wider than the screen less 32: the right edge wins
        {{0, 24, 1200, 896}, {0, 0, 1512, 944}, 16, 1360},         // 16 from the left edge
        {{400, 24, 1200, 896}, {0, 0, 1512, 944}, 136, 1360},      // 16 from the right edge
    };
    for (const auto& c : cases) {
        const Rect f = Coordinator::editorFrame(c.frame, c.visible);
        EXPECT_DOUBLE_EQ(f.width, c.width) << c.frame.width;
        EXPECT_DOUBLE_EQ(f.x, c.x) << c.frame.x;
        EXPECT_EQ(f.y, c.frame.y);
        EXPECT_EQ(f.height, c.frame.height);
    }
}

// Member order matters: the coordinator is built from the fake windows and the store, and members
// are destroyed in reverse, so it goes before them and before the scheduler and its clock.
class ViewerWindowTest : public ::testing::Test {
protected:
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    VelraEditorProgressStore store;
    FakeViewerWindows windows;
    Coordinator coordinator{windows.environment(&store)};
    Uuid session = Uuid::generate();
    // Three pages, so 2 is the highest valid index.
    std::vector<VelraQuickViewerItem> items{page(1600, 1000), page(1600, 1000), page(1600, 1000)};

    void open(bool editor = false, int index = 0) { coordinator.openViewer(session, items, index, editor); }
    // Needs an open viewer: the pointer is dereferenced unchecked, and it is null after a close.
    FakeViewerWindow& window() { return *static_cast<FakeViewerWindow*>(coordinator.viewerWindow()); }
    Rect frame() { return window().fake.frame(); }
    void runFor(double seconds) { clock.advance(seconds); }
    Rect base() { return Coordinator::viewerBaseFrame(windows.screen); }
};

TEST_F(ViewerWindowTest, OpensAtTheBaseFrameOrTheEditorFrameWithTheModesMinimum) {
    // The second pass opens over the first viewer without closing it, which is what the check on
    // the first window after the loop relies on.
    for (bool editor : {false, true}) {
        SCOPED_TRACE(editor);
        open(editor, 7);
        ASSERT_TRUE(coordinator.viewerWindow());
        const Rect editorFrame = Coordinator::editorFrame(base(), windows.screen);
        EXPECT_EQ(frame(), editor ? editorFrame : base());
        EXPECT_EQ(window().orderedFront, 1);
        EXPECT_EQ(coordinator.viewerOpeningFrame, base());
        EXPECT_EQ(coordinator.viewerStandardFrame, base());
        EXPECT_FALSE(coordinator.viewerFrameBeforeExpansion);
        EXPECT_EQ(coordinator.viewerSessionID, session);
        EXPECT_EQ(coordinator.isEditorActive, editor);
        // Both minimum sizes are held from the opening on, whichever mode the viewer starts in.
        EXPECT_EQ(coordinator.quickLookMinimumSize, base().size());
        EXPECT_EQ(coordinator.editorMinimumSize, editorFrame.size());
        EXPECT_EQ(window().minimumSizes.back(), editor ? editorFrame.size() : base().size());
        ASSERT_TRUE(coordinator.view());
        EXPECT_EQ(coordinator.view()->editor().selectedIndex.get(), 2);  // clamped
        EXPECT_EQ(coordinator.view()->editor().isEditorMode.get(), editor);
    }
    EXPECT_EQ(windows.made.size(), 2u);
    EXPECT_TRUE(windows.made[0]->closed) << "one viewer window at a time";

    // No pages: nothing happens and the open viewer stays.
    coordinator.openViewer(Uuid::generate(), {}, 0, false);
    EXPECT_EQ(coordinator.viewerSessionID, session);
    EXPECT_EQ(windows.made.size(), 2u);
}

TEST_F(ViewerWindowTest, ModeChangesAnimateToTheEditorFrameAndBackOnDevicePixels) {
    open();
    // At scale 2 a device pixel is half a unit, which is why the step check below doubles each
    // edge before rounding.
    window().fake.scale = 2;
    const Rect quickLook = frame();
    const Rect editorFrame = Coordinator::editorFrame(quickLook, windows.screen);
    const std::size_t before = window().fake.frames.size();
    coordinator.setEditorMode(true);
    EXPECT_EQ(coordinator.viewerStandardFrame, quickLook);
    EXPECT_TRUE(coordinator.isAnimatingViewerModeResize);
    // A separate minimum holds during the resize: the editor's final one would already be larger
    // than the frame the animation starts from.
    EXPECT_EQ(window().minimumSizes.back(), Coordinator::kResizeMinimumSize);
    coordinator.setEditorMode(true);  // the mode already active: nothing
    EXPECT_EQ(coordinator.viewerModeResizeGeneration, 1);

    // 0.41 seconds falls inside the mode resize, and 0.86 in total falls past its end.
    runFor(0.41);
    const Rect mid = frame();
    EXPECT_GT(mid.width, quickLook.width);
    EXPECT_LT(mid.width, editorFrame.width);
    runFor(0.45);
    EXPECT_EQ(frame(), editorFrame);
    // Every step lies on device pixels; the last frame is the target itself.
    const auto& frames = window().fake.frames;
    // Without enough recorded steps the loop below would pass having checked next to nothing.
    ASSERT_GT(frames.size(), before + 30);
    for (std::size_t k = before; k + 1 < frames.size(); ++k)
        for (double edge : {frames[k].x, frames[k].y, frames[k].width, frames[k].height})
            EXPECT_DOUBLE_EQ(edge * 2, std::round(edge * 2)) << k;
    EXPECT_FALSE(coordinator.isAnimatingViewerModeResize);
    EXPECT_EQ(window().minimumSizes.back(), editorFrame.size());
    // Each dimension is raised to the minimum separately: 800 × 600 is too small both ways, while
    // a width of 1500 passes and only the height is raised.
    EXPECT_EQ(coordinator.windowWillResize({800, 600}), editorFrame.size());
    EXPECT_EQ(coordinator.windowWillResize({1500, 600}), (Size{1500, editorFrame.height}));

    coordinator.setEditorMode(false);
    runFor(0.9);
    EXPECT_EQ(frame(), quickLook);
    EXPECT_EQ(window().minimumSizes.back(), quickLook.size());
}

// The second change starts at 0.3. At 0.9 the first resize would be over but the second is only
// 0.6 in, so the temporary minimum must still hold; at 1.2 the second has ended and sets Quick
// Look's.
TEST_F(ViewerWindowTest, OnlyTheLatestModeChangeSetsTheFinalMinimum) {
    open();
    coordinator.setEditorMode(true);
    runFor(0.3);
    coordinator.setEditorMode(false);
    runFor(0.6);  // the first animation would have ended: it was overtaken
    EXPECT_TRUE(coordinator.isAnimatingViewerModeResize);
    EXPECT_EQ(window().minimumSizes.back(), Coordinator::kResizeMinimumSize);
    EXPECT_EQ(coordinator.windowWillResize({100, 100}), Coordinator::kResizeMinimumSize);
    runFor(0.3);
    EXPECT_FALSE(coordinator.isAnimatingViewerModeResize);
    EXPECT_EQ(window().minimumSizes.back(), base().size());
    EXPECT_EQ(frame(), base());
}

TEST_F(ViewerWindowTest, ExpansionFillsTheWorkAreaAndFollowsTheModeOnItsWayBack) {
    open();
    coordinator.toggleExpansion();
    EXPECT_EQ(coordinator.viewerFrameBeforeExpansion, base());
    // Expansion is still moving after 0.2 seconds and done by 0.45, sooner than a mode resize.
    runFor(0.2);
    EXPECT_NE(frame(), *windows.screen);
    runFor(0.25);
    EXPECT_EQ(frame(), *windows.screen);
    coordinator.toggleExpansion();
    runFor(0.45);
    EXPECT_EQ(frame(), base());
    EXPECT_FALSE(coordinator.viewerFrameBeforeExpansion);
    EXPECT_EQ(coordinator.viewerModeResizeGeneration, 0) << "expansion leaves the generation alone";

    // Expanded, the editor keeps the expanded frame and its restore frame becomes the editor's.
    coordinator.toggleExpansion();
    runFor(0.45);
    coordinator.setEditorMode(true);
    runFor(0.9);
    EXPECT_EQ(frame(), *windows.screen);
    EXPECT_EQ(coordinator.viewerFrameBeforeExpansion, Coordinator::editorFrame(base(), windows.screen));
    // Leaving the editor while expanded, then restoring: the Quick Look frame, not the editor's.
    coordinator.setEditorMode(false);
    runFor(0.9);
    EXPECT_EQ(frame(), *windows.screen);
    coordinator.toggleExpansion();
    runFor(0.45);
    EXPECT_EQ(frame(), base());
}

TEST_F(ViewerWindowTest, AWindowSpanningTheWorkAreaKeepsItsFrameInTheEditor) {
    open();
    // 17 from either side of a work area 1512 wide. Widening alone would give 1480 at x = 16, so
    // an unchanged frame shows that the rule was not applied.
    const Rect wide{17, 24, 1512 - 34, 896};
    window().fake.setFrame(wide);
    coordinator.setEditorMode(true);
    runFor(0.9);
    EXPECT_EQ(frame(), wide);
}

// Two animations overlap here. The expansion decides the final frame, yet the mode resize must
// still clear its flag and set the editor's minimum, or the window would keep the temporary one.
TEST_F(ViewerWindowTest, ExpandingDuringAModeResizeStillEndsIt) {
    open();
    coordinator.setEditorMode(true);
    runFor(0.2);
    coordinator.toggleExpansion();
    runFor(0.5);
    EXPECT_EQ(frame(), *windows.screen);
    EXPECT_FALSE(coordinator.isAnimatingViewerModeResize);
    EXPECT_EQ(window().minimumSizes.back(), coordinator.editorMinimumSize);
}

TEST_F(ViewerWindowTest, EveryWayOutResetsTheCoordinatorAndEmptiesTheLevelCache) {
    auto& cache = VelraCanvasImageLevelCache::shared();
    enum class Way { windowManager, viewClose, closeViewer, sameSession, otherSession };
    for (Way way : {Way::windowManager, Way::viewClose, Way::closeViewer, Way::sameSession, Way::otherSession}) {
        SCOPED_TRACE(int(way));
        open();
        // Expanding and changing mode fill the optional frames and set both flags, so the checks
        // after the close have something to find reset.
        coordinator.toggleExpansion();
        coordinator.setEditorMode(true);  // cut short by the close
        runFor(0.1);
        cache.levelImage("viewer-test", ImageSource::file("/nonexistent/level.png", 4000, 3000), 256,
                         [](const std::string&, const ImageRef&) {});
        ASSERT_TRUE(cache.isPending("viewer-test"));
        // Kept because window() cannot be used once the coordinator has let go of the viewer; the
        // fake itself can still be read after closing.
        FakeViewerWindow* w = &window();
        switch (way) {
            case Way::windowManager: w->closeFromWindowManager(); break;
            case Way::viewClose: coordinator.view()->onClose(); break;
            case Way::closeViewer: coordinator.closeViewer(); break;
            case Way::sameSession: coordinator.closeViewerIfShowing(session); break;
            case Way::otherSession:
                coordinator.closeViewerIfShowing(Uuid::generate());
                EXPECT_TRUE(coordinator.viewerWindow()) << "another session's detail leaves the viewer open";
                coordinator.closeViewer();
                break;
        }
        EXPECT_TRUE(w->closed);
        EXPECT_FALSE(coordinator.viewerWindow());
        EXPECT_FALSE(coordinator.viewerSessionID);
        EXPECT_FALSE(coordinator.viewerOpeningFrame);
        EXPECT_FALSE(coordinator.viewerStandardFrame);
        EXPECT_FALSE(coordinator.viewerFrameBeforeExpansion);
        EXPECT_FALSE(coordinator.isEditorActive);
        EXPECT_FALSE(coordinator.isAnimatingViewerModeResize);
        EXPECT_FALSE(cache.isPending("viewer-test"));
        // Runs the clock past the end of both interrupted animations, so a leftover step would act
        // on the closed viewer here.
        runFor(1);
        EXPECT_FALSE(coordinator.view());
        // With no viewer there is no minimum, and the proposed size comes back unchanged.
        EXPECT_EQ(coordinator.windowWillResize({10, 10}), (Size{10, 10}));
    }
    // With no viewer the calls do nothing.
    coordinator.setEditorMode(true);
    coordinator.toggleExpansion();
    coordinator.closeViewer();
    EXPECT_FALSE(coordinator.isEditorActive);
}

// The first viewer's resize is cut off at 0.1 seconds. Its end would fall within the last wait,
// and must not give the new Quick Look window the editor's minimum.
TEST_F(ViewerWindowTest, TheNextViewerAfterACloseMidResizeTakesItsOwnMinimum) {
    open();
    coordinator.setEditorMode(true);
    runFor(0.1);
    coordinator.closeViewer();
    open();
    EXPECT_EQ(window().minimumSizes.back(), base().size());
    runFor(1);
    EXPECT_EQ(window().minimumSizes.back(), base().size());
}

// Calls the callbacks held by the view and the window, not the coordinator's methods, so a
// callback left unconnected fails here.
TEST_F(ViewerWindowTest, ViewReachesTheCoordinatorThroughItsClosures) {
    open();
    coordinator.view()->onEditorModeChange(true);
    EXPECT_TRUE(coordinator.isEditorActive);
    window().onTopHandleDoubleClick();
    EXPECT_TRUE(coordinator.viewerFrameBeforeExpansion);
}

}  // namespace
}  // namespace velra
