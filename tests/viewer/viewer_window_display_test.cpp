// The viewer window on a display of its own: where it appears, its rounded shape, the expansion
// on a double click of its top handle, and what closing and opening again keep.

#include <gtest/gtest.h>

#include "app/DisplayTestSupport.h"
#include "editor/VelraEditorProgressStore.h"
#include "support/ToolkitComplaints.h"
#include "support/XInput.h"
#include "viewer/VelraQuickViewerView.h"
#include "viewer/VelraQuickViewerWindow.h"
#include "viewer/ViewerDrawing.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace velra {
namespace {

using Coordinator = VelraQuickViewerWindowCoordinator;

std::vector<VelraQuickViewerItem> screenshots(int count) {
    std::vector<VelraQuickViewerItem> items;
    for (int k = 0; k < count; ++k)
        items.push_back({Uuid::generate(), ImageSource::bitmap(Image::filled(1440, 900, 0xFF2060A0 + k)), std::nullopt,
                         "Landing page"});
    return items;
}

BorderlessKeyWindow& viewerWindowOf(Coordinator& coordinator) {
    return static_cast<VelraQuickViewerWindow*>(coordinator.viewerWindow())->window();
}

// Whether window point (x, y) lies inside the window's bounding shape.
bool insideShape(Gtk::Window& window, int x, int y) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x11::displayOf(window), x11::xidOf(window), ShapeBounding, &count, &ordering);
    bool inside = false;
    for (int i = 0; i < count; ++i)
        if (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height)
            inside = true;
    if (rects) XFree(rects);
    return inside;
}

// The window manager's minimum size hint of the window, none when it has none.
std::optional<Size> minimumSizeHint(Gtk::Window& window) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(x11::displayOf(window), x11::xidOf(window), &hints, &supplied)) return std::nullopt;
    if (!(hints.flags & PMinSize)) return std::nullopt;
    return Size{double(hints.min_width), double(hints.min_height)};
}

int shownViewerWindows() {
    int shown = 0;
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
        if (w->get_visible() && w->has_css_class("velra-borderless")) ++shown;
    return shown;
}

class ViewerWindowDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { app = testing::displayTestApplication(); }
    void TearDown() override {
        coordinator.closeViewer();
        testing::runLoopFor(0.1);
    }
    // Whether the viewer window comes to rest at `expected`, in the whole pixels it takes it in.
    bool frameIs(const Rect& expected, double seconds = 20) {
        return testing::runLoopUntil(
            [&] {
                if (!coordinator.viewerWindow()) return false;
                auto& window = viewerWindowOf(coordinator);
                auto f = x11::frameOf(window);
                return f && *f == roundToPixels(expected, x11::scaleOf(window)) &&
                       !coordinator.frameAnimator().isRunning();
            },
            seconds);
    }

    Glib::RefPtr<Gtk::Application> app;
    Coordinator& coordinator = Coordinator::shared();
};

TEST_F(ViewerWindowDisplayTest, AppearsRoundedAtItsBaseFrameAndADoubleClickOnItsHandleExpandsIt) {
    coordinator.openViewer(Uuid::generate(), screenshots(3), 0, false);
    ASSERT_TRUE(coordinator.viewerWindow());
    auto& window = viewerWindowOf(coordinator);
    const Rect base = coordinator.viewerBaseFrame();
    ASSERT_TRUE(testing::runLoopUntil([&] { return window.get_mapped(); }, 30));
    ASSERT_TRUE(frameIs(base)) << "at " << x11::frameOf(window)->x << "," << x11::frameOf(window)->y;
    EXPECT_EQ(window.cornerRadius(), 30);
    // No compositor here: the corners are shaped away.
    EXPECT_FALSE(insideShape(window, 2, 2));
    EXPECT_FALSE(insideShape(window, int(base.width) - 3, int(base.height) - 3));
    EXPECT_TRUE(insideShape(window, 30, 2));
    EXPECT_TRUE(insideShape(window, int(base.width) / 2, int(base.height) / 2));
    testing::pictureOfWindow(window, "viewer", "window-quick-look", 0.3);
    // The user may enlarge it but never make it smaller than it opened.
    ASSERT_TRUE(testing::runLoopUntil([&] { return minimumSizeHint(window).has_value(); }, 5));
    EXPECT_EQ(*minimumSizeHint(window), (Size{std::ceil(base.width), std::ceil(base.height)}));

    const auto work = x11::visibleFrameFor(window);
    ASSERT_TRUE(work);
    testing::XInput input(x11::displayOf(window));
    auto doubleClickHandle = [&] {
        testing::runLoopFor(0.6);  // apart from the last clicks, which would make this a triple click
        const Rect f = *x11::frameOf(window);
        input.moveTo(int(f.midX()), int(f.y) + 10);
        input.click(2);
    };
    doubleClickHandle();
    ASSERT_TRUE(frameIs(*work)) << "expands to the work area";
    EXPECT_TRUE(coordinator.viewerFrameBeforeExpansion);
    doubleClickHandle();
    ASSERT_TRUE(frameIs(base)) << "and back";
    EXPECT_FALSE(coordinator.viewerFrameBeforeExpansion);
}

TEST_F(ViewerWindowDisplayTest, ReopeningRestoresTheStrokeAndASecondSessionLeavesOneWindow) {
    const Uuid session = Uuid::generate();
    const auto items = screenshots(3);
    coordinator.openViewer(session, items, 1, true);
    ASSERT_TRUE(testing::runLoopUntil([&] { return viewerWindowOf(coordinator).get_mapped(); }, 30));
    EXPECT_TRUE(frameIs(coordinator.editorFrame(coordinator.viewerBaseFrame())));

    const Uuid stroke = testing::drawMarkerStroke(*coordinator.view(), 1, {20, 20}, {200, 120});
    ASSERT_EQ(coordinator.view()->editor().editorStrokes.size(), 1u);

    // Closed as the window manager closes it.
    viewerWindowOf(coordinator).close();
    ASSERT_TRUE(testing::runLoopUntil([&] { return !coordinator.viewerWindow() && shownViewerWindows() == 0; }, 10));
    EXPECT_FALSE(coordinator.viewerSessionID);

    coordinator.openViewer(session, items, 0, false);
    ASSERT_TRUE(coordinator.view());
    ASSERT_EQ(coordinator.view()->editor().editorStrokes.size(), 1u);
    EXPECT_EQ(coordinator.view()->editor().editorStrokes[0]->id, stroke);
    ASSERT_TRUE(testing::runLoopUntil([&] { return shownViewerWindows() == 1; }, 30));

    const Uuid other = Uuid::generate();
    coordinator.openViewer(other, screenshots(2), 0, false);
    ASSERT_TRUE(testing::runLoopUntil([&] { return viewerWindowOf(coordinator).get_mapped(); }, 30));
    testing::runLoopFor(0.3);
    EXPECT_EQ(shownViewerWindows(), 1);
    EXPECT_EQ(coordinator.viewerSessionID, other);
    VelraEditorProgressStore::shared().dropSession(session);
}

// Each close lets go of the editor's views while GTK disposes them: nothing asks a widget that
// GTK is finalizing to resize, lists its children, or leaves it children to finalize with.
TEST_F(ViewerWindowDisplayTest, ClosingAfterTheEditorAndItsExportPanelLeavesNoToolkitComplaint) {
    for (bool exportPanel : {false, true}) {
        const Uuid session = Uuid::generate();
        coordinator.openViewer(session, screenshots(2), 0, true);
        ASSERT_TRUE(testing::runLoopUntil([&] { return viewerWindowOf(coordinator).get_mapped(); }, 30));
        ASSERT_TRUE(testing::runLoopUntil([&] { return coordinator.view()->editorToolbarRevealCount.get() == 10; }, 30));
        if (exportPanel) {
            coordinator.view()->editorExport().toggleExportChoice();
            testing::runLoopFor(0.8);
            ASSERT_TRUE(coordinator.view()->editorExport().isEditorExportChoiceVisible.get());
        }
        testing::StderrCapture printed;
        viewerWindowOf(coordinator).close();
        ASSERT_TRUE(testing::runLoopUntil([&] { return !coordinator.viewerWindow(); }, 30));
        testing::runLoopFor(0.3);
        EXPECT_EQ(testing::toolkitComplaints(printed.take()), "") << (exportPanel ? "with" : "without") << " the panel";
        VelraEditorProgressStore::shared().dropSession(session);
    }
}

}  // namespace
}  // namespace velra
