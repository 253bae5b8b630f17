// The viewer's canvas under a real mouse, in the real viewer window on a private display: in the
// editor the wheel pans (Shift+wheel sideways, Ctrl+wheel zooms), a stroke panned to the canvas's
// edge is drawn whole there, and the pages keep showing while a drag pans; in Quick Look the
// picture zooms by Ctrl+wheel about the pointer, pans by a drag without moving the window, and
// zooms in and back by double clicks. Pictures go to test-artifacts/viewer/.
#include <cmath>
#include <functional>

#include "editor/VelraCanvasInputRegion.h"
#include "viewer/ViewerRoad.h"

namespace velra {
namespace {

using testing::Box;
using testing::runLoopFor;
using testing::runLoopUntil;

class CanvasInputDisplay : public testing::ViewerRoadTest {
protected:
    static std::vector<VelraQuickViewerItem> boards() {
        return {{Uuid::generate(), ImageSource::bitmap(testing::viewerRoadBoard(0xFFE0E0E0)), std::nullopt, "Checkout flow"},
                {Uuid::generate(), ImageSource::bitmap(testing::viewerRoadBoard(0xFFD0E0F0)), std::nullopt,
                 "Checkout flow"}};
    }
    ImageRef picture(const std::string& name) { return testing::pictureOfWindow(*viewerWindow, "viewer", name, 0.05); }

    // `notches` turns of the wheel (`up` or down) with `modifier` held (none: 0), then a wait until
    // `done` holds (a loaded machine takes its time over them) and the pan or zoom has ended.
    void wheel(testing::XInput& input, int notches, bool up, KeySym modifier, const std::function<bool()>& done) {
        Display* d = input.display();
        if (modifier) XTestFakeKeyEvent(d, XKeysymToKeycode(d, modifier), True, CurrentTime);
        for (int i = 0; i < notches; ++i) {
            input.click(1, up ? 4 : 5);
            runLoopFor(0.03);
        }
        if (modifier) XTestFakeKeyEvent(d, XKeysymToKeycode(d, modifier), False, CurrentTime);
        XSync(d, False);
        EXPECT_TRUE(runLoopUntil([&] { return done() && !view->editor().isMagnifying.get(); }, 30))
            << notches << " notches did not have their effect";
        runLoopFor(0.3);  // past the gesture's end, which may settle the offset
        EXPECT_TRUE(runLoopUntil([&] { return drawnAsHeld(); }, 30)) << "the canvas did not come to rest";
    }
    // Pixels of the marker's violet (not the boards' greys) in the box.
    static int markerPixels(const Image& image, Box box) {
        int count = 0;
        for (int y = std::max(box.y, 0); y < box.y + box.height && y < image.pixelHeight(); ++y)
            for (int x = std::max(box.x, 0); x < box.x + box.width && x < image.pixelWidth(); ++x) {
                const std::uint32_t p = image.pixelAt(x, y);
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                count += std::max({r, g, b}) - std::min({r, g, b}) > 90 && b > r && b > g;
            }
        return count;
    }
    // Whether the box shows a board: light squares and dark ones both.
    static bool showsBoard(const Image& image, Box box) {
        const int all = box.width * box.height;
        return testing::brightPixels(image, box, 180) > all / 20 && all - testing::brightPixels(image, box, 60) > all / 20;
    }
    Point inWindow(Point screen) const {
        const Rect f = *x11::frameOf(*viewerWindow);
        return {screen.x - f.x, screen.y - f.y};
    }
    Point canvasCentre() const {
        const Rect f = *x11::frameOf(*viewerWindow);
        return {f.x + viewerBody->get_width() / 2.0, f.y + viewerBody->get_height() / 2.0 + kViewerCanvasDrop};
    }
};

TEST_F(CanvasInputDisplay, TheEditorPansByTheWheelAndDrawsToItsEdges) {
    openEditorWith(boards());
    ASSERT_FALSE(HasFatalFailure());
    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.3);
    testing::XInput input(x11::displayOf(*viewerWindow));

    // A marker stroke across the middle of the first page.
    ASSERT_NO_FATAL_FAILURE(pickTool(input, XK_s, VelraEditorTool::marker));
    strokeAcross(input, onSelectedPage(0.1, 0.5), onSelectedPage(0.9, 0.5));
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorStrokes.size() == 1; }, 30));
    ASSERT_NO_FATAL_FAILURE(pickTool(input, XK_m, VelraEditorTool::move));
    const Point centre = canvasCentre();
    input.moveTo(int(centre.x), int(centre.y));
    runLoopFor(0.2);

    // The wheel pans: down moves the pages up, Shift+down moves them left, and neither zooms.
    // The pan a number of notches makes (each moves by a step of the canvas's extent).
    auto* canvas = viewerBody->stage().editorCanvas();
    ASSERT_TRUE(canvas);
    const double down = wheelPanStep(canvas->get_height()), across = wheelPanStep(canvas->get_width());
    const Size start = view->editor().committedOffset.get();
    wheel(input, 2, false, 0, [&] { return view->editor().committedOffset.get().height <= start.height - 2 * down + 0.5; });
    EXPECT_EQ(view->editor().committedZoom.get(), 1.0);
    EXPECT_LT(view->editor().committedOffset.get().height, start.height - 60);
    EXPECT_NEAR(view->editor().committedOffset.get().width, start.width, 0.5);
    const Size afterVertical = view->editor().committedOffset.get();
    wheel(input, 2, false, XK_Shift_L,
          [&] { return view->editor().committedOffset.get().width <= afterVertical.width - 2 * across + 0.5; });
    EXPECT_EQ(view->editor().committedZoom.get(), 1.0);
    EXPECT_LT(view->editor().committedOffset.get().width, afterVertical.width - 60);
    EXPECT_NEAR(view->editor().committedOffset.get().height, afterVertical.height, 0.5);
    // Ctrl+wheel zooms instead.
    const Size beforeZoom = view->editor().committedOffset.get();
    wheel(input, 3, true, XK_Control_L, [&] { return view->editor().committedZoom.get() > std::pow(1.1, 3) - 1e-6; });
    EXPECT_GT(view->editor().committedZoom.get(), 1.3);
    wheel(input, 3, false, XK_Control_L, [&] { return std::abs(view->editor().committedZoom.get() - 1.0) < 1e-6; });
    EXPECT_NEAR(view->editor().committedZoom.get(), 1.0, 1e-6);
    EXPECT_NEAR(view->editor().committedOffset.get().width, beforeZoom.width, 2);

    // Back to the middle, then the wheel brings the stroke down into the canvas's bottom band
    // (the last 140 points, beyond the stage the pages are laid out for, shown all the same).
    withoutViewAnimation([&] { view->editor().committedOffset = Size{}; });
    runLoopFor(0.2);
    const int windowHeight = viewerBody->get_height();
    for (int i = 0; i < 20 && inWindow(onSelectedPage(0.5, 0.5)).y < windowHeight - 100; ++i) {
        const double was = view->editor().committedOffset.get().height;
        wheel(input, 1, true, 0, [&] { return view->editor().committedOffset.get().height > was + 0.5; });
        ASSERT_FALSE(HasFailure());
    }
    const double strokeY = inWindow(onSelectedPage(0.5, 0.5)).y;
    ASSERT_GT(strokeY, windowHeight - 100);
    ASSERT_LT(strokeY, windowHeight - 12);
    const double left = inWindow(onSelectedPage(0.1, 0.5)).x, right = inWindow(onSelectedPage(0.9, 0.5)).x;
    const Box band{int(left) + 10, int(strokeY) - 6, int(right - left) - 20, 12};
    const auto panned = testing::pictureOfWindowWhen(
        *viewerWindow, "viewer", "canvas-input-1-stroke-at-the-edge",
        [&](const Image& image) { return markerPixels(image, band) > band.width * 6; }, 3);
    ASSERT_TRUE(panned);
    EXPECT_GT(markerPixels(*panned, band), band.width * 6) << "the stroke is cut near the canvas's edge";

    // The same while a drag pans: the pages and the stroke show on every frame looked at.
    withoutViewAnimation([&] { view->editor().committedOffset = Size{}; });
    runLoopFor(0.3);
    const Point from = canvasCentre();
    input.moveTo(int(from.x), int(from.y));
    runLoopFor(0.1);
    input.button(true);
    const Box middle{int(viewerBody->get_width() / 2 - 150), int(viewerBody->get_height() / 2 + kViewerCanvasDrop - 100),
                     300, 200};
    const int travel = int(windowHeight / 2 - 60);
    int shown = 0, looked = 0;
    for (int step = 1; step <= 6; ++step) {
        input.moveTo(int(from.x + step * 25), int(from.y + step * travel / 6));
        runLoopFor(0.08);
        auto frame = picture("canvas-input-2-live-pan-" + std::to_string(step));
        ASSERT_TRUE(frame);
        ++looked;
        shown += showsBoard(*frame, middle);
    }
    // The pan caught up with the pointer's last move and drawn.
    const Point last{from.x + 6 * 25, from.y + 6 * travel / 6};
    EXPECT_TRUE(runLoopUntil(
        [&] {
            const Size live = view->editor().livePanOffset.get();
            return std::abs(live.width - (int(last.x) - int(from.x))) < 1.5 &&
                   std::abs(live.height - (int(last.y) - int(from.y))) < 1.5;
        },
        30))
        << "the live pan did not follow the pointer";
    const double liveY = inWindow(onSelectedPage(0.5, 0.5)).y;
    const Box liveBand{int(left) + 10 + 150, int(liveY) - 6, int(right - left) - 20 - 150, 12};
    const bool bandInView = liveY > windowHeight - 100 && liveY < windowHeight - 12;
    auto held = testing::pictureOfWindowWhen(
        *viewerWindow, "viewer", "canvas-input-3-live-pan-held",
        [&](const Image& image) { return !bandInView || markerPixels(image, liveBand) > liveBand.width * 6; }, 10);
    input.button(false);
    runLoopFor(0.8);
    EXPECT_EQ(shown, looked) << "the canvas went empty during a live pan";
    ASSERT_TRUE(held);
    if (bandInView) {
        EXPECT_GT(markerPixels(*held, liveBand), liveBand.width * 6) << "the stroke is cut during a live pan";
    }
    EXPECT_EQ(view->editor().editorStrokes.size(), 1u);
}

TEST_F(CanvasInputDisplay, QuickLookZoomsByWheelAndDoubleClickAndPansByDrag) {
    auto& coordinator = VelraQuickViewerWindowCoordinator::shared();
    sessionID = Uuid::generate();
    coordinator.openViewer(sessionID, boards(), 0, false);
    auto* shell = static_cast<VelraQuickViewerWindow*>(coordinator.viewerWindow());
    ASSERT_TRUE(shell && coordinator.view());
    viewerWindow = &shell->window();
    viewerBody = dynamic_cast<VelraQuickViewerBody*>(&shell->content());
    ASSERT_TRUE(viewerBody);
    view = coordinator.view();
    ASSERT_TRUE(runLoopUntil([&] { return viewerWindow->get_mapped(); }, 30));
    ASSERT_TRUE(viewerFrameIs(coordinator.viewerBaseFrame()));
    ASSERT_TRUE(runLoopUntil(
        [&] { return viewerBody->stage().quickLookImage() && viewerBody->stage().quickLookImage()->isShowingLevel(); },
        10));
    ASSERT_FALSE(view->editor().isEditorMode.get());
    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.3);
    testing::XInput input(x11::displayOf(*viewerWindow));
    const Rect frame = *x11::frameOf(*viewerWindow);
    const Point centre = canvasCentre();
    const Box middle{int(centre.x - frame.x) - 150, int(centre.y - frame.y) - 100, 300, 200};
    auto meanDifference = [&](const Image& a, const Image& b) {
        long sum = 0;
        for (int y = middle.y; y < middle.y + middle.height; ++y)
            for (int x = middle.x; x < middle.x + middle.width; ++x)
                sum += std::abs(testing::brightness(a.pixelAt(x, y)) - testing::brightness(b.pixelAt(x, y)));
        return double(sum) / (middle.width * middle.height);
    };
    auto settled = [&] { return runLoopUntil([&] { return !view->editor().isMagnifying.get(); }, 30); };

    // Ctrl+wheel zooms about the pointer: the point under it stays there.
    const Point pointer{centre.x + 100, centre.y + 60};
    input.moveTo(int(pointer.x), int(pointer.y));
    runLoopFor(0.2);
    const auto before = picture("canvas-input-4-quick-look");
    ASSERT_TRUE(before);
    wheel(input, 8, true, XK_Control_L, [&] { return std::abs(view->editor().committedZoom.get() - std::pow(1.1, 8)) < 1e-6; });
    ASSERT_TRUE(settled());
    const double z = view->editor().committedZoom.get();
    EXPECT_NEAR(z, std::pow(1.1, 8), 1e-6);
    EXPECT_NEAR(view->editor().committedOffset.get().width, (1 - z) * 100, 3);
    EXPECT_NEAR(view->editor().committedOffset.get().height, (1 - z) * 60, 3);
    const auto zoomed = testing::pictureOfWindowWhen(
        *viewerWindow, "viewer", "canvas-input-5-quick-look-zoomed",
        [&](const Image& image) { return meanDifference(*before, image) > 10; }, 10);
    ASSERT_TRUE(zoomed);
    EXPECT_GT(meanDifference(*before, *zoomed), 10) << "the picture did not zoom";

    // A drag pans the zoomed picture, and the window stays where it is.
    const Size beforeDrag = view->editor().committedOffset.get();
    input.drag(int(centre.x), int(centre.y), int(centre.x + 60), int(centre.y + 40), 8, [] { runLoopFor(0.02); });
    EXPECT_TRUE(runLoopUntil(
        [&] {
            const Size o = view->editor().committedOffset.get();
            return std::abs(o.width - (beforeDrag.width + 60)) < 2 && std::abs(o.height - (beforeDrag.height + 40)) < 2 &&
                   view->editor().livePanOffset.get() == Size{};
        },
        30));
    EXPECT_NEAR(view->editor().committedOffset.get().width, beforeDrag.width + 60, 2);
    EXPECT_NEAR(view->editor().committedOffset.get().height, beforeDrag.height + 40, 2);
    EXPECT_EQ(*x11::frameOf(*viewerWindow), frame) << "the drag moved the window";

    // A double click goes back to the fitted picture, the next one zooms to 2 about the click.
    input.moveTo(int(centre.x), int(centre.y));
    runLoopFor(0.1);
    input.click(2);
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().committedZoom.get() == 1 && view->editor().committedOffset.get() == Size{}; }, 30));
    auto back = testing::pictureOfWindowWhen(
        *viewerWindow, "viewer", "canvas-input-6-quick-look-back",
        [&](const Image& image) { return meanDifference(*before, image) < 2; }, 3);
    ASSERT_TRUE(back);
    EXPECT_LT(meanDifference(*before, *back), 2) << "the picture does not show as it did before the zoom";
    input.moveTo(int(pointer.x), int(pointer.y));
    runLoopFor(0.1);
    input.click(2);
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().committedZoom.get() == 2; }, 30));
    EXPECT_NEAR(view->editor().committedOffset.get().width, -100, 2);
    EXPECT_NEAR(view->editor().committedOffset.get().height, -60, 2);

    // At zoom 1 a drag only stretches the picture a little and it springs back.
    // Not a third and fourth click of the last one: away from its place as well as later, since a
    // loaded machine can hold the toolkit's double-click timer past the pause.
    runLoopFor(0.6);
    input.moveTo(int(pointer.x + 24), int(pointer.y));
    runLoopFor(0.1);
    input.click(2);
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().committedZoom.get() == 1; }, 30));
    runLoopFor(0.4);
    input.moveTo(int(centre.x), int(centre.y));
    runLoopFor(0.1);
    input.button(true);
    for (int step = 1; step <= 5; ++step) {
        input.moveTo(int(centre.x + step * 20), int(centre.y));
        runLoopFor(0.03);
    }
    // Stretched by a sixth of the pointer's travel once the last move has arrived.
    EXPECT_TRUE(runLoopUntil([&] { return std::abs(view->editor().livePanOffset.get().width - 100 * 0.16) < 2; }, 30));
    EXPECT_NEAR(view->editor().livePanOffset.get().width, 100 * 0.16, 2);
    input.button(false);
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().committedOffset.get() == Size{} && view->editor().livePanOffset.get() == Size{}; }, 30));
    EXPECT_EQ(*x11::frameOf(*viewerWindow), frame) << "the drag moved the window";
}

}  // namespace
}  // namespace velra
