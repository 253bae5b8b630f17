// The editor in the real viewer window, panned by the wheel along a row of pages so that pages
// join and leave the canvas: every frame draws the stage whole, and the toolkit reports nothing
// (a page's widgets let go in the middle of a layout left the stage without an allocation for
// the frame it was drawn in: "Trying to snapshot … without a current allocation").
#include "support/LogWatch.h"
#include "viewer/ViewerRoad.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

class CanvasPanLayoutDisplay : public testing::ViewerRoadTest {};

TEST_F(CanvasPanLayoutDisplay, WheelPansAlongTheRowWithoutAFrameLeftUnlaidOut) {
    std::vector<VelraQuickViewerItem> items;
    const std::uint32_t lights[] = {0xFFE0E0E0, 0xFFD0E0F0, 0xFFF0E0D0};
    for (int i = 0; i < 8; ++i)
        items.push_back({Uuid::generate(), ImageSource::bitmap(testing::viewerRoadBoard(lights[i % 3])), std::nullopt,
                         "Checkout flow"});
    openEditorWith(items);
    ASSERT_FALSE(HasFatalFailure());
    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.3);
    testing::XInput input(x11::displayOf(*viewerWindow));
    input.keyChord({XK_m});
    runLoopFor(0.2);
    const Rect f = *x11::frameOf(*viewerWindow);
    input.moveTo(int(f.x + viewerBody->get_width() / 2), int(f.y + viewerBody->get_height() / 2));
    runLoopFor(0.2);

    auto* canvas = viewerBody->stage().editorCanvas();
    ASSERT_TRUE(canvas);
    const testing::LogWatch unlaidOut("without a current allocation");
    std::set<Uuid> seen;
    auto note = [&] {
        for (const Uuid& id : canvas->builtPages()) seen.insert(id);
    };
    // Shift+wheel: sideways along the row and back, in bursts, as a hand turns the wheel.
    Display* d = input.display();
    for (bool back : {false, true}) {
        for (int burst = 0; burst < 6; ++burst) {
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, CurrentTime);
            for (int i = 0; i < 6; ++i) {
                input.click(1, back ? 4 : 5);
                runLoopFor(0.03);
                note();
            }
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), False, CurrentTime);
            XSync(d, False);
            runLoopFor(0.3);
            note();
        }
    }
    runLoopFor(0.5);
    EXPECT_GE(seen.size(), 4u) << "the pan did not bring pages in and out";
    EXPECT_EQ(unlaidOut.count(), 0);
}

}  // namespace
}  // namespace velra
