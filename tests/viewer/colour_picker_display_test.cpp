// The colour picker in the viewer from launch: the editor entered, "Fill colour" clicked (a picture),
// drags in the field, the hue and the opacity slider moving the colour, the eyedropper taking pure
// red from a window on the screen and Escape changing nothing, and the handle dragged far up-left
// leaving the panel's centre at (116, 142). Pictures go to test-artifacts/viewer/.
#include "viewer/ViewerRoad.h"

#include "platform/X11ScreenColourSampler.h"
#include "viewer/VelraEditorStrokeMenu.h"
#include "viewer/VelraEditorToolbar.h"
#include "viewer/VelraColourPickerGeometry.h"
#include "viewer/VelraColourPickerPanel.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;
namespace cp = colourPicker;

class ColourPickerDisplay : public testing::ViewerRoadTest {
protected:
    // The screen point at `local` of a widget of the viewer.
    Point onScreen(Gtk::Widget& widget, Point local) {
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(viewerWindow->gobj()), &bounds));
        const Rect f = viewerWindow->port().frame();
        return {f.x + bounds.origin.x + local.x, f.y + bounds.origin.y + local.y};
    }
    Size area() { return {double(viewerBody->get_width()), double(viewerBody->get_height())}; }
    std::shared_ptr<x11::ScreenColourSampler> runningSampler() {
        return std::dynamic_pointer_cast<x11::ScreenColourSampler>(view->editorColourSampler);
    }
    void dragOn(testing::XInput& input, Gtk::Widget& widget, Point from, Point to) {
        const Point a = onScreen(widget, from), b = onScreen(widget, to);
        input.moveTo(int(std::lround(a.x)), int(std::lround(a.y)));
        runLoopFor(0.05);
        input.drag(int(std::lround(a.x)), int(std::lround(a.y)), int(std::lround(b.x)), int(std::lround(b.y)), 10,
                   [] { runLoopFor(0.02); });
        runLoopFor(0.15);
    }
    // Starts the eyedropper with a click and waits until its sampler holds the pointer.
    std::shared_ptr<x11::ScreenColourSampler> startEyedropper(VelraColourPickerPanel& picker) {
        clickAt(*viewerWindow, centreOf(*viewerWindow, picker.eyedropperButton()));
        std::shared_ptr<x11::ScreenColourSampler> sampler;
        EXPECT_TRUE(runLoopUntil([&] { return (sampler = runningSampler()) && sampler->isSampling(); }, 5));
        return sampler;
    }
};

TEST_F(ColourPickerDisplay, FieldSlidersEyedropperAndHandle) {
    storeSession();
    openViewerFromDetail();
    enterEditorAndSettle();
    auto& picker = viewerBody->colourPicker();
    using Layer = VelraQuickViewerBody::Layer;

    clickAt(*viewerWindow, centreOf(*viewerWindow, viewerBody->toolbar().strokeMenu().fillColourButton()));
    ASSERT_TRUE(runLoopUntil([&] { return viewerBody->isShown(Layer::picker) && picker.get_mapped(); }, 5));
    runLoopFor(0.4);
    testing::pictureOfWindow(*viewerWindow, "viewer", "picker-1-open", 0.2);
    // Unmoved, the panel sits 470 from the left edge, its bottom 58 above the window's.
    const Size W = area();
    const Point centre{std::min(W.width - 116, 470.0), std::max(W.height - 192, 142.0)};
    EXPECT_EQ(view->colourPickerCentre(W), centre);
    EXPECT_EQ(viewerBody->frameOf(Layer::picker), (Rect{centre.x - 116, centre.y - 134 - 21, 232, 289}));

    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.2);
    testing::XInput input(x11::displayOf(*viewerWindow));
    // The field: its top-right corner, then a point inside.
    dragOn(input, picker.part(VelraColourPickerPanel::Part::field), {100, 100}, {260, -30});
    EXPECT_DOUBLE_EQ(view->editor().editorColourSaturation.get(), 1);
    EXPECT_DOUBLE_EQ(view->editor().editorColourBrightness.get(), 1);
    dragOn(input, picker.part(VelraColourPickerPanel::Part::field), {20, 20}, {108, 83});
    EXPECT_NEAR(view->editor().editorColourSaturation.get(), 0.5, 0.01);
    EXPECT_NEAR(view->editor().editorColourBrightness.get(), 0.5, 0.01);
    dragOn(input, picker.part(VelraColourPickerPanel::Part::hue), {150, 19}, {94, 19});
    EXPECT_NEAR(view->editor().editorColourHue.get(), 0.5, 0.01);
    dragOn(input, picker.part(VelraColourPickerPanel::Part::opacity), {150, 19}, {72, 19});
    EXPECT_NEAR(view->editor().editorColourOpacity.get(), 0.5, 0.01);
    EXPECT_TRUE(view->editor().isEditorColourPickerVisible.get()) << "drags inside the panel never dismiss it";
    testing::pictureOfWindow(*viewerWindow, "viewer", "picker-2-dragged", 0.2);

    // The eyedropper over a pure red window.
    Display* own = XOpenDisplay(nullptr);
    ASSERT_TRUE(own);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0xFF0000;
    const Rect win = viewerWindow->port().frame();
    const int redX = int(win.x) + 40, redY = int(win.y) + 120;
    ::Window red = XCreateWindow(own, DefaultRootWindow(own), redX, redY, 120, 120, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(own, red);
    XSync(own, False);
    runLoopFor(0.2);

    auto sampler = startEyedropper(picker);
    ASSERT_TRUE(sampler);
    input.moveTo(redX + 60, redY + 60);
    runLoopFor(0.3);
    testing::savedScreenPicture(int(win.x), int(win.y), int(win.width), int(win.height), "viewer",
                                "picker-3-eyedropper");
    // The picker stays usable while the sampler runs.
    EXPECT_TRUE(view->editor().isEditorColourPickerVisible.get());
    input.click();
    ASSERT_TRUE(runLoopUntil([&] { return !view->editorColourSampler; }, 5));
    EXPECT_DOUBLE_EQ(view->editor().editorColourHue.get(), 0);
    EXPECT_DOUBLE_EQ(view->editor().editorColourSaturation.get(), 1);
    EXPECT_DOUBLE_EQ(view->editor().editorColourBrightness.get(), 1);
    EXPECT_DOUBLE_EQ(view->editor().editorColourOpacity.get(), 1);
    EXPECT_TRUE(view->editor().isEditorColourPickerVisible.get()) << "the click went to the sampler, not the dismiss layer";

    // Escape changes nothing.
    view->editor().editorColourHue = 0.6;
    view->editor().editorColourOpacity = 0.3;
    sampler = startEyedropper(picker);
    ASSERT_TRUE(sampler);
    input.moveTo(redX + 60, redY + 60);
    runLoopFor(0.1);
    input.keyChord({XK_Escape});
    ASSERT_TRUE(runLoopUntil([&] { return !view->editorColourSampler; }, 5));
    EXPECT_DOUBLE_EQ(view->editor().editorColourHue.get(), 0.6);
    EXPECT_DOUBLE_EQ(view->editor().editorColourOpacity.get(), 0.3);
    XDestroyWindow(own, red);
    XCloseDisplay(own);
    runLoopFor(0.2);

    // The handle far up-left: the centre stops at (116, 142); the next drag starts there.
    Gtk::Widget& handle = picker.moveHandle();
    // Low on the handle: once the panel is at the top, the handle's upper part is at the window's resize edge.
    const Point grip{cp::kMoveHandleSize.width / 2, cp::kMoveHandleSize.height - 6};
    const Point start = onScreen(handle, grip);
    dragOn(input, handle, grip, {grip.x - start.x - 500, grip.y - start.y - 500});
    EXPECT_EQ(view->colourPickerCentre(area()), (Point{116, 142}));
    EXPECT_FALSE(view->editorColourPickerDragOrigin);
    runLoopFor(0.1);
    EXPECT_EQ(viewerBody->frameOf(Layer::picker).origin(), (Point{0, 142 - 134 - 21}));
    testing::pictureOfWindow(*viewerWindow, "viewer", "picker-4-moved", 0.2);
    dragOn(input, handle, grip, {grip.x + 50, grip.y + 60});
    EXPECT_EQ(view->colourPickerCentre(area()), (Point{166, 202}));

    // A click outside the panel closes it.
    const Rect f = viewerWindow->port().frame();
    clickAt(*viewerWindow, {f.x + f.width - 60, f.y + f.height / 2});
    EXPECT_TRUE(runLoopUntil([&] { return !view->editor().isEditorColourPickerVisible.get(); }, 5));
}

}  // namespace
}  // namespace velra
