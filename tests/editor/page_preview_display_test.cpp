// The page preview on screen: a screenshot file drawn from its level, aspect-filled and clipped to
// rounded corners, and a file that does not decode.

#include <gtest/gtest.h>

#include <cairo.h>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Files.h"
#include "core/Image.h"
#include "core/ImageSource.h"
#include "editor/EditorPageRenderer.h"
#include "ui/SteppedLevelQueue.h"
#include "ui/VelraCanvasImageLevelCache.h"
#include "ui/VelraCanvasLayerImageView.h"
#include "platform/ImageTexture.h"
#include "support/TestEnvironment.h"
#include "ui/EffectBin.h"
#include "ui/RenderSupport.h"
#include "ui/VelraPagePreviewImage.h"

namespace velra::testing {

namespace fs = std::filesystem;

namespace {

constexpr int kPreviewWidth = 320, kPreviewHeight = 240;

// A 16:10 screenshot: red left half, blue right half, a white bar across the middle.
ImageRef screenshot() {
    const int w = 2880, h = 1800;
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y) * w + x] = (y > 850 && y < 950) ? 0xFFFFFFFF : x < w / 2 ? 0xFFE02020 : 0xFF2040E0;
    return Image::fromPixels(w, h, std::move(px));
}

struct Shown {
    Shot shot;
    bool ready = false;
    int levelLongSide = 0;
    int scale = 1;
    bool fallback = false;
};

// Shows a preview of `source` with 24-point corners in a black window and waits for its level.
Shown showPreview(const ImageSource& source, const std::string& name) {
    ensureGtk();
    VelraPagePreviewImage preview;
    preview.setCornerRadius(24);
    preview.setSource(source);
    Gtk::Window* window = showInWindow(preview, kPreviewWidth, kPreviewHeight);
    Shown shown;
    // Generous: the suite runs display tests eight at a time.
    shown.ready = pumpUntil([&] { return preview.isShowingLevel(); }, 30);
    pump(0.2);
    if (const ImageRef& level = preview.imageLayerView().shownImage())
        shown.levelLongSide = std::max(level->pixelWidth(), level->pixelHeight());
    shown.fallback = preview.imageLayerView().isShowingFallback();
    shown.scale = levelDisplayScale(preview);
    shown.shot = snapshot(*window, kPreviewWidth, kPreviewHeight, name, "editor");
    closeWindow(window);
    return shown;
}

}  // namespace

TEST(PagePreviewDisplay, DrawsAScreenshotFileFromItsLevel) {
    const ImageRef picture = screenshot();
    const auto png = *codec::encodePNG(*picture);
    const auto jpeg = *codec::encodeJPEG(*picture, 92);
    for (const auto& [name, bytes] : {std::pair{std::string("preview-png"), png}, std::pair{std::string("preview-jpeg"), jpeg}}) {
        const fs::path path = testHome() / (name + ".file");
        ASSERT_TRUE(files::writeAtomically(path, std::span<const std::uint8_t>(bytes)));
        const Shown shown = showPreview(ImageSource::file(path, 2880, 1800), name);
        ASSERT_TRUE(shown.ready) << name;
        // 320 points × 1.12 at scale 1 (or 2): the 512 (1024) level, not the 2880-pixel file.
        EXPECT_EQ(shown.levelLongSide, shown.scale == 1 ? 512 : 1024) << name;
        const Shot& shot = shown.shot;
        ASSERT_EQ(shot.width, kPreviewWidth);
        // Aspect fill: 16:10 into 4:3 covers the height and cuts the sides; the halves meet in the middle.
        EXPECT_FALSE(differs(shot.rgb(60, 60), {0xE0, 0x20, 0x20}, 30)) << name;
        EXPECT_FALSE(differs(shot.rgb(260, 180), {0x20, 0x40, 0xE0}, 30)) << name;
        EXPECT_GT(shot.brightness(kPreviewWidth / 2 - 40, kPreviewHeight / 2), 230) << name;  // the bar, scaled to the height
        EXPECT_LT(shot.brightness(kPreviewWidth / 2 - 40, kPreviewHeight / 2 - 12), 120) << name;
        // Rounded corners show the black window behind.
        EXPECT_LT(shot.brightness(1, 1), 20) << name;
        EXPECT_LT(shot.brightness(kPreviewWidth - 2, kPreviewHeight - 2), 20) << name;
        EXPECT_FALSE(differs(shot.rgb(30, 2), {0xE0, 0x20, 0x20}, 40)) << name;  // the edge past the corner
    }
}

TEST(PagePreviewDisplay, AFileThatDoesNotDecodeShowsTheFallback) {
    const fs::path path = testHome() / "truncated.png";
    auto png = *codec::encodePNG(*screenshot());
    png.resize(png.size() / 3);
    ASSERT_TRUE(files::writeAtomically(path, std::span<const std::uint8_t>(png)));
    const Shown shown = showPreview(ImageSource::file(path, 2880, 1800), "preview-undecodable");
    ASSERT_TRUE(shown.ready);
    EXPECT_TRUE(shown.fallback);
    EXPECT_EQ(shown.levelLongSide, 0);
}

// The layer view's requests on a worker stepped by hand (a widget needs GTK, not a window: off
// screen its scale is the first monitor's, 1 here).
TEST(PagePreviewDisplay, TheLayerViewShowsWhatThereIsAndOnlyItsLastLevel) {
    ensureGtk();
    auto queue = std::make_shared<SteppedLevelQueue>();
    VelraCanvasImageLevelCache cache(queue);
    VelraCanvasLayerImageView view(cache);
    ASSERT_EQ(levelDisplayScale(view), 1);
    const std::string item = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const auto a = ImageSource::bitmap(screenshot());

    // 300 × 1.12 = 336: level 512. A bitmap over four times its level is not drawn meanwhile
    // (scaling 2880 pixels into a thumbnail every frame costs more than the level's wait).
    view.updateImage(item, a, {300, 200}, 1);
    EXPECT_EQ(view.requestKey(), VelraCanvasImageLevelCache::requestKey(item, a.generation(), 512));
    EXPECT_FALSE(view.shownImage());
    EXPECT_FALSE(view.isShowingLevel());
    view.updateImage(item, a, {300, 200}, 1);  // the same key asks nothing more
    EXPECT_EQ(queue->jobs.size(), 1u);

    // Zoomed in before the 512 level arrives: level 1024, which the bitmap stands in for until it
    // comes; the 512 one is ignored when it comes, but kept.
    view.updateImage(item, a, {300, 200}, 2);
    EXPECT_EQ(view.shownImage(), a.image());
    EXPECT_EQ(queue->jobs.size(), 2u);
    queue->work(0);
    auto first = std::move(queue->jobs.front());
    queue->jobs.pop_front();
    first.done();
    EXPECT_EQ(view.shownImage(), a.image());
    EXPECT_TRUE(cache.contains(VelraCanvasImageLevelCache::requestKey(item, a.generation(), 512)));
    queue->runAll();
    ASSERT_TRUE(view.shownImage());
    EXPECT_EQ(view.shownImage()->pixelWidth(), 1024);
    EXPECT_TRUE(view.isShowingLevel());

    // Back to 512: cached, shown at once.
    view.updateImage(item, a, {300, 200}, 1);
    EXPECT_TRUE(queue->jobs.empty());
    EXPECT_EQ(view.shownImage()->pixelWidth(), 512);
    EXPECT_TRUE(view.isShowingLevel());

    // The picture replaced under the same item by a file: the old picture's level is not shown
    // while the new one decodes.
    const fs::path path = testHome() / "replacement.png";
    ASSERT_TRUE(codec::writePNG(*screenshot(), path));
    const auto b = ImageSource::file(path, 2880, 1800);
    view.updateImage(item, b, {300, 200}, 1);
    EXPECT_FALSE(view.shownImage());
    EXPECT_FALSE(view.isShowingLevel());
    queue->runAll();
    ASSERT_TRUE(view.shownImage());
    EXPECT_EQ(view.shownImage()->pixelWidth(), 512);
    EXPECT_TRUE(view.isShowingLevel());

    // No picture: nothing shown, nothing asked.
    view.updateImage(item, ImageSource(), {300, 200}, 1);
    EXPECT_FALSE(view.shownImage());
    EXPECT_EQ(view.requestKey(), "");
    EXPECT_TRUE(queue->jobs.empty());
}

TEST(PagePreviewDisplay, RowsOutOfSightDecodeNothingUntilScrolledTo) {
    ensureGtk();
    VelraCanvasImageLevelCache cache(makeSerialLevelDecodeQueue());
    const fs::path path = testHome() / "row.png";
    ASSERT_TRUE(codec::writePNG(*screenshot(), path));
    constexpr int kRows = 12, kRowHeight = 150;
    std::vector<std::unique_ptr<VelraPagePreviewImage>> rows;
    Gtk::Box list(Gtk::Orientation::VERTICAL, 0);
    for (int i = 0; i < kRows; ++i) {
        rows.push_back(std::make_unique<VelraPagePreviewImage>(cache));
        rows.back()->set_size_request(-1, kRowHeight);
        rows.back()->setCornerRadius(12);
        rows.back()->setSource(ImageSource::file(path, 2880, 1800));
        list.append(*rows.back());
    }
    Gtk::ScrolledWindow scrolled;
    scrolled.set_child(list);
    Gtk::Window* window = showInWindow(scrolled, kPreviewWidth, kPreviewHeight);
    auto asked = [&](int i) { return !rows[i]->imageLayerView().requestKey().empty(); };

    EXPECT_TRUE(pumpUntil([&] { return rows[0]->isShowingLevel() && rows[1]->isShowingLevel(); }, 30));
    for (int i = 2; i < kRows; ++i) EXPECT_FALSE(asked(i)) << "row " << i;

    // Scrolled to rows 8 and 9 in one jump: they ask, the rows passed over do not.
    scrolled.get_vadjustment()->set_value(8 * kRowHeight);
    EXPECT_TRUE(pumpUntil([&] { return rows[8]->isShowingLevel() && rows[9]->isShowingLevel(); }, 30));
    pump(0.2);
    for (int i : {2, 3, 4, 5, 6, 10, 11}) EXPECT_FALSE(asked(i)) << "row " << i;
    const Shot shot = snapshot(*window, kPreviewWidth, kPreviewHeight, "preview-list-scrolled", "editor");
    EXPECT_FALSE(differs(shot.rgb(60, 60), {0xE0, 0x20, 0x20}, 30));
    scrolled.unset_child();
    closeWindow(window);
}

// A picture under a view faded out for good asks for nothing, though in sight; once that view
// starts fading in, the picture asks at its next layout, before it is drawn with any opacity.
TEST(PagePreviewDisplay, AFadingInPictureAsksBeforeItIsDrawnAHiddenOneNever) {
    ensureGtk();
    auto queue = std::make_shared<SteppedLevelQueue>();
    VelraCanvasImageLevelCache cache(queue);
    auto* preview = Gtk::make_managed<VelraPagePreviewImage>(cache);
    preview->setSource(ImageSource::bitmap(screenshot()));
    auto* bin = Gtk::make_managed<EffectBin>(*preview);
    Effect hidden;
    hidden.opacity = 0;
    bin->setEffect(hidden);
    Gtk::Window* window = showInWindow(*bin, kPreviewWidth, kPreviewHeight);
    pump(0.5);
    EXPECT_TRUE(queue->jobs.empty());
    EXPECT_TRUE(preview->imageLayerView().requestKey().empty());

    // A fade whose opacity stays near 0 for minutes: the request cannot come from a drawing.
    Effect shown;
    shown.opacity = 1;
    bin->animateTo(shown, Animation::timingCurve(CubicBezierCurve{1, 0, 1, 0}, 600));
    ASSERT_TRUE(pumpUntil([&] { return !queue->jobs.empty(); }, 10));
    EXPECT_LT(bin->presentedOpacity(), 0.001);
    queue->runAll();
    EXPECT_TRUE(preview->isShowingLevel());
    closeWindow(window);
}

// A layer view of 400 × 225 in a window, under a renderer that uploads textures.
struct PagePreviewUploadDisplay : ::testing::Test {
    std::shared_ptr<SteppedLevelQueue> queue = std::make_shared<SteppedLevelQueue>();
    VelraCanvasImageLevelCache cache{queue};
    VelraCanvasLayerImageView* view = nullptr;
    Gtk::Window* window = nullptr;

    void SetUp() override {
        ensureGtk();
        view = Gtk::make_managed<VelraCanvasLayerImageView>(cache);
        window = showInWindow(*view, 400, 225);
        GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window->gobj()));
        if (!renderer || GSK_IS_CAIRO_RENDERER(renderer)) GTEST_SKIP() << "the cairo renderer uploads nothing: one texture";
    }
    void TearDown() override {
        if (window) closeWindow(window);
    }
};

// A sharper level: only its tiles on screen are drawn, a few new ones a frame, the level before
// standing in for the rest so nothing shows through.
TEST_F(PagePreviewUploadDisplay, ASharperLevelComesInTilesOnScreenTheLevelBeforeStandingIn) {
    // 4096 × 2304, bright everywhere (the window behind is black): its own 4096 level.
    std::vector<std::uint32_t> px(std::size_t(4096) * 2304);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i % 4096) < 2048 ? 0xFFE02020 : 0xFF20E020;
    const auto source = ImageSource::bitmap(Image::fromPixels(4096, 2304, std::move(px)));
    const std::string item = "0F8FAD5B-D9CB-469F-A165-70867728950E";

    view->updateImage(item, source, {400, 225}, 1);  // the 512 level, one tile
    queue->runAll();
    ASSERT_TRUE(pumpUntil([&] { return view->shownTiles() && view->shownTiles()->drawnTileCount() == 1; }, 10));

    // Zoomed so that the top-left quarter of the view is on screen: of the 4096 level's 8 × 5
    // tiles, 4 × 3 lie there, 12 MiB against 6 MiB a frame.
    view->setVisibleArea(Rect{0, 0, 200, 112});
    view->updateImage(item, source, {400, 225}, 8);
    ASSERT_EQ(view->shownImage(), source.image());
    const TiledTexture* tiles = view->shownTiles();
    ASSERT_EQ(tiles->tileCount(), 40u);
    ASSERT_TRUE(pumpUntil([&] { return tiles->drawnTileCount() > 0; }, 10));
    EXPECT_LE(tiles->drawnTileCount(), 6u);
    EXPECT_TRUE(view->standInTiles());
    const Shot partly = snapshot(*window, 400, 225, "level-tiles-partly", "editor");
    for (int y = 2; y < 110; y += 9)
        for (int x = 2; x < 198; x += 9) ASSERT_GT(partly.brightness(x, y), 40) << x << "," << y;

    ASSERT_TRUE(pumpUntil([&] { return tiles->drawnTileCount() == 12; }, 10));
    pump(0.3);
    EXPECT_EQ(tiles->drawnTileCount(), 12u);  // none beyond the screen
    const Shot whole = snapshot(*window, 400, 225, "level-tiles-whole", "editor");
    EXPECT_GT(whole.rgb(50, 50)[0], 200);
    EXPECT_GT(whole.rgb(150, 100)[0], 200);
}

// A page drawn until now from its bitmap of about the canvas's size, zoomed past it: its first level
// has no level before it, so its tiles upload a few a frame out of sight while that bitmap alone
// shows (all 12 MiB in one frame before), and then the level shows whole.
TEST_F(PagePreviewUploadDisplay, AFirstLevelComesInTilesOverTheBitmapStandingIn) {
    std::vector<std::uint32_t> px(std::size_t(4096) * 2304, 0xFF20E020);
    const auto source = ImageSource::bitmap(Image::fromPixels(4096, 2304, std::move(px)));
    // The bitmap at the view's size, bright red over the black window.
    const auto standIn = textureOf(Image::fromPixels(400, 225, std::vector<std::uint32_t>(400 * 225, 0xFFE02020)));
    // Set before every drawing, as the canvas does.
    const auto tick = view->add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
        view->setStandIn(standIn);
        return true;
    });

    // The top-left quarter on screen: 4 × 3 of the 4096 level's tiles, 12 MiB against 6 MiB a frame.
    view->setVisibleArea(Rect{0, 0, 200, 112});
    view->updateImage("0F8FAD5B-D9CB-469F-A165-70867728950E", source, {400, 225}, 8);
    const TiledTexture* tiles = view->shownTiles();
    ASSERT_TRUE(tiles);
    ASSERT_TRUE(pumpUntil([&] { return tiles->drawnTileCount() > 0; }, 10));
    EXPECT_LE(tiles->drawnTileCount(), 6u);
    EXPECT_FALSE(view->standInTiles());
    view->setStandIn(standIn);
    const Shot partly = snapshot(*window, 400, 225, "first-level-tiles-partly", "editor");
    for (int y = 2; y < 110; y += 9)
        for (int x = 2; x < 198; x += 9) ASSERT_GT(partly.rgb(x, y)[0], 200) << x << "," << y;  // the stand-in's red

    ASSERT_TRUE(pumpUntil([&] { return tiles->drawnTileCount() == 12; }, 10));
    pump(0.2);
    const Shot whole = snapshot(*window, 400, 225, "first-level-tiles-whole", "editor");
    EXPECT_GT(whole.rgb(50, 50)[1], 200);  // the level's green, nothing of the stand-in left
    EXPECT_LT(whole.rgb(50, 50)[0], 100);
    gtk_widget_remove_tick_callback(GTK_WIDGET(view->gobj()), tick);
}

// A level at rest keeps its uploaded tiles while other frames are drawn around it (a hover, a
// spinner): its next drawing uploads nothing again. They were let go after two frames without a
// drawing of the view, and each pan that followed uploaded every tile on screen in its first frame.
TEST_F(PagePreviewUploadDisplay, ALevelAtRestKeepsItsTilesWhileOtherFramesPass) {
    std::vector<std::uint32_t> px(std::size_t(4096) * 2304, 0xFF20E020);
    const auto source = ImageSource::bitmap(Image::fromPixels(4096, 2304, std::move(px)));
    const std::string item = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    view->updateImage(item, source, {400, 225}, 1);  // the 512 level, one tile
    queue->runAll();
    ASSERT_TRUE(pumpUntil([&] { return view->shownTiles() && view->shownTiles()->drawnTileCount() == 1; }, 10));

    // The window's clock runs on (something else animates); the view itself is not drawn again.
    auto clock = window->get_frame_clock();
    ASSERT_TRUE(clock);
    const gint64 from = clock->get_frame_counter();
    const auto tick = window->add_tick_callback([](const Glib::RefPtr<Gdk::FrameClock>&) { return true; });
    ASSERT_TRUE(pumpUntil([&] { return clock->get_frame_counter() >= from + 5; }, 10));
    gtk_widget_remove_tick_callback(GTK_WIDGET(window->gobj()), tick);

    // The layout of the next frame asks for the same level, as a pan's first frame does.
    view->updateImage(item, source, {400, 225}, 1);
    EXPECT_EQ(view->shownTiles()->drawnTileCount(), 1u);
}

// A stroke overlay kept as small tiles around its painted pixels: what they draw is the overlay
// itself, pixel for pixel, while they cover a small part of it.
class OverlayTilesView : public Gtk::Widget {
public:
    explicit OverlayTilesView(TiledTexture& tiles) : tiles_(tiles) {}

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const Rect all{0, 0, double(tiles_.pixelWidth()), double(tiles_.pixelHeight())};
        tiles_.draw(*this, snapshot->gobj(), all, all, nullptr);
    }

private:
    TiledTexture& tiles_;
};

TEST(PagePreviewDisplay, AStrokeOverlayKeepsOnlyItsPaintedTilesAndDrawsAsItself) {
    ensureGtk();
    const int w = 600, h = 300;
    std::vector<std::uint32_t> px(std::size_t(w) * h, 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(px.data()),
                                                                   CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.9, 0.1, 0.1, 1);
    cairo_arc(cr, 100, 100, 20, 0, 2 * M_PI);  // across four cells
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0.1, 0.9, 0.2, 1);
    cairo_set_line_width(cr, 6);
    cairo_move_to(cr, 300, 50);
    cairo_line_to(cr, 560, 280);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    px[std::size_t(h - 1) * w + (w - 1)] = 0xFFFFFFFF;  // the last pixel, in a clipped cell
    // Handed over band by band, as the canvas paints its strokes.
    auto copyRows = [&](std::uint32_t* band, int top, int rows) {
        std::copy(px.begin() + std::ptrdiff_t(top) * w, px.begin() + std::ptrdiff_t(top + rows) * w, band);
    };
    TiledTexture tiles(w, h, copyRows);
    EXPECT_FALSE(tiles.image());  // the whole bitmap is not held
    EXPECT_EQ(tiles.pixelWidth(), w);
    EXPECT_EQ(tiles.pixelHeight(), h);
    EXPECT_LT(tiles.tilePixelCount(), std::size_t(w) * h / 5);
    EXPECT_EQ(TiledTexture(64, 64, [](std::uint32_t*, int, int) {}).tileCount(), 0u);

    auto* view = Gtk::make_managed<OverlayTilesView>(tiles);
    Gtk::Window* window = showInWindow(*view, w, h);
    const Shot shot = snapshot(*window, w, h, "overlay-tiles", "editor");
    closeWindow(window);
    ASSERT_EQ(shot.width, w);
    int painted = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = px[std::size_t(y) * w + x];
            if (p >> 24 != 0xFF && p != 0) continue;  // edges blend with the window's black
            const auto c = shot.rgb(x, y);
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            ASSERT_NEAR(c[0], r, 2) << x << "," << y;
            ASSERT_NEAR(c[1], g, 2) << x << "," << y;
            ASSERT_NEAR(c[2], b, 2) << x << "," << y;
            painted += p != 0;
        }
    EXPECT_GT(painted, 2000);
}

// The canvas paints a page's strokes band by band: across the bands' edge (a marker, and a blur
// stroke that softens over it) they show as the page drawn whole does.
TEST(PagePreviewDisplay, StrokesPaintedBandByBandShowAsThePageDrawnWhole) {
    ensureGtk();
    const int w = 300, h = 700;  // at one pixel a point, two bands
    const Size size{double(w), double(h)};
    std::vector<std::uint32_t> checker(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) checker[std::size_t(y) * w + x] = ((x / 10 + y / 10) % 2) ? 0xFFE0E0E0 : 0xFF202020;
    const ImageRef picture = Image::fromPixels(w, h, std::move(checker));
    VelraEditorStroke marker, blur;
    marker.normalisedPoints = {{0.3, 0.1}, {0.35, 0.95}};
    marker.lineWidth = 12;
    marker.colour = {0.9, 0.2, 0.2, 1};
    blur.kind = VelraEditorStrokeKind::blur;
    blur.normalisedPoints = {{0.7, 0.6}, {0.7, 0.85}};
    blur.lineWidth = 30;
    const std::vector<const VelraEditorStroke*> strokes{&blur, &marker};

    std::vector<std::uint32_t> whole(std::size_t(w) * h, 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(whole.data()),
                                                                   CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    drawPageStrokes(cr, {size, 1, picture, strokes});
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    TiledTexture fromWhole(w, h, [&](std::uint32_t* band, int top, int rows) {
        std::copy(whole.begin() + std::ptrdiff_t(top) * w, whole.begin() + std::ptrdiff_t(top + rows) * w, band);
    });
    TiledTexture banded(w, h, [&](std::uint32_t* band, int top, int rows) {
        cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(band),
                                                                 CAIRO_FORMAT_ARGB32, w, rows, w * 4);
        cairo_t* c = cairo_create(s);
        cairo_translate(c, 0, -top);
        drawPageStrokes(c, {size, 1, picture, strokes, nullptr, Rect{0, double(top), double(w), double(rows)}});
        cairo_destroy(c);
        cairo_surface_destroy(s);
    });
    EXPECT_EQ(banded.tilePixelCount(), fromWhole.tilePixelCount());

    auto shotOf = [&](TiledTexture& tiles, const std::string& name) {
        auto* view = Gtk::make_managed<OverlayTilesView>(tiles);
        Gtk::Window* window = showInWindow(*view, w, h);
        Shot shot = snapshot(*window, w, h, name, "editor");
        closeWindow(window);
        return shot;
    };
    const Shot expected = shotOf(fromWhole, "strokes-whole");
    const Shot shown = shotOf(banded, "strokes-banded");
    ASSERT_EQ(shown.pixels.size(), expected.pixels.size());
    int differing = 0;
    for (std::size_t i = 0; i < shown.pixels.size(); ++i) differing += std::abs(int(shown.pixels[i]) - int(expected.pixels[i])) > 2;
    EXPECT_EQ(differing, 0);
    EXPECT_GT(shown.rgb(int(0.7 * w), 510)[0], 20);  // the blur shows at the bands' edge
}

}  // namespace velra::testing
