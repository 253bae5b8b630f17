// The offscreen renderer on a display of its own: a preview web view in its render window, on
// pages served from loopback.
#include <gtest/gtest.h>
#include <webkit/webkit.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <cstdio>
#include <string>
#include <vector>

#include "WebViewProbe.h"
#include "platform/X11Window.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"
#include "web/ExternalURLOpener.h"
#include "web/GObjectRef.h"
#include "web/OffscreenRenderWindow.h"
#include "web/WebsitePreviewPageScripts.h"

namespace velra {
namespace {

using testing::LoopbackServer;
using testing::NavigationRecorder;
using testing::near;
using testing::OffscreenProbe;
using testing::rgbAt;
using testing::runUntil;
using World = VelraNoSafeAreaWebView::ScriptWorld;

// Stacking order and input focus are read off the whole screen: no other test's windows here.
void useOwnDisplay() {
    static testing::PrivateDisplay display;
    ASSERT_TRUE(display.ok());
    testing::ensureGtk();
}

// A page laid out for a 1450 × 900 viewport, with marks at known places.
const std::string kContentPage =
    "<!doctype html><html><head><style>"
    "html,body{margin:0;background:#fff;font:28px sans-serif;color:#222;overflow:hidden}"
    "header{height:120px;background:rgb(31,79,216);color:#fff;padding:20px 60px;box-sizing:border-box}"
    "#red{position:absolute;left:100px;top:200px;width:400px;height:300px;background:rgb(230,40,40)}"
    "#green{position:absolute;left:950px;top:200px;width:400px;height:300px;background:rgb(40,180,90)}"
    "p{position:absolute;left:100px;top:560px;width:1250px;margin:0}"
    "#corner{position:absolute;left:1440px;top:890px;width:10px;height:10px;background:rgb(0,0,255)}"
    "</style></head><body><header><h1 style='margin:0'>Render check</h1></header>"
    "<div id=red></div><div id=green></div>"
    "<p>The offscreen renderer draws this page at two pixels a point, beyond every monitor.</p>"
    "<div id=corner></div></body></html>";

class OffscreenRenderDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        useOwnDisplay();
        server.page("/", kContentPage);
    }
    // Puts the renderer into service and loads the content page in it.
    bool renderContentPage(OffscreenProbe& preview, Size size = {1450, 900}) {
        preview.renderer->putIntoService(size);
        return preview.load(server.url("/"));
    }
    LoopbackServer server;
};

TEST_F(OffscreenRenderDisplay, APageRenderedAtTwoPixelsAPointKeepsItsViewportAndSnapshotsSharp) {
    OffscreenProbe preview(2.0);
    ASSERT_TRUE(renderContentPage(preview));

    EXPECT_EQ(preview.pageString("window.innerWidth + 'x' + window.innerHeight"), "1450x900");

    // Painting settles a frame or two after the load.
    ASSERT_TRUE(testing::callAsyncIn(preview.view(), "await new Promise(r => requestAnimationFrame(() => "
                                                     "requestAnimationFrame(r))); return true;"));
    ImageRef snapshot = preview.snapshot(kWebsitePreviewSnapshotRect, kWebsitePreviewSnapshotWidth);
    ASSERT_TRUE(snapshot);
    codec::writePNG(*snapshot, testing::artifactsDir() / "offscreen-render-2x.png");
    EXPECT_EQ(snapshot->pixelWidth(), 2900);
    EXPECT_EQ(snapshot->pixelHeight(), 1800);
    EXPECT_EQ(snapshot->pointSize(), (Size{1450, 900}));
    EXPECT_TRUE(snapshot->isOpaque());
    // Marks land where the page put them, at two pixels a point, up to the far corner.
    EXPECT_TRUE(near(rgbAt(*snapshot, 2 * 300, 2 * 350), {230, 40, 40}));
    EXPECT_TRUE(near(rgbAt(*snapshot, 2 * 1150, 2 * 350), {40, 180, 90}));
    EXPECT_TRUE(near(rgbAt(*snapshot, 2 * 700, 2 * 60), {31, 79, 216}));
    EXPECT_TRUE(near(rgbAt(*snapshot, 2 * 1445, 2 * 895), {0, 0, 255}));
    EXPECT_TRUE(near(rgbAt(*snapshot, 2 * 1435, 2 * 895), {255, 255, 255}));
    EXPECT_TRUE(snapshotHasVisibleContent(snapshot));

    // A part of the page, scaled down: its own size in points at the pixels asked for.
    ImageRef part = preview.snapshot({100, 200, 400, 300}, 200);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->pixelWidth(), 200);
    EXPECT_EQ(part->pixelHeight(), 150);
    EXPECT_TRUE(near(rgbAt(*part, 100, 75), {230, 40, 40}));
    EXPECT_FALSE(preview.snapshot({2000, 0, 100, 100}, 100)) << "a rectangle off the view has no picture";
    // Text at full density, for a look at its sharpness.
    if (ImageRef text = preview.snapshot({90, 540, 500, 60}, 1000))
        codec::writePNG(*text, testing::artifactsDir() / "offscreen-render-2x-text.png");

    // The blank page an idle renderer shows is no content.
    preview.renderer->loadBlankPage();
    ASSERT_TRUE(runUntil([&] { return preview.view().url() == "about:blank" && !preview.view().isLoading(); }, 30));
    // Painted a little after the load ends; later on a loaded machine.
    EXPECT_TRUE(runUntil(
        [&] {
            testing::spin(0.3);
            return !snapshotHasVisibleContent(preview.snapshot(kWebsitePreviewSnapshotRect, kWebsitePreviewSnapshotWidth));
        },
        30));
}

TEST_F(OffscreenRenderDisplay, TheRenderWindowIsUnmanagedClosedToThePointerLowestAndBeyondEveryMonitor) {
    OffscreenProbe preview(2.0);
    OffscreenRenderWindow& window = preview.renderer->window();
    Display* dpy = x11::displayOf(window);
    const auto xid = x11::xidOf(window);
    ASSERT_TRUE(dpy && xid);

    // Another window of ours, over which the render window must never come or take the focus.
    Gtk::Window other;
    other.set_default_size(300, 200);
    other.present();
    ASSERT_TRUE(runUntil([&] { return other.get_mapped(); }, 10));

    // Out of place from an earlier arrangement of monitors: the next render moves it again.
    x11::moveTo(window, {10, 10});
    ASSERT_TRUE(renderContentPage(preview));
    ASSERT_TRUE(runUntil([&] { return window.get_mapped(); }, 10));
    XSync(dpy, False);

    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(dpy, xid, &attributes));
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(attributes.map_state, IsViewable);
    // The page keeps its size; the window GTK draws and presents every frame is one pixel.
    EXPECT_EQ(attributes.width, 1);
    EXPECT_EQ(attributes.height, 1);
    EXPECT_EQ(preview.view().widget().get_width(), 2900);
    EXPECT_EQ(preview.view().widget().get_height(), 1800);

    int count = -1, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(dpy, xid, ShapeInput, &count, &ordering);
    if (rectangles) XFree(rectangles);
    EXPECT_EQ(count, 0) << "the input shape is empty";

    auto frame = x11::frameOf(window);
    ASSERT_TRUE(frame);
    const std::vector<Rect> monitors = testing::monitorFrames(window);
    ASSERT_FALSE(monitors.empty());
    for (const Rect& m : monitors) EXPECT_FALSE(frame->intersects(m));
    EXPECT_EQ(frame->origin(), offscreenWindowOrigin(monitors, {2900, 1800}, 1));

    // Lowest of the screen's windows, and the focus stayed where it was.
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    ASSERT_TRUE(XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n));
    ASSERT_GT(n, 0u);
    EXPECT_EQ(children[0], xid);
    XFree(children);
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    EXPECT_NE(focus, xid);

    // Without a compositor the window is plain: no opacity of 1 %, which would turn black.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy, xid, XInternAtom(dpy, "_NET_WM_WINDOW_OPACITY", False), 0, 1, False, AnyPropertyType,
                       &type, &format, &items, &after, &data);
    if (data) XFree(data);
    EXPECT_EQ(items, window.get_display()->is_composited() ? 1u : 0u);

    preview.renderer->retire();
    EXPECT_FALSE(preview.renderer->isRendererActive());
    ASSERT_TRUE(runUntil([&] { return !window.get_mapped(); }, 10));
    XSync(dpy, False);
    ASSERT_TRUE(XGetWindowAttributes(dpy, xid, &attributes));
    EXPECT_EQ(attributes.map_state, IsUnmapped);
    other.hide();
}

TEST_F(OffscreenRenderDisplay, TheMappedWindowBeyondTheMonitorsKeepsPainting) {
    OffscreenProbe preview(2.0);
    ASSERT_TRUE(renderContentPage(preview));
    // GTK's frame clock of the window, and the page's own animation frames.
    int ticks = 0;
    preview.renderer->window().add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
        ++ticks;
        return true;
    });
    // At least two seconds and at least ten frames: a loaded machine may take seconds for each.
    auto counted = testing::callAsyncIn(preview.view(),
                                        "let n = 0; const start = performance.now();"
                                        "await new Promise(resolve => { const tick = () => {"
                                        "  if ((performance.now() - start >= 2000 && n >= 10) ||"
                                        "      performance.now() - start >= 60000) return resolve();"
                                        "  n += 1; requestAnimationFrame(tick); };"
                                        "  requestAnimationFrame(tick); });"
                                        "return n + ' ' + (performance.now() - start);",
                                        World::page, {}, 90);
    ASSERT_TRUE(counted);
    ASSERT_EQ(counted->kind, ScriptValue::Kind::string);
    double frames = 0, milliseconds = 0;
    ASSERT_EQ(std::sscanf(counted->string.c_str(), "%lf %lf", &frames, &milliseconds), 2) << counted->string;
    EXPECT_TRUE(runUntil([&] { return ticks >= 10; }, 30)) << ticks << " ticks";
    RecordProperty("frame_clock_ticks", ticks);
    RecordProperty("animation_frames_per_second", static_cast<int>(frames * 1000 / milliseconds));
    // A page WebKit thought hidden would get no animation frames at all, and a window off the
    // frame clock no ticks. How many come in a time depends on the machine's load (unloaded: about
    // 50 ticks and 40 frames a second); the rate itself is the benchmark's to measure. Frames are
    // tied to the display's refresh: never more than 70 a second.
    EXPECT_GE(frames, 10);
    EXPECT_LE(frames, 70 * milliseconds / 1000);
}

TEST_F(OffscreenRenderDisplay, RetiringLoadsTheBlankPageOnlyWhenTheRendererWasActive) {
    OffscreenProbe preview(1.0);
    ASSERT_TRUE(renderContentPage(preview, {1200, 675}));
    EXPECT_EQ(preview.view().widget().get_width(), 1200);
    EXPECT_EQ(preview.pageString("window.innerWidth + 'x' + window.innerHeight"), "1200x675");

    preview.renderer->retire();
    ASSERT_TRUE(runUntil([&] { return preview.view().url() == "about:blank" && !preview.view().isLoading(); }, 30));
    auto body = testing::evaluateIn(preview.view(), "document.body.getAttribute('style')");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->string, "margin:0;background:transparent");

    // Retiring again, inactive: the view stops and nothing more is loaded.
    const int starts = preview.recorder->starts;
    preview.renderer->retire();
    testing::spin(0.5);
    EXPECT_EQ(preview.recorder->starts, starts);
}

TEST_F(OffscreenRenderDisplay, APreviewRefusesEverythingThatWouldReachTheUser) {
    server.page("/", "<!doctype html><title>p</title><a id=mail href='mailto:a@example.com'>mail</a>"
                     "<a id=file href='/file.bin'>file</a>");
    LoopbackServer::Response file;
    file.contentType = "application/octet-stream";
    file.body = "data";
    file.headers["Content-Disposition"] = "attachment; filename=file.bin";
    server.set("/file.bin", file);
    struct DesktopSpy {
        std::vector<std::string> opened;
        DesktopSpy() {
            setExternalURLOpenerForTesting([this](const std::string& url) { opened.push_back(url); });
        }
        ~DesktopSpy() { setExternalURLOpenerForTesting(nullptr); }
    } desktop;

    OffscreenProbe preview(1.0);
    // A camera and a microphone to refuse (Xvfb has none).
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(preview.view().webView()), TRUE);
    int downloads = 0;
    g_signal_connect(preview.session.get(), "download-started",
                     G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload*, gpointer count) { ++*static_cast<int*>(count); }),
                     &downloads);
    preview.renderer->putIntoService({800, 600});
    ASSERT_TRUE(preview.load(server.url("/")));
    EXPECT_TRUE(webkit_web_view_get_is_muted(preview.view().webView()));

    EXPECT_EQ(preview.pageAsyncString("try { await navigator.mediaDevices.getUserMedia({ video: true, audio: true });"
                                      "  return 'granted'; } catch (e) { return e.name; }"),
              "NotAllowedError");
    EXPECT_EQ(preview.pageAsyncString("return await Notification.requestPermission();"), "denied");
    EXPECT_EQ(preview.pageString("String(window.open('/elsewhere'))"), "null");
    // An alert nobody can close must not hold the page's scripts.
    EXPECT_EQ(preview.pageString("alert('hello'); confirm('sure?') ? 'yes' : 'went on'"), "went on");

    // Not even for an owner that would let a clicked mail link go to the desktop.
    struct HandsOverMail final : WebNavigationDelegate {
        NavigationDecision webViewDecidePolicy(VelraNoSafeAreaWebView&, const NavigationRequest& request) override {
            return decideNavigationPolicy(request, {.mayOpenExternally = true});
        }
    };
    auto handsOver = std::make_shared<HandsOverMail>();
    preview.view().setNavigationDelegate(handsOver);
    testing::evaluateIn(preview.view(), "document.getElementById('mail').click(); true", World::page);
    testing::evaluateIn(preview.view(), "document.getElementById('file').click(); true", World::page);
    testing::spin(0.5);
    EXPECT_TRUE(desktop.opened.empty());
    EXPECT_EQ(server.hits("/file.bin"), 1);
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(preview.view().url(), server.url("/"));
}

}  // namespace
}  // namespace velra
