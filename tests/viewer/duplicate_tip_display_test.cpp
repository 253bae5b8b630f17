// The duplicate-comment tip while the canvas moves, in the real viewer window from launch: a second
// comment on a page brings the tip; Ctrl+wheel zooms the canvas out and in and the wheel pans it,
// each move drawn frame by frame and settled by a spring. At every placing of the pages the tip
// points just inside its page's top trailing corner as the canvas draws it (beneath the page's "+"
// button), never where the page was. Pictures go to test-artifacts/viewer/.
#include "editor/VelraDuplicateCommentTip.h"
#include "viewer/ViewerRoad.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

class DuplicateTipDisplay : public testing::ViewerRoadTest {
protected:
    void SetUp() override {
        testing::ViewerRoadTest::SetUp();
        auto& d = UserDefaults::standard();
        d.setBool(std::string("velra.duplicateRecommendation.eligible.") + kAccount, true);
        d.remove(std::string("velra.duplicateRecommendation.shown.") + kAccount);
    }

    // `notches` turns of the wheel (up: towards the top), with Ctrl held when `zoom`, and a wait
    // until the window has had them all and the canvas rests.
    void wheel(testing::XInput& input, int notches, bool up, bool zoom) {
        testing::WheelNotches received(*viewerWindow);
        Display* d = input.display();
        if (zoom) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), True, CurrentTime);
        for (int i = 0; i < notches; ++i) {
            input.click(1, up ? 4 : 5);
            runLoopFor(0.04);
        }
        if (zoom) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), False, CurrentTime);
        XSync(d, False);
        EXPECT_TRUE(runLoopUntil([&] { return received.count() >= notches; }, 30));
        EXPECT_TRUE(runLoopUntil([&] { return !view->editor().isMagnifying.get() && drawnAsHeld(); }, 30));
        runLoopFor(0.8);  // a settle that follows the gesture's end
    }
};

TEST_F(DuplicateTipDisplay, TheTipGoesWithItsPageWhileTheCanvasZoomsAndPans) {
    openEditorWith({{Uuid::generate(), ImageSource::bitmap(testing::viewerRoadBoard(0xFFE0E0E0)), std::nullopt,
                     "Checkout flow"}});
    ASSERT_FALSE(HasFatalFailure());
    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.3);
    testing::XInput input(x11::displayOf(*viewerWindow));

    // Two comments on the page: the second brings the tip.
    ASSERT_NO_FATAL_FAILURE(pickTool(input, XK_c, VelraEditorTool::comment));
    strokeAcross(input, onSelectedPage(0.2, 0.5), onSelectedPage(0.3, 0.6));
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments.size() == 1; }, 30));
    // With its text (a comment left empty goes at the next press).
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().focusedEditorCommentID.get().has_value(); }, 30));
    input.typeText("Total");
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments.back().text == "Total"; }, 30));
    const Point outside = onSelectedPage(0.8, 0.85);
    input.moveTo(int(outside.x), int(outside.y));
    runLoopFor(0.1);
    input.click();
    ASSERT_TRUE(runLoopUntil([&] { return !view->editor().focusedEditorCommentID.get(); }, 30));
    runLoopFor(0.3);
    // Clear of the first comment and its text at every screen size.
    strokeAcross(input, onSelectedPage(0.55, 0.2), onSelectedPage(0.65, 0.3));
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments.size() == 2; }, 30));
    auto& tip = viewerBody->duplicateCommentTip();
    ASSERT_TRUE(
        runLoopUntil([&] { return tip.isPresented() && tip.get_mapped() && !tip.bubbleFrame().isEmpty(); }, 10));
    const Point before = *tip.pointsAt();
    testing::pictureOfWindow(*viewerWindow, "viewer", "tip-1-shown", 0.3);

    // Each time the canvas places its pages, where the tip points is just inside the top trailing
    // corner of its page as placed: 11 points from the page's trailing edge, 6 below its top.
    auto* canvas = viewerBody->stage().editorCanvas();
    ASSERT_TRUE(canvas);
    int placings = 0, astray = 0;
    std::string first;
    sigc::connection placed = canvas->pagesPlaced.connect([&] {
        if (!tip.isPresented()) return;
        ++placings;
        const Point p = *tip.pointsAt();
        const double z = canvas->shownZoom();
        const auto hit = canvas->pageAt({p.x, p.y - kViewerCanvasDrop});
        const bool onCorner = hit && hit->index == 0 &&
                              std::abs(hit->pagePoint.x * z - (hit->pageSize.width * z - 11)) < 0.5 &&
                              std::abs(hit->pagePoint.y * z - 6) < 0.5;
        if (!onCorner && astray++ == 0)
            first = "tip at " + std::to_string(p.x) + "," + std::to_string(p.y) + " zoom " + std::to_string(z) +
                    (hit ? ", page point " + std::to_string(hit->pagePoint.x) + "," + std::to_string(hit->pagePoint.y)
                         : ", on no page");
    });

    // With the comment's card left: the wheel over the page's middle.
    const Point middle = onSelectedPage(0.5, 0.5);
    input.moveTo(int(middle.x), int(middle.y));
    runLoopFor(0.1);
    wheel(input, 3, false, true);  // zoomed out
    wheel(input, 2, true, true);   // and in again
    wheel(input, 4, true, false);  // panned
    placed.disconnect();
    testing::pictureOfWindow(*viewerWindow, "viewer", "tip-2-after-moves", 0.3);

    EXPECT_TRUE(tip.isPresented()) << "the tip went while the canvas moved and did not come back";
    EXPECT_GE(placings, 5) << "the canvas was not drawn moving";
    EXPECT_EQ(astray, 0) << astray << " of " << placings << " placings left the tip behind; first: " << first;
    const Point after = *tip.pointsAt();
    EXPECT_GT(std::hypot(after.x - before.x, after.y - before.y), 20) << "the page did not move";
}

}  // namespace
}  // namespace velra
