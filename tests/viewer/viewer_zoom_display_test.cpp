// Ctrl+wheel zoom in the real viewer window's editor, on GTK's GL and cairo renderers: a session
// of two pages, each with a marker stroke and a comment drawn as a user draws them, zoomed by the
// wheel with Ctrl held through the whole range (to 5 and down to 0.75) and back to 1 by double
// clicks. The window keeps drawing the pages at every step and ends as it began. GTK picks its
// renderer once per process: the test runs itself once per renderer, side by side, each on a
// display of its own. Pictures and each run's output go to test-artifacts/viewer/.
#include <gtk/gtk.h>

#include <cmath>

#include "viewer/ViewerRoad.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/ToolkitComplaints.h"
#include "support/VelraProcess.h"

namespace velra {
namespace {

using testing::Box;
using testing::runLoopFor;
using testing::runLoopUntil;

constexpr const char* kRendererVariable = "VELRA_ZOOM_TEST_RENDERER";

class ViewerZoomDisplay : public testing::ViewerRoadTest {
protected:
    // The middle of the canvas in a picture of the window: 400 × 300 about the canvas's centre.
    Box canvasMiddle() const {
        const int w = viewerBody->get_width(), h = viewerBody->get_height();
        return {w / 2 - 200, h / 2 + int(kViewerCanvasDrop) - 150, 400, 300};
    }
    ImageRef picture(const std::string& name) {
        return testing::pictureOfWindow(*viewerWindow, "viewer", name + "-" + std::getenv(kRendererVariable), 0.35);
    }
    // Whether the box shows a page: the boards' light squares and dark squares, both. A canvas
    // that stopped drawing shows neither.
    static bool showsPage(const Image& image, Box box) {
        const int all = box.width * box.height;
        const int light = testing::brightPixels(image, box, 180);
        const int dark = all - testing::brightPixels(image, box, 60);
        return light > all / 20 && dark > all / 20;
    }
    static double meanDifference(const Image& a, const Image& b, Box box) {
        long sum = 0, count = 0;
        for (int y = box.y; y < box.y + box.height; ++y)
            for (int x = box.x; x < box.x + box.width; ++x, ++count)
                sum += std::abs(testing::brightness(a.pixelAt(x, y)) - testing::brightness(b.pixelAt(x, y)));
        return count ? double(sum) / double(count) : 0;
    }
    // A picture of the window once the canvas draws what the view holds; when `matches` is given,
    // the first one it accepts (a loaded machine draws late), or the last.
    ImageRef pictureAtRest(const std::string& name, const std::function<bool(const Image&)>& matches = {}) {
        runLoopUntil([&] { return drawnAsHeld(); }, 30);
        ImageRef image;
        runLoopUntil([&] { return (image = picture(name)) && (!matches || matches(*image)); }, matches ? 15 : 0);
        return image;
    }
    bool finiteView() const {
        const Size o = view->editor().committedOffset.get();
        return std::isfinite(view->editor().committedZoom.get()) && std::isfinite(o.width) && std::isfinite(o.height);
    }

    // A marker stroke and a comment with text on the selected page, by keys and drags.
    void annotateSelectedPage(testing::XInput& input, const std::string& text) {
        const std::size_t strokes = view->editor().editorStrokes.size(), comments = view->editor().editorComments.size();
        ASSERT_NO_FATAL_FAILURE(pickTool(input, XK_s, VelraEditorTool::marker));
        strokeAcross(input, onSelectedPage(0.2, 0.3), onSelectedPage(0.8, 0.35));
        ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorStrokes.size() == strokes + 1; }, 30));
        ASSERT_NO_FATAL_FAILURE(pickTool(input, XK_c, VelraEditorTool::comment));
        strokeAcross(input, onSelectedPage(0.55, 0.55), onSelectedPage(0.7, 0.7));
        ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments.size() == comments + 1; }, 30));
        ASSERT_TRUE(runLoopUntil([&] { return view->editor().focusedEditorCommentID.get().has_value(); }, 30));
        input.typeText(text);
        ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments.back().text == text; }, 30));
        const Point outside = onSelectedPage(0.15, 0.85);
        input.moveTo(int(outside.x), int(outside.y));
        runLoopFor(0.1);
        input.click();
        ASSERT_TRUE(runLoopUntil([&] { return !view->editor().focusedEditorCommentID.get(); }, 30));
    }

    // `notches` turns of the wheel (up zooms in) with Ctrl held, then a wait until the window has
    // had them all (a loaded machine takes its time) and the gesture has ended.
    void wheelWithCtrl(testing::XInput& input, int notches, bool up) {
        testing::WheelNotches received(*viewerWindow);
        Display* d = input.display();
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), True, CurrentTime);
        for (int i = 0; i < notches; ++i) {
            input.click(1, up ? 4 : 5);
            runLoopFor(0.03);
            EXPECT_TRUE(finiteView()) << "notch " << i;
        }
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), False, CurrentTime);
        XSync(d, False);
        EXPECT_TRUE(runLoopUntil([&] { return received.count() >= notches; }, 30))
            << received.count() << " of " << notches << " notches arrived";
        runLoopFor(0.1);  // past the dispatch that brought the last one
        EXPECT_TRUE(runLoopUntil([&] { return !view->editor().isMagnifying.get(); }, 30));
        runLoopFor(0.6);  // the settle
    }

    void zoomThroughTheWholeRange();
};

void ViewerZoomDisplay::zoomThroughTheWholeRange() {
    openEditorWith({{Uuid::generate(), ImageSource::bitmap(testing::viewerRoadBoard(0xFFE0E0E0)), std::nullopt,
                     "Checkout flow"},
                    {Uuid::generate(), ImageSource::bitmap(testing::viewerRoadBoard(0xFFD0E0F0)), std::nullopt,
                     "Checkout flow"}});
    ASSERT_FALSE(HasFatalFailure());
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(viewerWindow->gobj()));
    ASSERT_TRUE(renderer);
    const std::string expected = std::getenv(kRendererVariable) == std::string("gl") ? "GskGLRenderer" : "GskCairoRenderer";
    ASSERT_EQ(G_OBJECT_TYPE_NAME(renderer), expected);

    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.3);
    testing::XInput input(x11::displayOf(*viewerWindow));
    annotateSelectedPage(input, "First page");
    ASSERT_FALSE(HasFatalFailure());
    const auto a = view->editor().editorArrangement(viewerStageSize({double(viewerBody->get_width()), double(viewerBody->get_height())}));
    // The second page brought to the middle and clicked with the move tool.
    withoutViewAnimation([&] { view->editor().committedOffset = Size{-a.centers[1], -a.centerYs[1]}; });
    ASSERT_NO_FATAL_FAILURE(pickTool(input, XK_m, VelraEditorTool::move));
    const Rect frame = *x11::frameOf(*viewerWindow);
    // Apart in time from the click that ended the comment, as a hand is: not its double click.
    runLoopFor(0.6);
    input.moveTo(int(frame.x + frame.width / 2), int(frame.y + frame.height / 2 + kViewerCanvasDrop));
    runLoopFor(0.1);
    input.click();
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().selectedIndex.get() == 1; }, 30))
        << "zoom " << view->editor().committedZoom.get();
    annotateSelectedPage(input, "Second page");
    ASSERT_FALSE(HasFatalFailure());
    withoutViewAnimation([&] { view->editor().committedOffset = Size{}; });
    ASSERT_NO_FATAL_FAILURE(pickTool(input, XK_m, VelraEditorTool::move));  // the move tool: double clicks zoom

    const Box middle = canvasMiddle();
    const Rect f = *x11::frameOf(*viewerWindow);
    const Point centre{f.x + middle.x + middle.width / 2.0, f.y + middle.y + middle.height / 2.0};
    input.moveTo(int(centre.x), int(centre.y));
    runLoopFor(0.2);
    auto before = pictureAtRest("zoom-1-before");
    ASSERT_TRUE(before);
    ASSERT_TRUE(showsPage(*before, middle));

    // In to the most, a notch at a time.
    wheelWithCtrl(input, 20, true);
    EXPECT_DOUBLE_EQ(view->editor().committedZoom.get(), 5.0);
    const Box box = middle;
    auto in = pictureAtRest("zoom-2-in", [&](const Image& image) { return showsPage(image, box); });
    ASSERT_TRUE(in);
    EXPECT_TRUE(showsPage(*in, middle)) << "the canvas stopped drawing at zoom 5";
    // The page's middle stays under the pointer: zoomed about it, not about a corner.
    EXPECT_TRUE(view->editor().isPageNearViewport(a.sizes[0], {a.centers[0], a.centerYs[0]}, view->editor().canvasSize.get()));

    // Out to the least.
    wheelWithCtrl(input, 30, false);
    EXPECT_DOUBLE_EQ(view->editor().committedZoom.get(), 0.75);
    auto out = pictureAtRest("zoom-3-out", [&](const Image& image) { return showsPage(image, box); });
    ASSERT_TRUE(out);
    EXPECT_TRUE(showsPage(*out, middle)) << "the canvas stopped drawing at zoom 0.75";
    EXPECT_GT(meanDifference(*before, *out, middle), 5) << "zoom 0.75 shows what zoom 1 showed";

    // Back: a double click zooms to 2, the next one back to 1 with the pages centred.
    input.click(2);
    ASSERT_TRUE(runLoopUntil([&] { return std::abs(view->editor().committedZoom.get() - 2) < 1e-9; }, 30));
    // Not a third and fourth click of the last one: away from its place as well as later, since a
    // loaded machine can hold the toolkit's double-click timer past the pause.
    runLoopFor(0.7);
    input.moveTo(int(centre.x) + 24, int(centre.y));
    runLoopFor(0.1);
    input.click(2);
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().committedZoom.get() == 1 && view->editor().committedOffset.get() == Size{}; }, 30));
    auto after = pictureAtRest("zoom-4-back", [&](const Image& image) { return meanDifference(*before, image, box) < 2; });
    ASSERT_TRUE(after);
    EXPECT_LT(meanDifference(*before, *after, middle), 2.0) << "the canvas does not draw as it did before the zoom";
    EXPECT_EQ(view->editor().editorStrokes.size(), 2u);
    EXPECT_EQ(view->editor().editorComments.size(), 2u);
}

TEST_F(ViewerZoomDisplay, CtrlWheelThroughTheWholeRangeKeepsTheEditorDrawingOnBothRenderers) {
    if (std::getenv(kRendererVariable)) {
        zoomThroughTheWholeRange();
        return;
    }
    // This run only starts the two.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus) << "needs a session bus";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter =
        std::string("--gtest_filter=") + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
        "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const auto dir = testing::artifactsDir() / "viewer";
    std::filesystem::create_directories(dir);
    struct Run {
        std::string renderer;
        std::filesystem::path log;
        testing::Child child;
    };
    std::vector<Run> runs;
    for (const char* renderer : {"gl", "cairo"}) {
        testing::LaunchOptions options;
        options.program = self;
        options.arguments = {filter};
        options.environment = {{"GSK_RENDERER", renderer}, {kRendererVariable, renderer}};
        options.output = dir / (std::string("zoom-") + renderer + ".log");
        std::filesystem::remove(*options.output);
        runs.push_back({renderer, *options.output, testing::start(bus, options)});
        ASSERT_GT(runs.back().child.pid, 0);
    }
    for (auto& run : runs) {
        ASSERT_TRUE(run.child.waitExit(100)) << run.renderer << ": still running";
        const std::string output = testing::fileContents(run.log.string());
        EXPECT_TRUE(WIFEXITED(run.child.status) && WEXITSTATUS(run.child.status) == 0)
            << run.renderer << " renderer: the run failed or crashed\n"
            << output.substr(output.size() > 6000 ? output.size() - 6000 : 0);
        EXPECT_EQ(testing::toolkitComplaints(output), "") << run.renderer << " renderer";
    }
}

}  // namespace
}  // namespace velra
