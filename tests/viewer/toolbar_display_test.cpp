// The editor toolbar in the real viewer window, from launch: the fully revealed row, a pen rising
// under the pointer with its label, a tool changing the canvas cursor without the pointer moving,
// the stroke-width popover taking over from the colour picker, a width set in its slider reaching
// the next stroke, folding and unfolding, and undo and redo following the history. Pictures go to
// test-artifacts/viewer/.
#include "viewer/ViewerRoad.h"

#include "support/Pixels.h"
#include "ui/VelraCursorCoordinator.h"
#include "viewer/VelraEditorStrokeMenu.h"
#include "viewer/VelraEditorToolbar.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

// Each test starts with a stored session, the viewer opened from it and the editor settled, so the
// toolbar is already unfolded. Input goes through the display, and results are read from the
// view's state, the widgets and screen pictures.
class ToolbarDisplay : public testing::ViewerRoadTest {
protected:
    void SetUp() override {
        testing::ViewerRoadTest::SetUp();
        storeSession();
        openViewerFromDetail();
        enterEditorAndSettle();
        // The toolbar belongs to the viewer's body, so it can be fetched only after the viewer has
        // been opened.
        toolbar = &viewerBody->toolbar();
        // Key presses sent through the display reach the focused window, so the viewer is raised
        // and focused before a test types or clicks.
        x11::raiseAndFocus(*viewerWindow);
        runLoopFor(0.3);
    }

    // The toolbar with room above it for the pens' labels, as a picture.
    ImageRef pictureOfToolbar(const std::string& name) {
        viewerWindow->queue_draw();
        runLoopFor(0.1);
        const Rect w = viewerWindow->port().frame();
        // This frame is relative to the window; adding the window's origin gives screen
        // coordinates. The picture starts 40 above the toolbar and is 140 high, which leaves 100
        // from the toolbar's top edge down.
        const Rect t = viewerBody->frameOf(VelraQuickViewerBody::Layer::toolbar);
        return testing::savedScreenPicture(int(w.x + t.x), int(w.y + t.y - 40), 563, 140, "viewer", name);
    }
    Point centre(Gtk::Widget& widget) { return centreOf(*viewerWindow, widget); }
    void moveTo(Point p) {
        testing::XInput input(x11::displayOf(*viewerWindow));
        input.moveTo(int(p.x), int(p.y));
    }
    // False also when no cursor is displayed, so a wait for `!cursorIs(...)` can end on an empty
    // answer as well as on another cursor.
    bool cursorIs(const Cursor& cursor) {
        auto shown = VelraCursorCoordinator::shared().displayedCursor(viewerWindow->port());
        return shown && *shown == cursor;
    }

    VelraEditorToolbar* toolbar = nullptr;
};

TEST_F(ToolbarDisplay, PensRiseUnderThePointerAndAToolTurnsTheCanvasCursor) {
    auto& v = *view;
    EXPECT_NEAR(toolbar->shownWidth(), kEditorToolbarWidth, 0.5);
    pictureOfToolbar("toolbar-1-revealed");
    testing::pictureOfWindow(*viewerWindow, "viewer", "toolbar-1-editor", 0.1);

    moveTo(centre(toolbar->toolButton(VelraEditorTool::blur)));
    // The hovered tool changes first and the pen and label animate after it, hence two waits: a
    // failure in the first points to the pointer handling, in the second to the drawing.
    ASSERT_TRUE(runLoopUntil([&] { return v.hoveredEditorTool.get() == VelraEditorTool::blur; }, 5));
    ASSERT_TRUE(runLoopUntil([&] {
        return toolbar->hoverLabelOpacity(VelraEditorTool::blur) > 0.99 &&
               std::abs(toolbar->penTop(VelraEditorTool::blur) - kEditorPenHoveredOffset) < 0.5;
    }, 5));
    // A pen that isn't hovered must stay at rest with its label fully hidden, so the hover reaches
    // one pen alone.
    EXPECT_NEAR(toolbar->penTop(VelraEditorTool::marker), kEditorPenRestingOffset, 0.5);
    EXPECT_EQ(toolbar->hoverLabelOpacity(VelraEditorTool::marker), 0);
    pictureOfToolbar("toolbar-2-hovered-blur");

    // A tool chosen by its key with the pointer resting on the canvas: the crosshair shows at once.
    const Point canvas = onSelectedPage(0.5, 0.5);
    moveTo(canvas);
    // Waiting for a cursor other than the crosshair first makes sure that the crosshair seen later
    // comes from the key. The pointer isn't moved again before that check.
    ASSERT_TRUE(runLoopUntil([&] { return cursorIs(Cursor::openHand()) || cursorIs(Cursor::arrow()); }, 5));
    testing::XInput input(x11::displayOf(*viewerWindow));
    input.keyChord({XK_h});
    ASSERT_TRUE(runLoopUntil([&] { return v.editor().selectedEditorTool.get() == VelraEditorTool::highlighter; }, 5));
    EXPECT_TRUE(runLoopUntil([&] { return cursorIs(Cursor::crosshair()); }, 5));
    input.keyChord({XK_m});
    ASSERT_TRUE(runLoopUntil([&] { return v.editor().selectedEditorTool.get() == VelraEditorTool::move; }, 5));
    EXPECT_TRUE(runLoopUntil([&] { return !cursorIs(Cursor::crosshair()); }, 5));

    // Clicking the highlighter's pen picks it; the canvas under the still pointer shows the crosshair.
    clickAt(*viewerWindow, centre(toolbar->toolButton(VelraEditorTool::highlighter)));
    ASSERT_TRUE(runLoopUntil([&] { return v.editor().selectedEditorTool.get() == VelraEditorTool::highlighter; }, 5));
    // The click has taken the pointer to the toolbar, so the displayed cursor no longer tells
    // about the canvas. The coordinator is asked for the cursor at the canvas point instead, in
    // window coordinates: the screen point less the frame's origin.
    const Rect frame = viewerWindow->port().frame();
    EXPECT_TRUE(runLoopUntil([&] {
        auto c = VelraCursorCoordinator::shared().hitTestCursor(viewerWindow->port(), {canvas.x - frame.x, canvas.y - frame.y});
        return c && *c == Cursor::crosshair();
    }, 5));
    // The pointer still rests on this pen, so the selected offset has to win over the hovered one.
    ASSERT_TRUE(runLoopUntil([&] { return std::abs(toolbar->penTop(VelraEditorTool::highlighter) - kEditorPenSelectedOffset) < 0.5; }, 5));
    pictureOfToolbar("toolbar-3-highlighter-chosen");
}

TEST_F(ToolbarDisplay, TheStrokeWidthPopoverSetsTheWidthOfTheNextStroke) {
    auto& v = *view;
    auto& menu = toolbar->strokeMenu();
    clickAt(*viewerWindow, centre(menu.fillColourButton()));
    ASSERT_TRUE(runLoopUntil([&] { return v.editor().isEditorColourPickerVisible.get(); }, 5));
    runLoopFor(0.3);
    // One click reaches "Stroke width" over the picker's dismiss layer: picker closed, popover open.
    clickAt(*viewerWindow, centre(menu.strokeWidthButton()));
    // The picker is checked without a wait of its own: it must already be closed when the popover
    // is open.
    ASSERT_TRUE(runLoopUntil([&] { return v.editor().isEditorStrokeMenuVisible.get(); }, 5));
    EXPECT_FALSE(v.editor().isEditorColourPickerVisible.get());
    runLoopFor(0.4);
    pictureOfToolbar("toolbar-4-stroke-popover");

    auto& slider = toolbar->strokeWidthPopover().slider();
    graphene_rect_t b;
    ASSERT_TRUE(gtk_widget_compute_bounds(slider.gobj(), GTK_WIDGET(viewerWindow->gobj()), &b));
    EXPECT_FLOAT_EQ(b.size.width, 216);
    const Rect f = viewerWindow->port().frame();
    // The slider is 216 wide, so 108 is its middle, and the middle of a range from 2 to 42 is 22.
    clickAt(*viewerWindow, {f.x + b.origin.x + 108, f.y + b.origin.y + b.size.height / 2});
    // Waits for the width to leave 16, then checks where it landed. The tolerance of 0.3 allows
    // for a click on a whole pixel, since one pixel of the track is worth about 40 / 178 = 0.22.
    ASSERT_TRUE(runLoopUntil([&] { return std::abs(v.editor().editorStrokeWidth.get() - 16) > 0.01; }, 5));
    EXPECT_NEAR(v.editor().editorStrokeWidth.get(), 22, 0.3);
    pictureOfToolbar("toolbar-5-width-22");

    // Pure red, then the marker (its pen closes the popover) and a stroke across the page.
    v.editor().editorColourHue = 0.0;
    v.editor().editorColourSaturation = 1.0;
    v.editor().editorColourBrightness = 1.0;
    clickAt(*viewerWindow, centre(toolbar->toolButton(VelraEditorTool::marker)));
    ASSERT_TRUE(runLoopUntil([&] { return v.editor().selectedEditorTool.get() == VelraEditorTool::marker; }, 5));
    EXPECT_FALSE(v.editor().isEditorStrokeMenuVisible.get());
    const Point from = onSelectedPage(0.2, 0.5), to = onSelectedPage(0.8, 0.5);
    testing::XInput input(x11::displayOf(*viewerWindow));
    input.moveTo(int(from.x), int(from.y));
    runLoopFor(0.05);
    // The callback runs the main loop during the drag, so the window can handle the motion as it
    // comes and not in one go at the end.
    input.drag(int(from.x), int(from.y), int(to.x), int(to.y), 12, [] { runLoopFor(0.02); });
    ASSERT_TRUE(runLoopUntil([&] { return v.editor().editorStrokes.size() == 1; }, 5));
    runLoopFor(0.2);
    // `f` was taken before the slider was clicked; the picture coordinates below also rely on the
    // window not having moved since.
    EXPECT_EQ(viewerWindow->port().frame(), f) << "drawing never drags the window";
    EXPECT_NEAR(v.editor().editorStrokes.back()->lineWidth, 22, 0.3);
    EXPECT_EQ(v.editor().editorStrokes.back()->colour, (VelraEditorColour{0, 1, 1, 1}));

    // The pointer is taken well away from the stroke so that it doesn't cover the pixels measured
    // below.
    moveTo({to.x + 40, to.y + 200});
    auto picture = testing::pictureOfWindow(*viewerWindow, "viewer", "toolbar-6-red-stroke", 0.3);
    ASSERT_TRUE(picture);
    // The middle of the stroke, turned from screen into picture coordinates. Both ends have the
    // same height, so the stroke is level and its thickness can be counted straight down.
    const int x = int(std::lround((from.x + to.x) / 2 - f.x)), y = int(std::lround(from.y - f.y));
    // A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in the lowest eight. The loose
    // limits still accept red slightly mixed with its surroundings.
    auto isRed = [&](int px, int py) {
        const std::uint32_t c = picture->pixelAt(px, py);
        return ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 80 && (c & 0xFF) < 80;
    };
    EXPECT_TRUE(isRed(x, y));
    int run = 0;
    // Counts red pixels in a column of 121 centred on the stroke, which gives its thickness on the
    // screen.
    for (int dy = -60; dy <= 60; ++dy) run += isRed(x, y + dy) ? 1 : 0;
    // The width is in page points, so it scales with the zoom: at a zoom of 0.5 a width of 22
    // would cover 11 pixels.
    const double expected = 22 * viewerBody->stage().editorCanvas()->shownZoom();
    EXPECT_NEAR(run, expected, 4) << "the stroke is drawn 22 page points wide";

    // A translucent colour shows translucent on the swatches' white.
    v.editor().editorColourOpacity = 0.3;
    const Point swatch = centre(menu.fillColourButton());
    runLoopFor(0.2);
    // The square starts 4 pixels up and left of the swatch's centre, so pixel (4, 4) is the centre
    // itself.
    auto disc = testing::savedScreenPicture(int(swatch.x) - 4, int(swatch.y) - 4, 9, 9, "viewer", "toolbar-8-translucent-swatch");
    ASSERT_TRUE(disc);
    const std::uint32_t c = disc->pixelAt(4, 4);
    EXPECT_GT(int((c >> 16) & 0xFF), 240);
    // Red at 0.3 over white keeps the red channel at 255, while green and blue become 255 × 0.7 =
    // 178.5.
    EXPECT_NEAR(int((c >> 8) & 0xFF), 178, 12);
    EXPECT_NEAR(int(c & 0xFF), 178, 12);
}

TEST_F(ToolbarDisplay, TheRoundButtonFoldsAndUnfoldsAndTheHistoryFollowsTheDepths) {
    auto& v = *view;
    clickAt(*viewerWindow, centre(toolbar->collapseButton()));
    ASSERT_TRUE(runLoopUntil([&] { return !v.isEditorToolbarExpanded.get(); }, 5));
    // The expanded flag turns at the click, but folding takes time: the reveal count and opacities
    // are read once the transition task is gone and the width is down to the round button's.
    ASSERT_TRUE(runLoopUntil([&] { return !v.editorTransitionTask && toolbar->shownWidth() < 40.5; }, 5));
    EXPECT_EQ(v.editorToolbarRevealCount.get(), 0);
    EXPECT_EQ(toolbar->sectionOpacity(VelraEditorToolbarSection::history), 0);
    EXPECT_FALSE(toolbar->toolButton(VelraEditorTool::marker).is_sensitive());
    // No label over the round button, whatever is hovered.
    v.hoveredEditorTool = VelraEditorTool::marker;
    runLoopFor(0.3);
    EXPECT_EQ(toolbar->hoverLabelOpacity(VelraEditorTool::marker), 0);
    v.hoveredEditorTool = std::nullopt;
    pictureOfToolbar("toolbar-7-collapsed");

    clickAt(*viewerWindow, centre(toolbar->collapseButton()));
    ASSERT_TRUE(runLoopUntil([&] { return v.isEditorToolbarExpanded.get(); }, 5));
    // All ten steps must be revealed and the task finished before the tools and history buttons
    // are used.
    ASSERT_TRUE(runLoopUntil([&] { return v.editorToolbarRevealCount.get() == 10 && !v.editorTransitionTask; }, 5));
    ASSERT_TRUE(runLoopUntil([&] { return toolbar->sectionOpacity(VelraEditorToolbarSection::history) > 0.99; }, 5));
    EXPECT_TRUE(toolbar->toolButton(VelraEditorTool::marker).is_sensitive());

    // Undo and redo act on the depths: a stroke, undone with the button, redone with the other.
    const Point from = onSelectedPage(0.3, 0.3), to = onSelectedPage(0.6, 0.4);
    v.selectEditorTool(VelraEditorTool::marker);
    testing::XInput input(x11::displayOf(*viewerWindow));
    input.moveTo(int(from.x), int(from.y));
    runLoopFor(0.05);
    input.drag(int(from.x), int(from.y), int(to.x), int(to.y), 8, [] { runLoopFor(0.02); });
    ASSERT_TRUE(runLoopUntil([&] { return v.editor().editorUndoDepth.get() == 1; }, 5));
    // The buttons are found by their place in the row, so a change of its order would swap redo
    // and undo here.
    Gtk::Widget* row = toolbar->historyGroup().get_first_child();  // redo, divider, undo
    ASSERT_TRUE(row);
    Gtk::Widget* redoButton = row->get_first_child();
    Gtk::Widget* undoButton = row->get_last_child();
    ASSERT_TRUE(redoButton && undoButton);
    EXPECT_FALSE(redoButton->is_sensitive());
    EXPECT_TRUE(undoButton->is_sensitive());
    clickAt(*viewerWindow, centre(*undoButton));
    ASSERT_TRUE(runLoopUntil([&] { return v.editor().editorUndoDepth.get() == 0 && v.editor().editorRedoDepth.get() == 1; }, 5));
    // The buttons' sensitivity is waited for apart from the depths, since the widgets may follow
    // the history a little later.
    ASSERT_TRUE(runLoopUntil([&] { return redoButton->is_sensitive() && !undoButton->is_sensitive(); }, 5));
    clickAt(*viewerWindow, centre(*undoButton));  // disabled: nothing happens
    runLoopFor(0.2);
    EXPECT_EQ(v.editor().editorRedoDepth.get(), 1);
    clickAt(*viewerWindow, centre(*redoButton));
    ASSERT_TRUE(runLoopUntil([&] { return v.editor().editorUndoDepth.get() == 1 && v.editor().editorRedoDepth.get() == 0; }, 5));
    // Redo brings back the one undone stroke and adds no second one.
    EXPECT_EQ(v.editor().editorStrokes.size(), 1u);
}

}  // namespace
}  // namespace velra
