// The presentation window on a real X display: size, place and rounded shape, the loading layer
// giving way at readiness, the tutorial, Ctrl+Q and Ctrl+arrows injected with XTest, and the
// presentation-mode window states. Screenshots of each stage go to the artifacts folder.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Image.h"
#include "core/UserDefaults.h"
#include "platform/X11Window.h"
#include "presentation/GtkPresentationEnvironment.h"
#include "presentation/ImagePresentationSurface.h"
#include "presentation/PresentationInnerDragHotspot.h"
#include "presentation/PresentationMoveTutorial.h"
#include "presentation/PresentationSessionController.h"
#include "support/CompositingDesktop.h"
#include "presentation/PresentationSessionRootView.h"
#include "presentation/PresentationTutorialCard.h"
#include "presentation/VelraPresentationWindow.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"
#include "support/XInput.h"
#include "ui/GtkWindowPort.h"
#include "ui/WindowSizeManager.h"

namespace velra {
namespace {

namespace fs = std::filesystem;

using testing::PrivateDisplay;

void ensureGtk() {
    static PrivateDisplay display;
    static bool done = [] {
        if (!display.ok()) ADD_FAILURE() << "Xvfb did not start";
        gtk_init();
        Gtk::init_gtkmm_internals();
        return true;
    }();
    (void)done;
}

bool runUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

void spin(double seconds) { runUntil([] { return false; }, seconds); }

// A test page: a warm gradient with a grid, so blur, dim and corners show in the screenshots.
fs::path writeTestPicture(int width, int height) {
    const fs::path path = testing::testHome() / "page.png";
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, height);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.95, 0.55, 0.25);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.35, 0.30, 0.85);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    cairo_set_line_width(cr, 2);
    for (int x = 0; x < width; x += 80) {
        cairo_move_to(cr, x, 0);
        cairo_line_to(cr, x, height);
    }
    for (int y = 0; y < height; y += 80) {
        cairo_move_to(cr, 0, y);
        cairo_line_to(cr, width, y);
    }
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 56);
    cairo_move_to(cr, 60, height / 2.0);
    cairo_show_text(cr, "Presented page");
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    return path;
}

// The test's own connection to the display: it looks at windows as another client would.
class XClient {
public:
    // Opened once the test's display is set.
    void open() { dpy_ = XOpenDisplay(nullptr); }
    ~XClient() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    Display* get() const { return dpy_; }

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        bool viewable = false;
    };
    Geometry geometry(unsigned long xid) const {
        Geometry g;
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(dpy_, xid, &attrs)) return g;
        ::Window child;
        XTranslateCoordinates(dpy_, xid, DefaultRootWindow(dpy_), 0, 0, &g.x, &g.y, &child);
        g.width = attrs.width;
        g.height = attrs.height;
        g.viewable = attrs.map_state == IsViewable;
        return g;
    }

    // Whether window-relative point (x, y) lies in the window's bounding shape.
    bool inShape(unsigned long xid, int x, int y) const {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(dpy_, xid, ShapeBounding, &count, &ordering);
        bool inside = false;
        for (int i = 0; i < count && !inside; ++i)
            inside = x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
                     y < rects[i].y + rects[i].height;
        if (rects) XFree(rects);
        return inside;
    }

    std::vector<std::string> netWmState(unsigned long xid) const {
        std::vector<std::string> names;
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, xid, XInternAtom(dpy_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(dpy_, atoms[i]);
                names.emplace_back(name);
                XFree(name);
            }
            XFree(data);
        }
        return names;
    }

    unsigned long focus() const {
        ::Window w = 0;
        int revert = 0;
        XGetInputFocus(dpy_, &w, &revert);
        return w;
    }

    void key(const std::vector<KeySym>& chord) { input().keyChord(chord); }
    testing::XInput input() const { return testing::XInput(dpy_); }

    // RGB of a root pixel.
    unsigned long pixel(int x, int y) const {
        XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0;
        const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    // Saves what the screen shows in a rectangle as PNG.
    void saveScreen(int x, int y, int width, int height, const fs::path& file) const {
        XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                *reinterpret_cast<uint32_t*>(data + row * stride + col * 4) =
                    static_cast<uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF);
        cairo_surface_mark_dirty(surface);
        cairo_surface_write_to_png(surface, file.c_str());
        cairo_surface_destroy(surface);
        XDestroyImage(image);
    }

private:
    Display* dpy_ = nullptr;
};

double red(unsigned long p) { return ((p >> 16) & 0xFF) / 255.0; }
double brightness(unsigned long p) { return (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / (3 * 255.0); }

// A surface that records the keys it receives and is ready when it comes on screen.
class KeyRecordingSurface : public PresentationSurface {
public:
    KeyRecordingSurface() {
        area_.set_focusable(true);
        area_.set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
            cr->set_source_rgb(0.2, 0.6, 0.4);
            cr->paint();
        });
        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                received.push_back(keyval);
                return true;
            },
            false);
        area_.add_controller(keys);
        area_.signal_map().connect([this] {
            if (onReady) onReady();
        });
    }
    Gtk::Widget& widget() override { return area_; }
    std::vector<unsigned> received;

private:
    Gtk::DrawingArea area_;
};

class PresentationWindowDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ensureGtk();
        x.open();
        ASSERT_NE(x.get(), nullptr);
        controller = std::make_unique<PresentationSessionController>(GtkPresentationEnvironment::shared());
    }
    void TearDown() override {
        controller->stopPresentation(false);
        spin(0.1);
        controller.reset();
        WindowSizeManager::shared().setWindow(nullptr);
    }

    VelraPresentationWindow* window() const { return GtkPresentationEnvironment::shared()->currentWindow(); }

    // holdReadiness: the surface's report waits until releaseReadiness().
    Uuid startImage(double width, double height, double radius, bool fullScreen = false, bool holdReadiness = false) {
        const auto picture = codec::decodeFile(writeTestPicture(static_cast<int>(width), static_cast<int>(height)));
        EXPECT_TRUE(picture);
        const Uuid id = Uuid::generate();
        auto surface = std::make_shared<ImagePresentationSurface>(picture, Size{width, height});
        heldReport = false;
        surface->onReady = [this, id, holdReadiness] {
            if (holdReadiness) heldReport = true;
            else controller->markContentReady(id);
        };
        heldID = id;
        controller->startPresentation(surface, id, PresentationLoadingKind::image, false, fullScreen, false, false,
                                      width, height, radius);
        return id;
    }

    bool waitViewable() {
        return runUntil([&] { return window() && x.geometry(x11::xidOf(*window())).viewable; }, 10);
    }

    void shoot(const std::string& name) {
        const auto g = x.geometry(x11::xidOf(*window()));
        x.saveScreen(g.x, g.y, g.width, g.height, testing::artifactsDir() / ("presentation-" + name + ".png"));
    }

    void releaseReadiness() { controller->markContentReady(heldID); }

    // Shows `main` as the main window, then a 640 × 400 image presentation that has the focus.
    void presentOverMainWindow(Gtk::Window& main, unsigned long& xid) {
        main.set_default_size(420, 260);
        main.present();
        ASSERT_TRUE(runUntil([&] { return main.get_mapped(); }, 10));
        WindowSizeManager::shared().setWindow(&GtkWindowPort::forWindow(main));
        spin(0.1);

        startImage(640, 400, 18);
        ASSERT_TRUE(waitViewable());
        xid = x11::xidOf(*window());
        ASSERT_TRUE(runUntil([&] { return x.focus() == xid; }, 10));
    }

public:
    // Presents `image` in a window of `width` x `height` and walks past the tutorial.
    void presentImage(ImageRef image, double width, double height) {
        const Uuid id = Uuid::generate();
        auto surface = std::make_shared<ImagePresentationSurface>(std::move(image), Size{width, height});
        surface->onReady = [this, id] { controller->markContentReady(id); };
        controller->startPresentation(surface, id, PresentationLoadingKind::image, false, false, false, false, width,
                                      height, 0);
        ASSERT_TRUE(waitViewable());
        ASSERT_TRUE(runUntil([&] { return controller->isPresentationContentReady.get(); }, 10));
        for (int step = 0; step < 5 && window()->rootView().isTutorialLayerShown(); ++step) {
            controller->advancePresentationTutorial();
            spin(0.6);
        }
        ASSERT_FALSE(window()->rootView().isTutorialLayerShown());
        spin(0.2);
    }

protected:

    XClient x;
    std::unique_ptr<PresentationSessionController> controller;
    bool heldReport = false;
    Uuid heldID;
};

TEST_F(PresentationWindowDisplay, AppearsCentredAtItsSizeWithRoundedCornersAndRevealsTheContent) {
    startImage(800, 500, 24, false, true);
    ASSERT_TRUE(waitViewable());
    const unsigned long xid = x11::xidOf(*window());
    spin(0.05);
    auto g = x.geometry(xid);
    // Centred on the screen, which has no panels.
    const testing::ScreenSize screen = testing::testScreenSize();
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 500);
    EXPECT_EQ(g.x, (screen.width - 800) / 2);
    EXPECT_EQ(g.y, (screen.height - 500) / 2);
    EXPECT_EQ(x.focus(), xid);

    // Rounded: the corner pixels are cut away, the edges' middles are kept.
    EXPECT_FALSE(x.inShape(xid, 0, 0));
    EXPECT_FALSE(x.inShape(xid, 799, 499));
    EXPECT_FALSE(x.inShape(xid, 3, 3));
    EXPECT_TRUE(x.inShape(xid, 24, 0));
    EXPECT_TRUE(x.inShape(xid, 0, 250));
    EXPECT_TRUE(x.inShape(xid, 400, 250));
    EXPECT_TRUE(x.inShape(xid, 7, 7));

    // Loading: black with the mark.
    EXPECT_TRUE(window()->rootView().isLoadingLayerShown());
    spin(0.2);
    shoot("loading");
    EXPECT_LT(brightness(x.pixel(g.x + 100, g.y + 100)), 0.05);

    // The image reports as it comes on screen; the report is let through now.
    ASSERT_TRUE(runUntil([&] { return heldReport; }, 10));
    EXPECT_FALSE(controller->isPresentationContentReady.get());
    releaseReadiness();
    ASSERT_TRUE(runUntil([&] { return controller->isPresentationContentReady.get(); }, 10));
    EXPECT_FALSE(window()->rootView().isLoadingLayerShown());
    EXPECT_TRUE(window()->rootView().isTutorialLayerShown());
    ASSERT_NE(window()->rootView().tutorialCard(), nullptr);
    spin(0.6);
    shoot("tutorial");
    // Dimmed and blurred under the card, but the page shows through.
    const unsigned long dimmed = x.pixel(g.x + 60, g.y + 440);
    EXPECT_GT(brightness(dimmed), 0.15);

    controller->advancePresentationTutorial();
    spin(0.6);
    shoot("tutorial-close");
    controller->advancePresentationTutorial();
    // The card leaves with its exit motion: give a loaded machine time for it.
    ASSERT_TRUE(runUntil([&] { return window()->rootView().tutorialCard() == nullptr; }, 10));
    ASSERT_NE(window()->rootView().moveTutorial(), nullptr);
    shoot("tutorial-move");
    controller->advancePresentationTutorial();
    ASSERT_TRUE(runUntil([&] { return !window()->rootView().isTutorialLayerShown(); }, 10));
    spin(0.2);
    EXPECT_TRUE(window()->rootView().isHotspotShown());
    shoot("ready");
    const unsigned long bright = x.pixel(g.x + 60, g.y + 440);
    EXPECT_GT(brightness(bright), brightness(dimmed) + 0.05);
    EXPECT_GT(red(x.pixel(g.x + 40, g.y + 40)), 0.6);  // the page's warm corner, undimmed
}

// An image whose top half is red and bottom half blue, presented 400 x 300 past its tutorial.
void presentHalvesImage(PresentationWindowDisplay& test, int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    std::fill(pixels.begin(), pixels.begin() + std::ptrdiff_t(width) * (height / 2), 0xFFE02020u);
    std::fill(pixels.begin() + std::ptrdiff_t(width) * (height / 2), pixels.end(), 0xFF2040E0u);
    test.presentImage(Image::fromPixels(width, height, std::move(pixels)), 400, 300);
}

TEST_F(PresentationWindowDisplay, ATallImageShowsTheMiddleStripOfItsPage) {
    // 400 x 40000: taller than any cairo surface. The window shows rows 19850 to 20150, red above
    // its centre and blue below.
    presentHalvesImage(*this, 400, 40000);
    shoot("tall-image");
    const auto g = x.geometry(x11::xidOf(*window()));
    for (int column : {20, 200, 380}) {
        EXPECT_EQ(x.pixel(g.x + column, g.y + 20), 0xE02020ul) << column;
        EXPECT_EQ(x.pixel(g.x + column, g.y + 140), 0xE02020ul) << column;
        EXPECT_EQ(x.pixel(g.x + column, g.y + 160), 0x2040E0ul) << column;
        EXPECT_EQ(x.pixel(g.x + column, g.y + 280), 0x2040E0ul) << column;
    }
}

TEST_F(PresentationWindowDisplay, ALargeImageIsShrunkOffTheMainThreadAndShows) {
    // 4000 x 3000 shrunk ten times: too many pixels to read on the main thread.
    presentHalvesImage(*this, 4000, 3000);
    const auto g = x.geometry(x11::xidOf(*window()));
    ASSERT_TRUE(runUntil([&] { return x.pixel(g.x + 200, g.y + 40) == 0xE02020ul; }, 10));
    EXPECT_EQ(x.pixel(g.x + 200, g.y + 260), 0x2040E0ul);
}

// What `widget` draws now at (x, y), as ARGB.
std::uint32_t drawnPixel(Gtk::Widget& widget, int x, int y) {
    const int w = widget.get_width(), h = widget.get_height();
    // The widget's own drawing, whether or not a layer above covers it on screen.
    GtkSnapshot* snapshot = gtk_snapshot_new();
    GTK_WIDGET_GET_CLASS(widget.gobj())->snapshot(widget.gobj(), snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    if (node) gsk_render_node_draw(node, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                                   y * cairo_image_surface_get_stride(surface) + x * 4);
    cairo_surface_destroy(surface);
    if (node) gsk_render_node_unref(node);
    return p;
}

TEST_F(PresentationWindowDisplay, AnImageIsReadyOnlyOnceItsPictureIsDrawn) {
    // 6000 x 4000 shrunk to 600 x 400: made off the main thread, long after the view is on screen.
    constexpr int width = 6000, height = 4000;
    std::vector<std::uint32_t> pixels(std::size_t(width) * height, 0xFFE02020u);
    auto surface = std::make_shared<ImagePresentationSurface>(Image::fromPixels(width, height, std::move(pixels)),
                                                              Size{600, 400});
    const Uuid id = Uuid::generate();
    std::optional<std::uint32_t> drawnAtReadiness;
    surface->onReady = [this, id, &drawnAtReadiness, view = &surface->widget()] {
        drawnAtReadiness = drawnPixel(*view, 300, 200);
        controller->markContentReady(id);
    };
    controller->startPresentation(surface, id, PresentationLoadingKind::image, false, false, false, false, 600, 400, 0);
    ASSERT_TRUE(runUntil([&] { return drawnAtReadiness.has_value(); }, 20)) << "never ready";
    EXPECT_EQ(*drawnAtReadiness, 0xFFE02020u) << "ready before its picture was made";
    ASSERT_TRUE(runUntil([&] { return controller->isPresentationContentReady.get(); }, 10));
    const auto g = x.geometry(x11::xidOf(*window()));
    EXPECT_TRUE(runUntil([&] { return x.pixel(g.x + 300, g.y + 30) != 0; }, 5)) << "the window shows black";
    shoot("large-image-at-readiness");
}

// The tutorial card under each of GTK's renderers. GTK picks a process's renderer once, at the
// first window: each case runs in a process of its own (as the suite runs them); a case whose
// process already chose the other renderer is skipped.
class TutorialCardDisplay : public PresentationWindowDisplay, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        setenv("GSK_RENDERER", GetParam(), 1);
        PresentationWindowDisplay::SetUp();
    }

    static constexpr int w = 800, h = 500;

    // Presents a page red on its left half and blue on its right, and waits for the tutorial card
    // over it. Sets `otherRenderer` where this process draws with the renderer not asked for.
    void presentRedAndBlueUnderTheCard(bool& otherRenderer) {
        std::vector<std::uint32_t> pixels(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x0 = 0; x0 < w; ++x0) pixels[std::size_t(y) * w + x0] = x0 < w / 2 ? 0xFFE02020u : 0xFF2040E0u;
        const Uuid id = Uuid::generate();
        auto surface = std::make_shared<ImagePresentationSurface>(Image::fromPixels(w, h, std::move(pixels)), Size{w, h});
        surface->onReady = [this, id] { controller->markContentReady(id); };
        controller->startPresentation(surface, id, PresentationLoadingKind::image, false, false, false, false, w, h, 0);
        ASSERT_TRUE(waitViewable());
        GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window()->gobj()));
        otherRenderer = GSK_IS_CAIRO_RENDERER(renderer) != (std::string(GetParam()) == "cairo");
        if (otherRenderer) return;
        ASSERT_TRUE(runUntil([&] { return window()->rootView().tutorialCard() != nullptr; }, 10));
        spin(1.0);
    }
};

TEST_P(TutorialCardDisplay, TheCardIsTheBlurredPageBeneathItNotAFlatFill) {
    // The left half red, the right half blue: the card across the middle shows both, blurred.
    bool otherRenderer = false;
    ASSERT_NO_FATAL_FAILURE(presentRedAndBlueUnderTheCard(otherRenderer));
    if (otherRenderer) GTEST_SKIP() << "this process draws with the other renderer";
    shoot(std::string("tutorial-card-") + GetParam());

    // The card, 312 x 222, centred over the edge between red and blue; sampled along a row below
    // its buttons, at distances d left and right of the edge.
    const auto g = x.geometry(x11::xidOf(*window()));
    const int cardY = g.y + (h - PresentationTutorialCard::kHeight) / 2;
    const int row = cardY + PresentationTutorialCard::kHeight - 8, edge = g.x + w / 2;
    const auto red = [&](int d) { return int((x.pixel(edge + d, row) >> 16) & 0xFF); };
    const auto blue = [&](int d) { return int(x.pixel(edge + d, row) & 0xFF); };
    // Red beneath the left, blue beneath the right, dimmed and tinted dark (never pink).
    EXPECT_GT(red(-100), blue(-100) + 20) << std::hex << x.pixel(edge - 100, row);
    EXPECT_GT(blue(100), red(100) + 20) << std::hex << x.pixel(edge + 100, row);
    EXPECT_LT(brightness(x.pixel(edge - 100, row)), 0.5);
    // Blurred: 10 points either side of the edge the two colours are still well mixed, where a
    // tinted fill over the page would show the page's own, nearly sharp edge.
    EXPECT_LT(std::abs(red(-10) - red(10)), 0.7 * std::abs(red(-40) - red(40)))
        << red(-10) << " " << red(10) << " " << red(-40) << " " << red(40);
}

TEST_P(TutorialCardDisplay, TheScreenReadWhenTheCaptureClearingAnswersShowsThePageAlone) {
    // A shot reads the screen as soon as the clearing answers (no later frame): by then the
    // card, the dimming and the blur must be off the screen, under either renderer.
    bool otherRenderer = false;
    ASSERT_NO_FATAL_FAILURE(presentRedAndBlueUnderTheCard(otherRenderer));
    if (otherRenderer) GTEST_SKIP() << "this process draws with the other renderer";
    const auto g = x.geometry(x11::xidOf(*window()));
    const int cardY = g.y + (h - PresentationTutorialCard::kHeight) / 2;
    // Inside the card (its text and buttons), beside the edge, and the dimmed page above it.
    const std::vector<std::pair<int, int>> points = {
        {g.x + w / 2 - 100, cardY + 40}, {g.x + w / 2 + 100, cardY + PresentationTutorialCard::kHeight - 8},
        {g.x + w / 2 - 3, cardY + 100}, {g.x + w / 2 + 3, cardY + 100}, {g.x + 40, g.y + 40}, {g.x + w - 40, g.y + h - 40}};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("capture " + std::to_string(round + 1));
        // The tutorial is back (at the next step) before each further capture.
        if (round > 0) {
            ASSERT_TRUE(runUntil([&] { return window()->rootView().isTutorialLayerShown(); }, 10));
        }
        spin(0.6);
        std::vector<std::uint32_t> read;
        PresentationSessionController::CaptureHold held;
        bool answered = false;
        controller->clearTutorialForCapture(true, [&](PresentationSessionController::CaptureHold hold) {
            for (const auto& [px, py] : points) read.push_back(x.pixel(px, py) & 0xFFFFFF);
            held = std::move(hold);
            answered = true;
        });
        ASSERT_TRUE(runUntil([&] { return answered; }, 10));
        for (std::size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(read[i], points[i].first < g.x + w / 2 ? 0xE02020u : 0x2040E0u)
                << std::hex << "at " << std::dec << points[i].first - g.x << "," << points[i].second - g.y;
        held.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, TutorialCardDisplay, ::testing::Values("gl", "cairo"),
                         [](const auto& info) { return std::string(info.param); });

// Whether a render node tree holds a blend node anywhere.
bool holdsBlend(GskRenderNode* node) {
    if (!node) return false;
    switch (gsk_render_node_get_node_type(node)) {
        case GSK_BLEND_NODE: return true;
        case GSK_CONTAINER_NODE:
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
                if (holdsBlend(gsk_container_node_get_child(node, i))) return true;
            return false;
        case GSK_TRANSFORM_NODE: return holdsBlend(gsk_transform_node_get_child(node));
        case GSK_OPACITY_NODE: return holdsBlend(gsk_opacity_node_get_child(node));
        case GSK_CLIP_NODE: return holdsBlend(gsk_clip_node_get_child(node));
        case GSK_ROUNDED_CLIP_NODE: return holdsBlend(gsk_rounded_clip_node_get_child(node));
        case GSK_BLUR_NODE: return holdsBlend(gsk_blur_node_get_child(node));
        case GSK_DEBUG_NODE: return holdsBlend(gsk_debug_node_get_child(node));
        default: return false;
    }
}

// Whether the root view, drawn now, blends anything.
bool rootViewBlends(PresentationSessionRootView& root) {
    GtkWidget* widget = GTK_WIDGET(root.gobj());
    GtkSnapshot* snapshot = gtk_snapshot_new();
    GTK_WIDGET_GET_CLASS(widget)->snapshot(widget, snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    const bool blends = holdsBlend(node);
    if (node) gsk_render_node_unref(node);
    return blends;
}

TEST_F(PresentationWindowDisplay, ThePageIsBlendedOnlyWhileTheGrabBarShows) {
    presentHalvesImage(*this, 400, 300);
    auto& root = window()->rootView();
    auto* hotspot = root.hotspot();
    ASSERT_TRUE(root.isHotspotShown());
    ASSERT_FALSE(hotspot->isBarShown());
    EXPECT_FALSE(rootViewBlends(root));

    hotspot->pointerEntered(true);
    ASSERT_TRUE(runUntil([&] { return hotspot->isBarShown(); }, 10));
    EXPECT_TRUE(rootViewBlends(root));
    spin(0.4);
    shoot("grab-bar");
    EXPECT_TRUE(rootViewBlends(root));

    hotspot->pointerEntered(false);
    ASSERT_TRUE(runUntil([&] { return !hotspot->isBarShown(); }, 10));
    EXPECT_FALSE(rootViewBlends(root));
}

TEST_F(PresentationWindowDisplay, ControlQStopsAndBringsTheMainWindowBack) {
    Gtk::Window main;
    unsigned long xid = 0;
    ASSERT_NO_FATAL_FAILURE(presentOverMainWindow(main, xid));
    spin(0.2);

    x.key({XK_Control_L, XK_q});
    ASSERT_TRUE(runUntil([&] { return !controller->isPresenting.get(); }, 10));
    spin(0.1);
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(x.geometry(xid).viewable);
    EXPECT_EQ(x.focus(), x11::xidOf(main));

    // Shift+Ctrl+Q stops too.
    startImage(640, 400, 18);
    ASSERT_TRUE(waitViewable());
    const unsigned long second = x11::xidOf(*window());
    ASSERT_TRUE(runUntil([&] { return x.focus() == second; }, 10));
    x.key({XK_Control_L, XK_Shift_L, XK_q});
    ASSERT_TRUE(runUntil([&] { return !controller->isPresenting.get(); }, 10));
}

// Alt+F4 or a taskbar's Close reach the window as WM_DELETE_WINDOW from the window manager.
TEST_F(PresentationWindowDisplay, AWindowManagersCloseStopsLikeControlQ) {
    Gtk::Window main;
    unsigned long xid = 0;
    ASSERT_NO_FATAL_FAILURE(presentOverMainWindow(main, xid));

    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = xid;
    close.xclient.message_type = XInternAtom(x.get(), "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x.get(), "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.get(), xid, False, NoEventMask, &close);
    XFlush(x.get());

    ASSERT_TRUE(runUntil([&] { return !controller->isPresenting.get(); }, 10)) << "the session ends with its window";
    spin(0.2);
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(x.geometry(xid).viewable);
    EXPECT_EQ(x.focus(), x11::xidOf(main)) << "the main window comes back";

    // The later stop (at quit, say) finds nothing to hide.
    controller->stopPresentation(false);
    spin(0.1);
}

TEST_F(PresentationWindowDisplay, ControlArrowsNudgeAndPlainArrowsReachTheContent) {
    auto surface = std::make_shared<KeyRecordingSurface>();
    const Uuid id = Uuid::generate();
    surface->onReady = [this, id] { controller->markContentReady(id); };
    controller->startPresentation(surface, id, PresentationLoadingKind::website, false, false, false, true, 700, 420,
                                  20);
    ASSERT_TRUE(waitViewable());
    const unsigned long xid = x11::xidOf(*window());
    ASSERT_TRUE(runUntil([&] { return controller->isPresentationContentReady.get(); }, 10));
    ASSERT_TRUE(runUntil([&] { return x.focus() == xid; }, 10));
    spin(0.1);
    const auto before = x.geometry(xid);

    x.key({XK_Control_L, XK_Right});
    x.key({XK_Control_L, XK_Down});
    spin(0.3);
    auto after = x.geometry(xid);
    EXPECT_EQ(after.x, before.x + 12);
    EXPECT_EQ(after.y, before.y + 12);

    x.key({XK_Left});
    x.key({XK_Up});
    spin(0.3);
    after = x.geometry(xid);
    EXPECT_EQ(after.x, before.x + 12);  // plain arrows do not move the window...
    // ...they reach the page, and Ctrl+arrows did not (Ctrl itself does).
    std::vector<unsigned> arrows;
    for (unsigned k : surface->received)
        if (k == GDK_KEY_Left || k == GDK_KEY_Right || k == GDK_KEY_Up || k == GDK_KEY_Down) arrows.push_back(k);
    EXPECT_EQ(arrows, (std::vector<unsigned>{GDK_KEY_Left, GDK_KEY_Up}));
}

TEST_F(PresentationWindowDisplay, SlowLoadingNoticeAndItsCloseButtonStopThePresentation) {
    Gtk::Window main;
    main.set_default_size(420, 260);
    main.present();
    ASSERT_TRUE(runUntil([&] { return main.get_mapped(); }, 10));
    WindowSizeManager::shared().setWindow(&GtkWindowPort::forWindow(main));

    // A page that never reports ready.
    auto surface = std::make_shared<KeyRecordingSurface>();
    controller->startPresentation(surface, Uuid::generate(), PresentationLoadingKind::website, false, false, false,
                                  true, 720, 450, 22);
    ASSERT_TRUE(waitViewable());
    const unsigned long xid = x11::xidOf(*window());
    auto& root = window()->rootView();
    spin(14.5);
    EXPECT_FALSE(root.closeButton().get_visible());
    ASSERT_TRUE(runUntil([&] { return root.closeButton().get_mapped(); }, 10));
    EXPECT_EQ(root.noticeLabel().get_text(),
              "This is taking longer than expected. Check your connection or close the window.");
    spin(0.3);
    shoot("slow-notice");

    // Click "Close" where it is on screen.
    double bx = 0, by = 0;
    ASSERT_TRUE(root.closeButton().translate_coordinates(root, root.closeButton().get_width() / 2.0,
                                                         root.closeButton().get_height() / 2.0, bx, by));
    const auto g = x.geometry(xid);
    auto input = x.input();
    input.moveTo(g.x + static_cast<int>(bx), g.y + static_cast<int>(by));
    input.click();
    ASSERT_TRUE(runUntil([&] { return !controller->isPresenting.get(); }, 10));
    spin(0.1);
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(x.focus(), x11::xidOf(main));
}

// The compositor fades the window in by its opacity property: the window itself is not drawn
// again for each step while the page loads beside it, and it ends fully opaque.
TEST_F(PresentationWindowDisplay, FadesInThroughTheCompositorsOpacity) {
    testing::CompositingDesktop desktop(x.get());
    ASSERT_TRUE(desktop.ok()) << "openbox and xcompmgr are in tools/packages.txt";
    auto opacity = [&](unsigned long xid) -> std::optional<unsigned long> {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> value;
        if (XGetWindowProperty(x.get(), xid, XInternAtom(x.get(), "_NET_WM_WINDOW_OPACITY", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data && count == 1 && format == 32)
            value = static_cast<unsigned long>(*reinterpret_cast<long*>(data)) & 0xffffffffUL;
        if (data) XFree(data);
        return value;
    };
    startImage(640, 400, 18);
    ASSERT_NE(window(), nullptr);
    const unsigned long xid = x11::xidOf(*window());
    XSync(x11::displayOf(*window()), False);
    const auto first = opacity(xid);
    ASSERT_TRUE(first.has_value());
    EXPECT_LT(*first, 0x80000000UL);
    EXPECT_DOUBLE_EQ(window()->get_opacity(), 1.0);
    ASSERT_TRUE(runUntil([&] { return !opacity(xid); }, 10));
    EXPECT_DOUBLE_EQ(window()->get_opacity(), 1.0);
    ASSERT_TRUE(runUntil([&] { return controller->isPresentationContentReady.get(); }, 10));
}

TEST_F(PresentationWindowDisplay, PresentationModeKeepsTheWindowOutOfTheTaskSwitcher) {
    startImage(600, 400, 12, true);
    ASSERT_TRUE(waitViewable());
    const unsigned long xid = x11::xidOf(*window());
    spin(0.1);
    const auto states = x.netWmState(xid);
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_PAGER"), states.end());
    EXPECT_TRUE(window()->presentationOptions().keepsAbove);
    // Centred on the whole screen.
    const auto g = x.geometry(xid);
    EXPECT_EQ(g.x, (testing::testScreenSize().width - 600) / 2);
    EXPECT_EQ(g.y, (testing::testScreenSize().height - 400) / 2);

    controller->stopPresentation(false);
    EXPECT_EQ(GtkPresentationEnvironment::shared()->presentationOptions(), PresentationOptions{});

    // Without presentation mode the window is listed like any other.
    startImage(600, 400, 12, false);
    ASSERT_TRUE(waitViewable());
    spin(0.1);
    const auto listed = x.netWmState(x11::xidOf(*window()));
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "_NET_WM_STATE_SKIP_TASKBAR"), listed.end());
}

TEST_F(PresentationWindowDisplay, HotspotDragMovesAndDoubleClickZoomsWebsitesOnly) {
    auto surface = std::make_shared<KeyRecordingSurface>();
    const Uuid id = Uuid::generate();
    surface->onReady = [this, id] { controller->markContentReady(id); };
    controller->startPresentation(surface, id, PresentationLoadingKind::website, false, false, false, true, 700, 420,
                                  20);
    ASSERT_TRUE(waitViewable());
    ASSERT_TRUE(runUntil([&] { return controller->isPresentationContentReady.get(); }, 10));
    const unsigned long xid = x11::xidOf(*window());
    auto* hotspot = window()->rootView().hotspot();
    ASSERT_NE(hotspot, nullptr);
    const auto start = x.geometry(xid);

    // Drag from the hotspot with the real pointer: the window follows the pointer's travel.
    const int hx = start.x + 350, hy = start.y + 15;
    // The window appeared under the resting pointer: GTK 4.8 only starts tracking which widget is
    // under it once the pointer has left and entered the window (see the report of this work).
    auto input = x.input();
    input.moveTo(2, 2);
    spin(0.2);
    input.moveTo(hx, hy);
    EXPECT_TRUE(runUntil([&] { return hotspot->isPointerNear(); }, 10));
    input.button(true);
    ASSERT_TRUE(runUntil([&] { return hotspot->isDragging(); }, 10));
    for (int step = 1; step <= 5; ++step) {
        input.moveTo(hx + 8 * step, hy + 5 * step);
        spin(0.05);
    }
    EXPECT_TRUE(hotspot->isDragging());
    input.button(false);
    EXPECT_TRUE(runUntil([&] { return !hotspot->isDragging(); }, 10));
    runUntil([&] { return x.geometry(xid).x == start.x + 40; }, 10);
    EXPECT_FALSE(controller->dragStartOrigin());
    auto moved = x.geometry(xid);
    EXPECT_EQ(moved.x, start.x + 40);
    EXPECT_EQ(moved.y, start.y + 25);

    // A real double click on the hotspot zooms this website presentation.
    auto doubleClick = [&](int px, int py) {
        input.moveTo(px, py);
        input.click(2);
    };
    // It takes the whole screen, which has no panels.
    const testing::ScreenSize screen = testing::testScreenSize();
    doubleClick(moved.x + 350, moved.y + 15);
    runUntil([&] { return x.geometry(xid).width == screen.width && window()->get_width() == screen.width; }, 10);
    spin(0.2);
    auto zoomed = x.geometry(xid);
    EXPECT_EQ(zoomed.width, screen.width);
    EXPECT_EQ(zoomed.height, screen.height);
    EXPECT_FALSE(x.inShape(xid, 0, 0));  // still rounded at the new size
    EXPECT_TRUE(x.inShape(xid, screen.width - 20, screen.height / 2));
    doubleClick(screen.width / 2, 15);
    runUntil([&] { return x.geometry(xid).width == 700 && window()->get_width() == 700; }, 10);
    spin(0.2);
    auto restored = x.geometry(xid);
    EXPECT_EQ(restored.x, moved.x);
    EXPECT_EQ(restored.width, 700);

    // An image presentation does not zoom.
    startImage(600, 400, 12);
    ASSERT_TRUE(waitViewable());
    ASSERT_TRUE(runUntil([&] { return controller->isPresentationContentReady.get(); }, 10));
    controller->advancePresentationTutorial();
    controller->advancePresentationTutorial();
    controller->advancePresentationTutorial();
    spin(0.5);
    const unsigned long imageWindow = x11::xidOf(*window());
    const auto image = x.geometry(imageWindow);
    doubleClick(image.x + 300, image.y + 15);
    spin(0.6);
    EXPECT_EQ(x.geometry(imageWindow).width, 600);
}

}  // namespace
}  // namespace velra
