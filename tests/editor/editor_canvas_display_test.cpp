// The editor canvas on screen, driven as a user would: keys pick tools through the shortcut
// monitor, XTest drags draw and pan, clicks zoom and make comments.

#include <gtest/gtest.h>

#include <gtkmm/overlay.h>

#include <cmath>
#include <memory>

#include "editor/VelraEditorCanvas.h"
#include "editor/VelraEditorShortcutMonitor.h"
#include "editor/VelraPictureRaster.h"
#include "platform/X11Window.h"
#include "support/XInput.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/VelraCanvasImageLevelCache.h"
#include "ui/ViewAnimation.h"
#include "ui/RenderSupport.h"
#include "ui/RendererCache.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra::testing {

namespace {

constexpr int kWidth = 1000, kHeight = 640;

// A checkerboard of 40-pixel squares, dark grey and light, with a tint per page.
ImageRef board(int w, int h, std::uint32_t light) {
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[std::size_t(y) * w + x] = ((x / 40 + y / 40) % 2) ? light : 0xFF202020;
    return Image::fromPixels(w, h, std::move(px));
}

struct EditorCanvasDisplay : ::testing::Test {
    VelraEditorProgressStore store;
    std::unique_ptr<VelraQuickViewerView> viewer;
    BorderlessKeyWindow* window = nullptr;
    VelraEditorCanvas* canvas = nullptr;
    VelraEditorShortcutMonitor* monitor = nullptr;
    std::vector<VelraEditorShortcut> shortcuts;
    std::optional<Rect> frame;
    std::unique_ptr<XInput> input;

    void SetUp() override {
        ensureGtk();
        std::vector<VelraQuickViewerItem> items;
        // The first page is wide enough to show past the window's edges at zoom 2.
        items.push_back({Uuid::generate(), ImageSource::bitmap(board(1600, 1000, 0xFFE0E0E0)), std::nullopt, "Session"});
        items.push_back({Uuid::generate(), ImageSource::bitmap(board(5120, 2880, 0xFFD0E0F0)), std::nullopt, "Session"});
        items.push_back({Uuid::generate(), ImageSource::bitmap(board(1200, 900, 0xFFF0E0D0)), std::nullopt, "Session"});
        VelraQuickViewerViewSeams seams;
        seams.progressStore = &store;
        viewer = std::make_unique<VelraQuickViewerView>(
            VelraQuickViewerView::Inputs{Uuid::generate(), items, true, {}, {}, {}}, store.progress(Uuid()), 0, seams);
        canvas = Gtk::make_managed<VelraEditorCanvas>(viewer->editor(), viewer->editorExport().isEditorExportChoiceVisible);
        monitor = Gtk::make_managed<VelraEditorShortcutMonitor>();
        // The tool keys and the history, as the viewer will dispatch them.
        monitor->onShortcut = [this](VelraEditorShortcut s) {
            shortcuts.push_back(s);
            switch (s) {
                case VelraEditorShortcut::undo: viewer->editor().undoEditorAction(); break;
                case VelraEditorShortcut::redo: viewer->editor().redoEditorAction(); break;
                case VelraEditorShortcut::move: viewer->editor().selectedEditorTool = VelraEditorTool::move; break;
                case VelraEditorShortcut::marker: viewer->editor().selectedEditorTool = VelraEditorTool::marker; break;
                case VelraEditorShortcut::highlighter: viewer->editor().selectedEditorTool = VelraEditorTool::highlighter; break;
                case VelraEditorShortcut::blur: viewer->editor().selectedEditorTool = VelraEditorTool::blur; break;
                case VelraEditorShortcut::comment: viewer->editor().selectedEditorTool = VelraEditorTool::comment; break;
                default: break;
            }
        };
        auto* overlay = Gtk::make_managed<Gtk::Overlay>();
        overlay->set_child(*canvas);
        overlay->add_overlay(*monitor);
        window = new BorderlessKeyWindow(kWidth, kHeight, 0);
        window->set_child(*overlay);
        window->present();
        ASSERT_TRUE(pumpUntil([&] { return window->get_mapped() && canvas->get_width() == kWidth; }, 10));
        x11::raiseAndFocus(*window);
        pump(0.3);
        frame = x11::frameOf(*window);
        ASSERT_TRUE(frame);
        input = std::make_unique<XInput>(x11::displayOf(*window));
        canvas->grab_focus();
    }
    void TearDown() override {
        input.reset();
        if (window) {
            window->unset_child();
            window->destroy();
            delete window;
        }
        pump(0.05);
    }

    // Window points to root coordinates.
    int rx(double x) const { return int(frame->x + x); }
    int ry(double y) const { return int(frame->y + y); }
    void key(std::initializer_list<KeySym> keys) {
        input->keyChord(keys);
        pump(0.1);
    }
    void drag(Point from, Point to, int steps = 12) {
        input->moveTo(rx(from.x), ry(from.y));
        pump(0.05);
        input->drag(rx(from.x), ry(from.y), rx(to.x), ry(to.y), steps, [] { pump(0.02); });
        pump(0.15);
    }
    // The canvas point at the page's fraction (fx, fy), as drawn now.
    Point onPage(int index, double fx, double fy) {
        const auto a = viewer->editor().editorArrangement({kWidth, kHeight});
        const double z = canvas->shownZoom();
        const Size o = canvas->shownOffset();
        const Size s = a.sizes[std::size_t(index)];
        return {kWidth / 2.0 + o.width + z * (a.centers[std::size_t(index)] + (fx - 0.5) * s.width),
                kHeight / 2.0 + o.height + z * (a.centerYs[std::size_t(index)] + (fy - 0.5) * s.height)};
    }
    Shot shot(const std::string& name) { return snapshot(*window, kWidth, kHeight, name, "editor"); }
    bool settled() {
        return pumpUntil([&] {
            return std::abs(canvas->shownZoom() - viewer->editor().committedZoom.get()) < 1e-3 &&
                   std::abs(canvas->shownOffset().width - viewer->editor().committedOffset.get().width) < 0.5;
        }, 10);
    }
};

}  // namespace

TEST_F(EditorCanvasDisplay, MarkerDrawsAlongTheDragAndUndoRedoTakeItBackAndForth) {
    key({XK_s});
    ASSERT_EQ(viewer->editor().selectedEditorTool.get(), VelraEditorTool::marker);
    const Point a = onPage(0, 0.2, 0.5), b = onPage(0, 0.8, 0.5);
    drag(a, b);
    ASSERT_EQ(viewer->editor().editorStrokes.size(), 1u);
    EXPECT_GT(viewer->editor().editorStrokes[0]->normalisedPoints.size(), 5u);
    pump(0.2);
    Shot drawn = shot("canvas-marker");
    // The marker's colour (hue 0.73: violet) along the path, checkerboard off it.
    for (double t : {0.3, 0.5, 0.7}) {
        const auto c = drawn.rgb(int(a.x + (b.x - a.x) * t), int(a.y));
        EXPECT_GT(c[2], 200) << t;
        EXPECT_LT(c[1], 90) << t;
    }
    const auto off = drawn.rgb(int(a.x + (b.x - a.x) * 0.5), int(a.y) - 60);
    EXPECT_LT(off[2] - off[1], 30);  // a grey of the board, not the marker

    key({XK_Control_L, XK_z});
    EXPECT_TRUE(viewer->editor().editorStrokes.empty());
    pump(0.2);
    const auto undone = shot("canvas-marker-undone").rgb(int(a.x + (b.x - a.x) * 0.5), int(a.y));
    EXPECT_LT(undone[2] - undone[1], 30);  // no violet left
    key({XK_Control_L, XK_Shift_L, XK_z});
    EXPECT_EQ(viewer->editor().editorStrokes.size(), 1u);
}

TEST_F(EditorCanvasDisplay, BlurBlursOnlyUnderTheStrokeAndAnEarlierMarkerStaysSharp) {
    key({XK_s});
    const Point m0 = onPage(0, 0.5, 0.2), m1 = onPage(0, 0.5, 0.8);
    drag(m0, m1);
    key({XK_b});
    ASSERT_EQ(viewer->editor().selectedEditorTool.get(), VelraEditorTool::blur);
    const Point b0 = onPage(0, 0.15, 0.5), b1 = onPage(0, 0.85, 0.5);
    // Held before the release: the band under way is blurred too, the marker above it.
    input->moveTo(rx(b0.x), ry(b0.y));
    pump(0.05);
    input->button(true);
    for (int i = 1; i <= 12; ++i) {
        input->moveTo(rx(b0.x + (b1.x - b0.x) * i / 12), ry(b0.y));
        pump(0.02);
    }
    ASSERT_TRUE(pumpUntil([&] { return viewer->editor().activeEditorStroke.has_value(); }, 10));
    pump(0.3);
    const Shot held = shot("canvas-blur-held");
    input->button(false);
    pump(0.15);
    ASSERT_EQ(viewer->editor().editorStrokes.size(), 2u);
    pump(0.3);
    const Shot s = shot("canvas-blur");
    for (const Shot* picture : {&held, &s}) {
        int lo = 255, hi = 0;
        for (int x = int(b0.x) + 40; x < int(b0.x) + 120; ++x) {
            lo = std::min(lo, picture->brightness(x, int(b0.y)));
            hi = std::max(hi, picture->brightness(x, int(b0.y)));
        }
        EXPECT_LT(hi - lo, 128) << (picture == &held ? "held" : "released");  // 2/3 of the squares' contrast
        const auto crossing = picture->rgb(int(m0.x), int(b0.y));
        EXPECT_GT(crossing[2], 200);
        EXPECT_LT(crossing[1], 90);
    }
    // Under the band: greys between the squares' tones; far above it: the sharp squares.
    int lo = 255, hi = 0;
    for (int x = int(b0.x) + 40; x < int(b0.x) + 120; ++x) {
        lo = std::min(lo, s.brightness(x, int(b0.y)));
        hi = std::max(hi, s.brightness(x, int(b0.y)));
    }
    int sharpLo = 255, sharpHi = 0;
    for (int x = int(b0.x) + 40; x < int(b0.x) + 120; ++x) {
        sharpLo = std::min(sharpLo, s.brightness(x, int(b0.y) - 70));
        sharpHi = std::max(sharpHi, s.brightness(x, int(b0.y) - 70));
    }
    EXPECT_GT(sharpHi - sharpLo, 150);
    EXPECT_LT(hi - lo, (sharpHi - sharpLo) * 2 / 3);  // 21-point squares under a blur of 7
    const auto marker = s.rgb(int(m0.x), int(b0.y));  // the marker crossing the band
    EXPECT_GT(marker[2], 200);
    EXPECT_LT(marker[1], 90);
}

TEST_F(EditorCanvasDisplay, MoveDragsPanAndAPanOutOfViewSpringsBack) {
    key({XK_m});
    ASSERT_EQ(viewer->editor().selectedEditorTool.get(), VelraEditorTool::move);
    drag({500, 320}, {400, 300});
    EXPECT_TRUE(settled());
    EXPECT_NEAR(viewer->editor().committedOffset.get().width, -100, 1);
    EXPECT_TRUE(viewer->editor().editorStrokes.empty());

    viewer->editor().committedZoom = 0.75;
    settled();
    drag({10, 320}, {990, 320}, 20);  // every page goes past the right edge
    EXPECT_TRUE(settled());
    EXPECT_EQ(viewer->editor().committedZoom.get(), 1);
    EXPECT_EQ(viewer->editor().committedOffset.get(), (Size{0, 0}));
    shot("canvas-pan-back");
}

TEST_F(EditorCanvasDisplay, AZoomedInPageShowsThePartInViewWholeAndThePartFollowsAPan) {
    // The large page at zoom 3, centred: far larger than the window.
    const auto a = viewer->editor().editorArrangement({kWidth, kHeight});
    withoutViewAnimation([&] {
        viewer->editor().committedZoom = 3;
        viewer->editor().committedOffset = Size{-3 * a.centers[1], -3 * a.centerYs[1]};
    });
    ASSERT_TRUE(settled());
    const Uuid page = viewer->editor().editorItems[1].id;
    const auto madeForView = [&] {
        const VelraPictureRaster* raster = canvas->pageRaster(page);
        return raster && raster->isExact() && raster->bitmap();
    };
    // Every square's middle on screen is the board's colour there: nothing blank, nothing shifted.
    const auto matchesBoard = [&](const std::string& name) {
        const Shot s = shot(name);
        if (s.pixels.size() < std::size_t(kWidth) * kHeight * 4) {
            ADD_FAILURE() << name << ": nothing drawn";
            return -1;
        }
        const Point origin = onPage(1, 0, 0), end = onPage(1, 1, 1);
        const double perPixel = 5120 / (end.x - origin.x);
        int checked = 0, wrong = 0;
        for (int y = 10; y < kHeight - 10; y += 23)
            for (int x = 10; x < kWidth - 10; x += 29) {
                const double px = (x + 0.5 - origin.x) * perPixel, py = (y + 0.5 - origin.y) * perPixel;
                const double inX = std::fmod(px, 40), inY = std::fmod(py, 40);
                if (px < 40 || py < 40 || px > 5080 || py > 2840) continue;  // off the page, or by its corner
                if (inX < 10 || inX > 30 || inY < 10 || inY > 30) continue;  // near a square's edge
                const bool light = (int(px / 40) + int(py / 40)) % 2;
                ++checked;
                wrong += light != (s.brightness(x, y) > 128);
            }
        EXPECT_GT(checked, 100) << name;
        return wrong;
    };
    // Under GL the level's tiles on screen are drawn instead.
    const bool inPart = drawsWithCairo(canvas->gobj());
    if (inPart) {
        ASSERT_TRUE(pumpUntil(madeForView, 10));
    }
    pump(0.3);
    EXPECT_EQ(matchesBoard("canvas-zoomed-part"), 0);
    const ImageRef first = inPart ? canvas->pageRaster(page)->bitmap() : nullptr;
    // Only the part in view and a margin: the page is about 2,500 pixels wide here.
    if (inPart) {
        EXPECT_LT(first->pixelWidth(), kWidth * 2 * canvas->get_scale_factor());
    }

    // A pan of most of a window: the first frames draw what the part does not reach from the level.
    withoutViewAnimation([&] {
        const Size o = viewer->editor().committedOffset.get();
        viewer->editor().committedOffset = Size{o.width - 900, o.height - 400};
    });
    ASSERT_TRUE(settled());
    // Laid out and drawn at the new place.
    const gint64 start = window->get_frame_clock()->get_frame_counter();
    ASSERT_TRUE(pumpUntil([&] { return window->get_frame_clock()->get_frame_counter() > start; }, 10));
    EXPECT_EQ(matchesBoard("canvas-zoomed-pan"), 0);
    if (!inPart) return;
    ASSERT_TRUE(pumpUntil([&] { return madeForView() && canvas->pageRaster(page)->bitmap() != first; }, 10));
    EXPECT_EQ(matchesBoard("canvas-zoomed-pan-made"), 0);
}

TEST_F(EditorCanvasDisplay, DoubleClickZoomsToTwoAboutThePoint) {
    input->moveTo(rx(600), ry(320));
    pump(0.05);
    input->click(2);
    pump(0.2);
    EXPECT_TRUE(settled());
    EXPECT_EQ(viewer->editor().committedZoom.get(), 2);
    EXPECT_NEAR(viewer->editor().committedOffset.get().width, -100, 1);
    shot("canvas-zoom-2");
}

TEST_F(EditorCanvasDisplay, AHeldKeyGivesOneShortcutAndTheWheelPans) {
    Display* d = input->display();
    const KeyCode h = XKeysymToKeycode(d, XK_h);
    auto press = [&](bool down) {
        XTestFakeKeyEvent(d, h, down ? True : False, CurrentTime);
        XSync(d, False);
        pump(0.05);
    };
    press(true);
    press(true);  // the repeat of a key held down
    press(false);
    pump(0.1);
    EXPECT_EQ(std::count(shortcuts.begin(), shortcuts.end(), VelraEditorShortcut::highlighter), 1);

    input->moveTo(rx(500), ry(320));
    pump(0.05);
    input->click(1, 5);  // a wheel notch down
    input->click(1, 7);  // and right
    pump(0.8);
    // The pages move up and left by a scrolled view's step, and stay there.
    EXPECT_NEAR(viewer->editor().committedOffset.get().height, -wheelPanStep(canvas->get_height()), 0.5);
    EXPECT_NEAR(viewer->editor().committedOffset.get().width, -wheelPanStep(canvas->get_width()), 0.5);
    EXPECT_EQ(viewer->editor().committedZoom.get(), 1);
}

TEST_F(EditorCanvasDisplay, ACommentToolClickMakesA96By64Comment) {
    key({XK_c});
    const Point at = onPage(0, 0.5, 0.5);
    input->moveTo(rx(at.x), ry(at.y));
    pump(0.05);
    input->click();
    pump(0.2);
    ASSERT_EQ(viewer->editor().editorComments.size(), 1u);
    const auto a = viewer->editor().editorArrangement({kWidth, kHeight});
    const Rect r = viewer->editor().editorComments[0].normalisedRect;
    const double z = viewer->editor().committedZoom.get();
    EXPECT_NEAR(r.width * a.sizes[0].width * z, 96, 0.01);
    EXPECT_NEAR(r.height * a.sizes[0].height * z, 64, 0.01);
    EXPECT_NEAR(r.midX(), 0.5, 0.01);
}

TEST_F(EditorCanvasDisplay, TitleAndButtonsStandAboveThePageAndTheExportButtonTogglesItsMenu) {
    const Point topLeft = onPage(0, 0, 0), topRight = onPage(0, 1, 0);
    const auto exportMenu = VelraEditorScreenshotMenuSelection{viewer->editor().editorItems[0].id, VelraEditorScreenshotMenuKind::exportMenu};
    auto clickAt = [&](Point p) {
        input->moveTo(rx(p.x), ry(p.y + 60));
        pump(0.05);
        input->moveTo(rx(p.x), ry(p.y));
        pump(0.1);
        input->click();
        pump(0.2);
    };
    const Point exportButton{topRight.x - 22 - 6 - 11, topRight.y - 32 + 11};
    clickAt(exportButton);
    EXPECT_EQ(viewer->editor().editorScreenshotMenu.get(), exportMenu);
    pump(0.1);
    const Shot open = shot("canvas-page-chrome");
    // The title's text, grey on the window's white, 32 points above the page's top-left corner.
    int darkest = 255;
    for (int x = int(topLeft.x) + 30; x < int(topLeft.x) + 120; ++x)
        for (int y = int(topLeft.y) - 28; y < int(topLeft.y) - 14; ++y) darkest = std::min(darkest, open.brightness(x, y));
    EXPECT_LT(darkest, 200);
    clickAt(exportButton);
    EXPECT_FALSE(viewer->editor().editorScreenshotMenu.get());
    EXPECT_TRUE(viewer->editor().editorStrokes.empty());
}

TEST_F(EditorCanvasDisplay, PagesFarOutOfViewAreNotBuiltButTheAnchorIs) {
    const auto ids = [&] { return canvas->builtPages(); };
    const Uuid first = viewer->editor().editorItems[0].id, second = viewer->editor().editorItems[1].id;
    EXPECT_EQ(ids(), std::vector<Uuid>{first});
    const auto a = viewer->editor().editorArrangement({kWidth, kHeight});
    withoutViewAnimation([&] { viewer->editor().committedOffset = Size{-a.centers[1], 0}; });
    ASSERT_TRUE(pumpUntil([&] { return ids().size() == 2; }, 5));
    EXPECT_EQ(ids(), (std::vector<Uuid>{first, second}));  // the anchor stays built far to the left
    withoutViewAnimation([&] { viewer->editor().committedOffset = Size{-a.centers[2], 0}; });
    ASSERT_TRUE(pumpUntil([&] { return ids().size() == 2 && ids()[1] == viewer->editor().editorItems[2].id; }, 5));
    shot("canvas-third-page");
}

// The rounded clips in what the window draws, in window coordinates (through translations only).
static void collectRoundedClips(GskRenderNode* node, graphene_point_t at, std::vector<GskRoundedRect>& out) {
    switch (gsk_render_node_get_node_type(node)) {
        case GSK_CONTAINER_NODE:
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
                collectRoundedClips(gsk_container_node_get_child(node, i), at, out);
            return;
        case GSK_CLIP_NODE: return collectRoundedClips(gsk_clip_node_get_child(node), at, out);
        case GSK_ROUNDED_CLIP_NODE: {
            GskRoundedRect r = *gsk_rounded_clip_node_get_clip(node);
            r.bounds.origin.x += at.x;
            r.bounds.origin.y += at.y;
            out.push_back(r);
            return collectRoundedClips(gsk_rounded_clip_node_get_child(node), at, out);
        }
        case GSK_TRANSFORM_NODE: {
            GskTransform* t = gsk_transform_node_get_transform(node);
            if (gsk_transform_get_category(t) < GSK_TRANSFORM_CATEGORY_2D_TRANSLATE) return;
            float dx = 0, dy = 0;
            gsk_transform_to_translate(t, &dx, &dy);
            return collectRoundedClips(gsk_transform_node_get_child(node), {at.x + dx, at.y + dy}, out);
        }
        default: return;
    }
}

// A rounded clip the window's edge cuts through is drawn by GL through an offscreen of the whole
// page, every frame: a page's clip stays within the canvas, rounded only at the corners in view, and
// a corner the edge crosses is the part of the arc left in view.
TEST_F(EditorCanvasDisplay, APageZoomedPastTheEdgesClipsWithinTheCanvas) {
    const auto a = viewer->editor().editorArrangement({kWidth, kHeight});
    const Size s = a.sizes[0];
    const auto clipsWithCornerAt = [&](Point corner) {
        withoutViewAnimation([&] {
            viewer->editor().committedZoom = 2;
            viewer->editor().committedOffset =
                Size{corner.x - kWidth / 2.0 - 2 * (a.centers[0] - s.width / 2),
                     corner.y - kHeight / 2.0 - 2 * (a.centerYs[0] - s.height / 2)};
        });
        EXPECT_TRUE(settled());
        pump(0.2);
        EXPECT_NEAR(onPage(0, 0, 0).x, corner.x, 0.5);
        std::vector<GskRoundedRect> clips;
        GdkPaintable* image = gtk_widget_paintable_new(GTK_WIDGET(canvas->gobj()));
        GtkSnapshot* snap = gtk_snapshot_new();
        gdk_paintable_snapshot(image, snap, kWidth, kHeight);
        if (GskRenderNode* node = gtk_snapshot_free_to_node(snap)) {
            collectRoundedClips(node, {0, 0}, clips);
            gsk_render_node_unref(node);
        }
        g_object_unref(image);
        return clips;
    };
    // Only the top left corner in view: rounded there, cut square at the canvas's edges.
    const auto withinCanvas = [&](const std::vector<GskRoundedRect>& clips) {
        for (const auto& clip : clips) {
            const graphene_rect_t& r = clip.bounds;
            EXPECT_GE(r.origin.x, -0.01);
            EXPECT_GE(r.origin.y, -0.01);
            EXPECT_LE(r.origin.x + r.size.width, kWidth + 0.01);
            EXPECT_LE(r.origin.y + r.size.height, kHeight + 0.01);
        }
    };
    const auto shown = clipsWithCornerAt({100, 80});
    ASSERT_FALSE(shown.empty());
    withinCanvas(shown);
    EXPECT_NEAR(shown[0].bounds.origin.x, 100, 0.5);
    const double radius = shown[0].corner[0].width;  // the top left corner, whole
    EXPECT_GT(radius, 2);
    EXPECT_NEAR(shown[0].corner[0].height, radius, 0.01);
    shot("canvas-page-corner-in-view");
    // No corner in view: no rounded clip at all.
    EXPECT_TRUE(clipsWithCornerAt({-100, -100}).empty());
    // Cairo cuts a crossed corner exactly, at no cost of an offscreen.
    if (drawsWithCairo(GTK_WIDGET(canvas->gobj()))) return;
    // The canvas's left edge through the top left corner, a third of the radius past the page's
    // edge: the corner in view runs from where the arc meets that edge, r - sqrt(r^2 - (2r/3)^2)
    // below the page's top, to where it meets the top, 2r/3 along.
    const auto crossed = clipsWithCornerAt({-radius / 3, 80});
    ASSERT_FALSE(crossed.empty());
    withinCanvas(crossed);
    EXPECT_NEAR(crossed[0].bounds.origin.x, 0, 0.01);
    EXPECT_NEAR(crossed[0].corner[0].width, radius * 2 / 3, 0.02 * radius);
    EXPECT_NEAR(crossed[0].corner[0].height, radius * (1 - std::sqrt(5.0) / 3), 0.02 * radius);
    shot("canvas-page-corner-crossed");
}

TEST_F(EditorCanvasDisplay, CtrlWheelZoomsWhereNoPinchComes) {
    // About the pointer, 200 right of and 80 below the centre: that point of the page stays put.
    input->moveTo(rx(700), ry(400));
    pump(0.05);
    XTestFakeKeyEvent(input->display(), XKeysymToKeycode(input->display(), XK_Control_L), True, CurrentTime);
    input->click(1, 4);  // a notch up
    input->click(1, 4);
    XTestFakeKeyEvent(input->display(), XKeysymToKeycode(input->display(), XK_Control_L), False, CurrentTime);
    XSync(input->display(), False);
    EXPECT_TRUE(pumpUntil([&] { return viewer->editor().committedZoom.get() > 1.15 && !viewer->editor().isMagnifying.get(); }, 5));
    EXPECT_NEAR(viewer->editor().committedZoom.get(), 1.21, 0.01);
    EXPECT_NEAR(viewer->editor().committedOffset.get().width, (1 - 1.21) * 200, 0.5);
    EXPECT_NEAR(viewer->editor().committedOffset.get().height, (1 - 1.21) * 80, 0.5);
}

}  // namespace velra::testing

namespace velra::testing {

TEST_F(EditorCanvasDisplay, APinchAsksForFinerDrawingsPastTwiceTheStretchAndTheExactOnesAtRest) {
    // The large page centred, a stroke across it.
    const auto a = viewer->editor().editorArrangement({kWidth, kHeight});
    withoutViewAnimation([&] { viewer->editor().committedOffset = Size{-a.centers[1], -a.centerYs[1]}; });
    ASSERT_TRUE(settled());
    key({XK_s});
    drag(onPage(1, 0.2, 0.5), onPage(1, 0.8, 0.5));
    ASSERT_EQ(viewer->editor().editorStrokes.size(), 1u);
    const Uuid page = viewer->editor().editorItems[1].id;
    const int scale = canvas->get_scale_factor();
    const auto level = [&](double zoom) {
        return std::to_string(VelraCanvasImageLevelCache::levelPixelSize(scale, a.sizes[1], zoom, 5120));
    };
    const auto asksFor = [&](const std::string& size) {
        const std::string key = canvas->pageLevelKey(page);
        return key.size() > size.size() && key.ends_with("-" + size);
    };
    const auto strokesAt = [&](double s) { return std::abs(canvas->pageStrokesScale(page) - s * scale) < 1e-9; };
    ASSERT_TRUE(pumpUntil([&] { return asksFor(level(1)) && strokesAt(1); }, 10));

    // The zooms a pinch passes: where a finer level is wanted (less than twice the one shown), and
    // where the one shown would be stretched past twice its pixels.
    const int atRest = std::stoi(level(1));
    double finer = 1, coarse = 1;
    while (std::stoi(level(finer)) == atRest) finer += 0.01;
    coarse = finer;
    while (std::stoi(level(coarse)) <= 2 * atRest && coarse < 5) coarse += 0.01;
    // Clear of the boundaries, which the canvas's own arithmetic may place a hair apart.
    finer += 0.03;
    coarse += 0.03;
    ASSERT_LE(finer, 2) << "the page is too small for the case";
    ASSERT_LT(coarse, 5) << "the page is too large for the case";
    const auto pinchTo = [&](double zoom) {
        for (int step = 1; step <= 8; ++step) {
            viewer->editor().handleCanvasMagnifyChanged(std::pow(zoom, step / 8.0), UnitPoint::center());
            const gint64 drawn = window->get_frame_clock()->get_frame_counter();
            ASSERT_TRUE(pumpUntil([&] { return window->get_frame_clock()->get_frame_counter() > drawn; }, 10));
        }
    };

    // Within twice the stretch, the pinch keeps what it shows; at rest both are made for the zoom.
    pinchTo(finer);
    EXPECT_TRUE(viewer->editor().isMagnifying.get());
    EXPECT_TRUE(asksFor(level(1))) << canvas->pageLevelKey(page);
    EXPECT_TRUE(strokesAt(1)) << canvas->pageStrokesScale(page);
    viewer->editor().handleCanvasMagnifyEnded();
    EXPECT_TRUE(pumpUntil([&] { return asksFor(level(finer)) && strokesAt(2); }, 10))
        << canvas->pageLevelKey(page) << " " << canvas->pageStrokesScale(page);

    // Past it, the finer ones are asked for while the pinch goes on.
    withoutViewAnimation([&] {
        viewer->editor().committedZoom = 1;
        viewer->editor().committedOffset = Size{-a.centers[1], -a.centerYs[1]};
    });
    ASSERT_TRUE(settled());
    ASSERT_TRUE(pumpUntil([&] { return asksFor(level(1)) && strokesAt(1); }, 10));
    pinchTo(std::max(coarse, 2.1));
    EXPECT_TRUE(viewer->editor().isMagnifying.get());
    const double now = viewer->editor().committedZoom.get();
    EXPECT_TRUE(asksFor(level(now))) << canvas->pageLevelKey(page) << " at " << now;
    EXPECT_TRUE(strokesAt(4)) << canvas->pageStrokesScale(page);
    viewer->editor().handleCanvasMagnifyEnded();
    EXPECT_TRUE(settled());
}

}  // namespace velra::testing
