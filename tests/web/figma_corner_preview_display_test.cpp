// The corner preview preloader with real web views, on a loopback page shaped like a prototype
// whose top begins with a dark band: it loads offscreen, measures the band, makes strips, and is
// adopted by the option page's live preview without loading again.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

#include "LoopbackPrototypes.h"
#include "WebViewProbe.h"
#include "platform/X11Window.h"
#include "support/TestEnvironment.h"
#include "web/FigmaCornerPreviewPreloader.h"
#include "web/FigmaPrototypeLivePreview.h"
#include "web/OffscreenRenderWindow.h"

namespace velra {
namespace {

using testing::LoopbackPrototypes;
using testing::LoopbackServer;
using testing::near;
using testing::rgbAt;
using testing::runUntil;

// A 10-point near-black band over the top of a design: a blue bar with a title, then content. The
// canvas under the design is the large render surface the readiness probe looks for.
const char* kBandedPrototypePage =
    "<!doctype html><html><head><style>"
    "html,body{margin:0;height:100%;background:#1e1e1e;overflow:hidden;font:18px sans-serif}"
    "#band{position:fixed;left:0;top:0;width:100%;height:10px;background:rgb(12,12,12)}"
    "#design{position:fixed;left:0;top:10px;width:100%;height:calc(100% - 10px);background:#fff}"
    "#bar{position:fixed;left:0;top:10px;width:100%;height:44px;background:rgb(31,79,216);color:#fff}"
    "#bar span{position:absolute;left:16px;top:12px}"
    "#card{position:fixed;left:16px;top:64px;width:170px;height:40px;background:rgb(230,40,40)}"
    "#text{position:fixed;left:200px;top:70px;color:#222}"
    "</style></head><body><div id=band></div><canvas id=design></canvas>"
    "<div id=bar><span>Velra Shop</span></div><div id=card></div><div id=text>New in</div>"
    "</body></html>";

std::vector<OffscreenRenderWindow*> renderWindows() {
    std::vector<OffscreenRenderWindow*> windows;
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (auto* render = dynamic_cast<OffscreenRenderWindow*>(window)) windows.push_back(render);
    return windows;
}

// Mapped, unknown to the window manager and clear of every monitor.
void expectRenderingOffscreen(OffscreenRenderWindow& window) {
    ASSERT_TRUE(runUntil([&] { return window.get_mapped(); }, 10));
    Display* dpy = x11::displayOf(window);
    XSync(dpy, False);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(dpy, x11::xidOf(window), &attributes));
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(attributes.map_state, IsViewable);
    auto frame = x11::frameOf(window);
    ASSERT_TRUE(frame);
    const auto monitors = testing::monitorFrames(window);
    ASSERT_FALSE(monitors.empty());
    for (const Rect& m : monitors) EXPECT_FALSE(frame->intersects(m));
}

std::optional<double> awaitInset(FigmaCornerPreviewPreloader& preloader, const Url& url) {
    bool answered = false;
    std::optional<double> inset;
    preloader.requestPreviewStripTopInset(url, true, [&](std::optional<double> i) {
        inset = i;
        answered = true;
    });
    EXPECT_TRUE(runUntil([&] { return answered; }, 30));
    return inset;
}

// A strip of a settled page: the first progressive one that has the design's bar on its top row.
ImageRef awaitStrip(FigmaCornerPreviewPreloader& preloader, const Url& url) {
    ImageRef strip;
    preloader.refreshVisibleSnapshot(url, true, [&](ImageRef s) {
        if (s && near(rgbAt(*s, 600, 0), {31, 79, 216})) strip = s;
    });
    EXPECT_TRUE(runUntil([&] { return strip != nullptr; }, 30));
    return strip;
}

void expectStripOfTheBandedPage(const ImageRef& strip) {
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->pointSize(), (Size{390, 60}));
    EXPECT_EQ(strip->pixelWidth(), 780);
    EXPECT_EQ(strip->pixelHeight(), 120);
    // Points 10 to 70 of the page: the bar (10..54) and the card (64..104), nothing of the band.
    EXPECT_TRUE(near(rgbAt(*strip, 700, 0), {31, 79, 216}));
    EXPECT_TRUE(near(rgbAt(*strip, 700, 98), {255, 255, 255}));
    EXPECT_TRUE(near(rgbAt(*strip, 100, 115), {230, 40, 40}));
}

class FigmaCornerDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureGtk();
        server.page("/proto/Banded", kBandedPrototypePage);
        server.page("/proto/Plain", testing::kPrototypePage);
    }
    LoopbackPrototypes allow;
    LoopbackServer server;
    const Url banded = *Url::parse(server.url("/proto/Banded"));
    const Url plain = *Url::parse(server.url("/proto/Plain"));
};

TEST_F(FigmaCornerDisplay, APreloadMeasuresItsBandIsAdoptedWithoutLoadingAgainAndStillGivesStrips) {
    FigmaCornerPreviewPreloader preloader;
    preloader.preload(banded);
    ASSERT_EQ(renderWindows().size(), 1u);
    expectRenderingOffscreen(*renderWindows()[0]);

    // The preview's readiness measures the band.
    ASSERT_TRUE(runUntil([&] { return preloader.previewStripTopInset().has_value(); }, testing::kPageTimeout));
    EXPECT_EQ(preloader.previewStripTopInset(), 10);
    EXPECT_EQ(awaitInset(preloader, banded), 10);
    auto& view = preloader.host()->webView();
    EXPECT_EQ(testing::stringOf(testing::evaluateIn(view, "getComputedStyle(document.body).pointerEvents")), "none");
    ImageRef strip = awaitStrip(preloader, banded);
    ASSERT_TRUE(strip);
    expectStripOfTheBandedPage(strip);
    codec::writePNG(*strip, testing::artifactsDir() / "figma-corner-strip-offscreen.png");
    bool snapped = false;
    view.takeSnapshot(FigmaCornerPreviewPreloader::kStripSnapshotRect, FigmaCornerPreviewPreloader::kSnapshotWidth,
                      [&](ImageRef snapshot) {
                          if (snapshot) codec::writePNG(*snapshot, testing::artifactsDir() / "figma-corner-snapshot.png");
                          snapped = true;
                      });
    ASSERT_TRUE(runUntil([&] { return snapped; }, 30));

    // The option page's live preview adopts the loaded view: no second load, ready once.
    const auto host = preloader.host();
    int ready = 0;
    FigmaPrototypeLivePreview corner({.sourceURL = banded,
                                      .designSize = {1440, 900},
                                      .isInteractive = false,
                                      .preloader = &preloader,
                                      .onProgress = nullptr,
                                      .onReady = [&] { ++ready; }});
    EXPECT_EQ(corner.host(), host);
    EXPECT_EQ(corner.coordinator(), preloader.previewCoordinator());
    EXPECT_TRUE(preloader.wasTaken());
    EXPECT_TRUE(renderWindows().empty());
    testing::TestWindow window(corner.widget(), 1440, 900);
    ASSERT_TRUE(runUntil([&] { return ready > 0; }, 10));

    // Strips and insets now come from the view on screen.
    EXPECT_EQ(awaitInset(preloader, banded), 10);
    ImageRef adopted = awaitStrip(preloader, banded);
    ASSERT_TRUE(adopted);
    expectStripOfTheBandedPage(adopted);
    codec::writePNG(*adopted, testing::artifactsDir() / "figma-corner-strip-adopted.png");
    testing::spin(0.5);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(server.totalHits(), 1);

    // Torn down while shown: the view stops, the live preview keeps it.
    preloader.tearDown();
    EXPECT_FALSE(preloader.host());
    EXPECT_EQ(corner.host(), host);
    EXPECT_FALSE(awaitInset(preloader, banded));
}

TEST_F(FigmaCornerDisplay, AnotherLinkReplacesThePreloadAndItsWindowAndTearingDownLeavesNoWindow) {
    FigmaCornerPreviewPreloader preloader;
    preloader.preload(plain);
    ASSERT_TRUE(runUntil([&] { return server.hits("/proto/Plain") > 0; }, testing::kPageTimeout));
    preloader.preload(banded);
    ASSERT_EQ(renderWindows().size(), 1u);
    expectRenderingOffscreen(*renderWindows()[0]);
    ASSERT_TRUE(runUntil([&] { return preloader.previewStripTopInset().has_value(); }, testing::kPageTimeout));
    EXPECT_EQ(preloader.previewStripTopInset(), 10);
    EXPECT_EQ(server.hits("/proto/Plain"), 1);
    EXPECT_EQ(server.hits("/proto/Banded"), 1);

    preloader.tearDown();
    EXPECT_TRUE(renderWindows().empty());
    EXPECT_FALSE(preloader.sourceURL());
}

}  // namespace
}  // namespace velra
