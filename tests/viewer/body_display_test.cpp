// The viewer's body on screen: Quick Look, the switch to the editor and back with its pictures, the
// keys and a drawn stroke, the dismiss layers taking clicks, the export button over its panel's
// dismiss layer, and the notice.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

#include <gtkmm/button.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gsk/gl/gskglrenderer.h>

#include "editor/VelraEditorCanvas.h"
#include "editor/VelraPictureRaster.h"
#include "platform/X11Window.h"
#include "support/ScreenPicture.h"
#include "support/XInput.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/RenderSupport.h"
#include "ui/VelraCanvasLayerImageView.h"
#include "ui/VelraQuickViewerWindowMoveHandle.h"
#include "viewer/VelraExportNoticeCapsule.h"
#include "viewer/VelraQuickViewerBody.h"
#include "viewer/VelraQuickViewerLayout.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra::testing {

using L = VelraQuickViewerBody::Layer;

namespace {

constexpr int kWidth = 1100, kHeight = 760;

// A checkerboard of 40-pixel squares, dark grey and a light tint.
ImageRef board(int w, int h, std::uint32_t light) {
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[std::size_t(y) * w + x] = ((x / 40 + y / 40) % 2) ? light : 0xFF202020;
    return Image::fromPixels(w, h, std::move(px));
}

struct ViewerBodyDisplay : ::testing::Test {
    VelraEditorProgressStore store;
    std::unique_ptr<VelraQuickViewerView> viewer;
    BorderlessKeyWindow* window = nullptr;
    VelraQuickViewerBody* body = nullptr;
    std::optional<Rect> frame;
    std::unique_ptr<XInput> input;
    std::vector<int> reported;

    void SetUp() override {
        ensureGtk();
        std::vector<VelraQuickViewerItem> items;
        items.push_back({Uuid::generate(), ImageSource::bitmap(board(1600, 1000, 0xFFE0E0E0)), std::nullopt, "Session"});
        items.push_back({Uuid::generate(), ImageSource::bitmap(board(1440, 900, 0xFFD0E0F0)), std::nullopt, "Session"});
        items.push_back({Uuid::generate(), ImageSource::bitmap(board(1200, 900, 0xFFF0E0D0)), std::nullopt, "Session"});
        VelraQuickViewerViewSeams seams;
        seams.progressStore = &store;
        viewer = std::make_unique<VelraQuickViewerView>(
            VelraQuickViewerView::Inputs{Uuid::generate(), items, false, {}, {}, [this](int i) { reported.push_back(i); }},
            store.progress(Uuid()), 0, seams);
        body = Gtk::make_managed<VelraQuickViewerBody>(*viewer);
        window = new BorderlessKeyWindow(kWidth, kHeight, kViewerCornerRadius);
        window->set_child(*body);
        window->present();
        ASSERT_TRUE(pumpUntil([&] { return window->get_mapped() && body->get_width() == kWidth; }, 10));
        x11::raiseAndFocus(*window);
        pump(0.3);
        frame = x11::frameOf(*window);
        ASSERT_TRUE(frame);
        input = std::make_unique<XInput>(x11::displayOf(*window));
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

    int rx(double x) const { return int(frame->x + x); }
    int ry(double y) const { return int(frame->y + y); }
    void key(std::initializer_list<KeySym> keys) {
        input->keyChord(keys);
        pump(0.1);
    }
    void click(Point p) {
        input->moveTo(rx(p.x), ry(p.y));
        pump(0.05);
        input->click();
        pump(0.15);
    }
    void drag(Point from, Point to, int steps = 12) {
        input->moveTo(rx(from.x), ry(from.y));
        pump(0.05);
        input->drag(rx(from.x), ry(from.y), rx(to.x), ry(to.y), steps, [] { pump(0.02); });
        pump(0.15);
    }
    Shot shot(const std::string& name) { return snapshot(*window, kWidth, kHeight, name, "viewer"); }
    // What the screen shows of the window now, mid-animation included.
    ImageRef onScreen(const std::string& name) {
        return savedScreenPicture(int(frame->x), int(frame->y), kWidth, kHeight, "viewer", name);
    }
    // A window point on editor page `index` at its fraction (fx, fy), as the canvas draws it now.
    Point onPage(int index, double fx, double fy) {
        auto* canvas = body->stage().editorCanvas();
        const auto a = viewer->editor().editorArrangement(viewerStageSize({kWidth, kHeight}));
        const double z = canvas->shownZoom();
        const Size o = canvas->shownOffset();
        const Size s = a.sizes[std::size_t(index)];
        return {kWidth / 2.0 + o.width + z * (a.centers[std::size_t(index)] + (fx - 0.5) * s.width),
                kHeight / 2.0 + kViewerCanvasDrop + o.height + z * (a.centerYs[std::size_t(index)] + (fy - 0.5) * s.height)};
    }
    // The screen while both surfaces are mounted and cross-fading (a loaded machine may skip past
    // any fixed moment).
    ImageRef crossFade(const std::string& name) {
        auto& stage = body->stage();
        const bool caught = pumpUntil(
            [&] {
                const double p = stage.surfaceProgress();
                return stage.quickLookImage() && stage.editorCanvas() && p > 0.02 && p < 0.98;
            },
            10);
        // A loaded machine may draw the whole change in one late frame: the picture is then of its
        // end, which the callers' checks also hold for.
        if (!caught) std::fprintf(stderr, "%s: the cross-fade passed between two frames\n", name.c_str());
        return onScreen(name);
    }
    bool quickLookShown() {
        auto* image = body->stage().quickLookImage();
        return image && image->isShowingLevel();
    }
};

// The largest difference of a colour channel between the shot and `bitmap` placed at `origin`,
// over rows across the bitmap's inside (its cut corners and the hairline over its edge left out).
int largestDifference(const Shot& shot, Point origin, const ImageRef& bitmap) {
    int largest = 0;
    for (double fy : {0.2, 0.5, 0.8}) {
        const int y = int(bitmap->pixelHeight() * fy);
        for (int x = 8; x < bitmap->pixelWidth() - 8; ++x) {
            const std::uint32_t p = bitmap->pixelAt(x, y);
            const auto c = shot.rgb(int(origin.x) + x, int(origin.y) + y);
            largest = std::max({largest, std::abs(c[0] - int(p >> 16 & 255)), std::abs(c[1] - int(p >> 8 & 255)),
                                std::abs(c[2] - int(p & 255))});
        }
    }
    return largest;
}

bool isGrey(const std::array<int, 3>& c, int lo, int hi) {
    return c[0] >= lo && c[0] <= hi && std::abs(c[0] - c[1]) < 12 && std::abs(c[1] - c[2]) < 12;
}

}  // namespace

TEST_F(ViewerBodyDisplay, QuickLookToTheEditorAndBackWithAStrokeDrawnOnTheWay) {
    ASSERT_TRUE(pumpUntil([&] { return quickLookShown(); }, 10));
    pump(0.2);
    // The picture fitted into the 980 × 620 stage, 27 points down.
    const Rect ql = body->stage().quickLookFrame();
    EXPECT_NEAR(ql.width, 980, 1);
    EXPECT_NEAR(ql.height, 612.5, 1);
    Shot quickLook = shot("quick-look");
    EXPECT_LT(quickLook.brightness(30, kHeight / 2), 60);  // the dark glass beside the picture
    const int top = int(kViewerCanvasDrop + (kHeight - ql.height) / 2);
    int brightest = 0;
    for (int x = kWidth / 2; x < kWidth / 2 + 60; ++x) brightest = std::max(brightest, quickLook.brightness(x, top + 20));
    EXPECT_GT(brightest, 200);  // the board's light squares

    viewer->enterEditorMode();
    ASSERT_TRUE(crossFade("mid-entry"));
    EXPECT_TRUE(viewer->editor().isEditorMode.get());
    ASSERT_TRUE(pumpUntil([&] { return viewer->editorToolbarRevealCount.get() == 10 && !body->stage().quickLookImage(); }, 10));
    pump(0.3);
    Shot editor = shot("editor");
    EXPECT_TRUE(isGrey(editor.rgb(20, kHeight / 2), 200, 235)) << editor.brightness(20, kHeight / 2);  // "DDDDDD"
    EXPECT_TRUE(body->isShown(L::exportButton));

    key({XK_s});
    ASSERT_EQ(viewer->editor().selectedEditorTool.get(), VelraEditorTool::marker);
    drag(onPage(0, 0.2, 0.5), onPage(0, 0.8, 0.5));
    ASSERT_EQ(viewer->editor().editorStrokes.size(), 1u);
    key({XK_Control_L, XK_z});
    EXPECT_TRUE(viewer->editor().editorStrokes.empty());
    key({XK_Control_L, XK_Shift_L, XK_z});
    EXPECT_EQ(viewer->editor().editorStrokes.size(), 1u);
    pump(0.2);
    shot("editor-stroke");

    // Zoomed out on page 2: Quick Look comes back on its screenshot, which slides in with the zoom
    // and pan going back to rest while the surfaces cross-fade.
    const auto a = viewer->editor().editorArrangement(viewer->editor().canvasSize.get());
    viewer->editor().committedZoom = 0.4;
    viewer->editor().committedOffset = Size{-0.4 * a.centers[2], -0.4 * a.centerYs[2]};
    pump(0.3);
    ASSERT_TRUE(viewer->isEditorToolbarVisible.get());
    viewer->leaveEditorMode();
    const ImageRef midExit = crossFade("mid-exit");
    ASSERT_TRUE(midExit);
    EXPECT_FALSE(viewer->editor().isEditorMode.get());
    // Pages or the picture slide back into view: the board's squares show somewhere mid-way.
    int lo = 255, hi = 0;
    for (int y = 120; y < kHeight - 40; y += 9)
        for (int x = 0; x < kWidth; x += 5) {
            const int b = int(midExit->pixelAt(x, y) & 0xFF);
            lo = std::min(lo, b);
            hi = std::max(hi, b);
        }
    EXPECT_GT(hi - lo, 60);
    ASSERT_TRUE(pumpUntil([&] { return !body->stage().editorCanvas() && quickLookShown(); }, 10));
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 2);
    EXPECT_EQ(viewer->editor().currentItem().id, viewer->items[2].id);
    pump(0.3);
    shot("quick-look-after");
}

TEST_F(ViewerBodyDisplay, DismissLayersTakeTheClickAndTheExportButtonStaysAboveItsPanel) {
    viewer->enterEditorMode();
    ASSERT_TRUE(pumpUntil([&] { return viewer->editorToolbarRevealCount.get() == 10; }, 10));
    int headerClicks = 0;
    viewer->onClose = [&] { ++headerClicks; };  // the header's close button, 20 points in
    pump(0.3);

    // A page menu open: a click on the header only closes it.
    viewer->editor().editorScreenshotMenu = VelraEditorScreenshotMenuSelection{viewer->editor().editorItems[0].id, VelraEditorScreenshotMenuKind::exportMenu};
    pump(0.2);
    ASSERT_TRUE(body->isShown(L::menuDismiss));
    const Rect header = body->frameOf(L::header);
    click({header.x + 20, header.midY()});
    EXPECT_FALSE(viewer->editor().editorScreenshotMenu.get());
    EXPECT_EQ(headerClicks, 0);
    click({header.x + 20, header.midY()});
    EXPECT_EQ(headerClicks, 1);

    // The export panel shown: its dismiss layer takes clicks, the export button still works.
    int dismissed = 0;
    body->onExportPanelDismiss = [&] { ++dismissed; };
    viewer->editorExport().isEditorExportChoiceVisible = true;
    viewer->editorExport().editorExportKind = VelraEditorExportKind::separateImages;
    pump(0.2);
    EXPECT_EQ(body->zIndex(L::exportButton), 90);
    const auto order = body->drawingOrder();
    const auto at = [&](L l) { return std::find(order.begin(), order.end(), l) - order.begin(); };
    EXPECT_GT(at(L::exportButton), at(L::exportDismiss));
    // The export button (Cancel while the panel shows) takes its own click: it closes the panel.
    const Rect b = body->frameOf(L::exportButton);
    click({b.midX(), b.midY()});
    EXPECT_FALSE(viewer->editorExport().isEditorExportChoiceVisible.get());
    EXPECT_EQ(dismissed, 0);
    viewer->editorExport().isEditorExportChoiceVisible = true;
    viewer->editorExport().editorExportKind = VelraEditorExportKind::separateImages;
    pump(0.2);
    click({header.x + 20, header.midY()});
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(headerClicks, 1);
    // Keys do nothing meanwhile.
    key({XK_h});
    EXPECT_EQ(viewer->editor().selectedEditorTool.get(), VelraEditorTool::move);

    viewer->editorExport().isEditorExportChoiceVisible = false;
    viewer->editorExport().editorExportKind = std::nullopt;
    pump(0.2);
    EXPECT_EQ(body->zIndex(L::exportButton), 60);
}

TEST_F(ViewerBodyDisplay, TheNoticeDropsInAtTheTopAndLeavesAfterItsTime) {
    viewer->showExportNotice("Exported 3 images", true);
    pump(0.6);
    ASSERT_TRUE(body->isShown(L::notice));
    const Rect f = body->frameOf(L::notice);
    EXPECT_DOUBLE_EQ(f.y, 14);
    EXPECT_NEAR(f.midX(), kWidth / 2.0, 1);
    EXPECT_DOUBLE_EQ(f.height, VelraExportNoticeCapsule::kHeight);
    Shot s = shot("notice-success");
    EXPECT_LT(s.brightness(int(f.x + 40), int(f.midY())), 120);  // the dark capsule
    const double shortWidth = f.width;

    viewer->showExportNotice("Couldn\u2019t export the PDF: the folder is no longer there", false);
    pump(0.6);
    EXPECT_FALSE(body->notice().isSuccess());
    EXPECT_GT(body->frameOf(L::notice).width, shortWidth);  // a longer line widens it
    shot("notice-failure");
    ASSERT_TRUE(pumpUntil([&] { return !body->isShown(L::notice); }, 6));
}

// The window's drawing now, rendered by each of GTK's two renderers.
std::vector<std::pair<const char*, Shot>> withBothRenderers(Gtk::Window& window, int w, int h, const std::string& name) {
    GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(window.gobj()));
    GtkSnapshot* snap = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snap, w, h);
    GskRenderNode* node = gtk_snapshot_free_to_node(snap);
    g_object_unref(paintable);
    std::vector<std::pair<const char*, Shot>> shots;
    for (const char* renderer : {"gl", "cairo"}) {
        GskRenderer* drawing = std::string(renderer) == "gl" ? gsk_gl_renderer_new() : gsk_cairo_renderer_new();
        if (!node || !gsk_renderer_realize(drawing, nullptr, nullptr)) {
            ADD_FAILURE() << "the " << renderer << " renderer did not start";
            g_object_unref(drawing);
            continue;
        }
        const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
        GdkTexture* texture = gsk_renderer_render_texture(drawing, node, &viewport);
        Shot shot;
        shot.width = gdk_texture_get_width(texture);
        shot.height = gdk_texture_get_height(texture);
        shot.pixels.resize(std::size_t(shot.width) * shot.height * 4);
        gdk_texture_download(texture, shot.pixels.data(), std::size_t(shot.width) * 4);
        const auto dir = artifactsDir() / "viewer";
        std::filesystem::create_directories(dir);
        gdk_texture_save_to_png(texture, (dir / (name + "-" + renderer + ".png")).c_str());
        shot.texture = Glib::wrap(texture);
        gsk_renderer_unrealize(drawing);
        g_object_unref(drawing);
        shots.emplace_back(renderer, std::move(shot));
    }
    if (node) gsk_render_node_unref(node);
    return shots;
}

TEST_F(ViewerBodyDisplay, TheGrabBarShowsInDifferenceWithWhatLiesBeneath) {
    // The editor's light grey backdrop: a plain white bar would all but vanish into it; in difference
    // it shows darker.
    viewer->enterEditorMode();
    ASSERT_TRUE(pumpUntil([&] { return viewer->editorToolbarRevealCount.get() == 10 && !body->stage().quickLookImage(); }, 10));
    pump(0.3);
    const Rect handle = body->frameOf(L::moveHandle);
    const Rect bar = body->moveHandle().barFrame();
    const int x = int(handle.x + bar.midX()), y = int(handle.y + bar.midY());
    for (const auto& [renderer, shot] : withBothRenderers(*window, kWidth, kHeight, "grab-bar")) {
        const int beneath = shot.brightness(x, y + 8), atBar = shot.brightness(x, y);
        EXPECT_GT(beneath, 200) << renderer;
        // Difference: 0.22 × |221 − 255| + 0.78 × 221 ≈ 180; a plain bar would be 228.
        EXPECT_NEAR(atBar, 180, 12) << renderer;
    }
}

// At rest the picture is drawn from a bitmap of exactly the pixels it covers: what the window shows
// is that bitmap unscaled. A new window size or another screenshot gets its own.
TEST_F(ViewerBodyDisplay, QuickLookDrawsABitmapOfItsShownSizeMadeAgainForEachSizeAndPicture) {
    auto& stage = body->stage();
    const auto& raster = stage.quickLookRaster();
    const auto fitsFrame = [&] {
        const Rect f = stage.quickLookFrame();
        return quickLookShown() && raster.isExact() && raster.bitmap()->pixelWidth() == std::lround(f.width) &&
               raster.bitmap()->pixelHeight() == std::lround(f.height);
    };
    const auto drawnUnscaled = [&](const std::string& name) {
        pump(0.1);  // the bitmap drawn once
        const Rect f = stage.quickLookFrame(), s = body->frameOf(L::stage);
        const Point origin{s.x + std::round(f.x), s.y + std::round(f.y)};
        // By the window's own renderer: the picture's drawing is chosen for it. Right after a resize
        // the window may have no drawing yet.
        Shot shown;
        pumpUntil(
            [&] {
                shown = snapshot(*window, body->get_width(), body->get_height(), name, "viewer");
                return !shown.pixels.empty();
            },
            5);
        ASSERT_FALSE(shown.pixels.empty()) << name << ": the window drew nothing";
        EXPECT_LE(largestDifference(shown, origin, raster.bitmap()), 2) << name;
    };
    ASSERT_TRUE(pumpUntil(fitsFrame, 10));
    drawnUnscaled("raster-at-rest");
    // The 1600 × 1000 board scaled by 980 / 1600 and centred: the middle of each square has its colour.
    const ImageRef bitmap = raster.bitmap();
    const double fill = std::max(bitmap->pixelWidth() / 1600.0, bitmap->pixelHeight() / 1000.0);
    const double dx = (bitmap->pixelWidth() - 1600 * fill) / 2, dy = (bitmap->pixelHeight() - 1000 * fill) / 2;
    for (const auto& [col, row] : {std::pair{1, 1}, {12, 7}, {20, 12}, {38, 23}}) {
        const std::uint32_t p = bitmap->pixelAt(int(dx + (col * 40 + 20) * fill), int(dy + (row * 40 + 20) * fill));
        EXPECT_EQ(p, (col + row) % 2 ? 0xFFE0E0E0u : 0xFF202020u) << col << ", " << row;
    }
    EXPECT_EQ(bitmap->pixelAt(0, 0) >> 24, 0u) << "the rounded corner is cut";

    x11::setFrame(*window, {frame->x, frame->y, 900, 640});
    ASSERT_TRUE(pumpUntil([&] { return body->get_width() == 900 && fitsFrame(); }, 10));
    EXPECT_NE(raster.bitmap(), bitmap);
    drawnUnscaled("raster-resized");

    viewer->navigateToScreenshot(2, 1);
    ASSERT_TRUE(pumpUntil([&] { return viewer->editor().selectedIndex.get() == 2 && fitsFrame(); }, 10));
    pump(0.6);  // the change's slide and scale come to rest
    EXPECT_NEAR(double(raster.bitmap()->pixelWidth()) / raster.bitmap()->pixelHeight(), 1200.0 / 900, 0.01);
    drawnUnscaled("raster-third-screenshot");
}

}  // namespace velra::testing
