// The viewer from launch, in the real main window launched in-process on a private display: a
// session of three screenshots filed by the capture storage, its detail opened from the home's row,
// "Open in Quick Look", the editor entered (the window resizing to its editor frame), "s" and a drag
// drawing on a page, Ctrl+Z and Ctrl+Shift+Z, and the way back to Quick Look on the page nearest the
// centre. Pictures go to test-artifacts/viewer/.
#include "viewer/ViewerRoad.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

using ViewerRoadDisplay = testing::ViewerRoadTest;

TEST_F(ViewerRoadDisplay, FromTheDetailToTheEditorAndBack) {
    storeSession();
    openViewerFromDetail();
    auto& coordinator = VelraQuickViewerWindowCoordinator::shared();
    auto& viewerWindow = *this->viewerWindow;
    VelraQuickViewerView& view = *this->view;
    const Rect base = coordinator.viewerBaseFrame();
    testing::pictureOfWindow(viewerWindow, "viewer", "road-1-quick-look", 0.3);

    view.enterEditorMode();
    ASSERT_TRUE(runLoopUntil([&] { return coordinator.frameAnimator().isRunning(); }, 5));
    testing::pictureOfWindow(viewerWindow, "viewer", "road-2-mid-entry", 0.2);
    ASSERT_TRUE(viewerFrameIs(coordinator.editorFrame(base)));
    ASSERT_TRUE(runLoopUntil([&] { return view.editorToolbarRevealCount.get() == 10; }, 10));
    testing::pictureOfWindow(viewerWindow, "viewer", "road-3-editor", 0.3);

    x11::raiseAndFocus(viewerWindow);
    runLoopFor(0.3);
    testing::XInput input(x11::displayOf(viewerWindow));
    input.keyChord({XK_s});
    runLoopFor(0.15);
    ASSERT_EQ(view.editor().selectedEditorTool.get(), VelraEditorTool::marker);
    const Size size{double(viewerBody->get_width()), double(viewerBody->get_height())};
    const auto a = view.editor().editorArrangement(viewerStageSize(size));
    const Point from = onSelectedPage(0.2), to = onSelectedPage(0.8);
    strokeAcross(input, from, to);
    ASSERT_EQ(view.editor().editorStrokes.size(), 1u);
    input.keyChord({XK_Control_L, XK_z});
    runLoopFor(0.15);
    EXPECT_TRUE(view.editor().editorStrokes.empty());
    input.keyChord({XK_Control_L, XK_Shift_L, XK_z});
    runLoopFor(0.15);
    EXPECT_EQ(view.editor().editorStrokes.size(), 1u);

    // Page 2 centred: Quick Look returns on the third screenshot and the detail follows.
    view.editor().committedOffset = Size{-a.centers[2], -a.centerYs[2]};
    runLoopFor(0.3);
    view.leaveEditorMode();
    ASSERT_TRUE(runLoopUntil([&] { return !view.editor().isEditorMode.get(); }, 10));
    // The window is moving back meanwhile: a capture reaching past the screen's edge is retried.
    ImageRef midExit;
    for (int attempt = 0; attempt < 20 && !midExit; ++attempt)
        midExit = testing::pictureOfWindow(viewerWindow, "viewer", "road-4-mid-exit", 0.05);
    EXPECT_TRUE(midExit);
    ASSERT_TRUE(viewerFrameIs(base));
    EXPECT_EQ(view.editor().selectedIndex.get(), 2);
    EXPECT_EQ(view.editor().currentItem().id, view.items[2].id);
    EXPECT_TRUE(runLoopUntil([&] { return home->selectedRecentScreenshotIndex.get() == 2; }, 5));
}

}  // namespace
}  // namespace velra
