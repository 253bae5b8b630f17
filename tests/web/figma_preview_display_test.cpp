// The Figma live preview and presentation surface in real web views, on loopback pages shaped like
// a prototype page (a large canvas on a dark stage). Figma itself cannot be reached from tests.
#include <gtest/gtest.h>

#include <string>

#include "LoopbackPrototypes.h"
#include "WebTestSupport.h"
#include "WebViewProbe.h"
#include "presentation/FigmaPresentationSurface.h"
#include "web/FigmaPrototypeLivePreview.h"

namespace velra {
namespace {

using testing::kPrototypePage;
using testing::LoopbackPrototypes;
using testing::LoopbackServer;
using testing::evaluateIn;
using testing::runUntil;
using testing::spin;
using testing::TestWindow;

class FigmaDisplay : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureGtk(); }
};

TEST_F(FigmaDisplay, SurfaceOnAPrototypeShapedPageBecomesReadyOnceScaledToTheWindow) {
    LoopbackPrototypes allow;
    LoopbackServer server;
    server.page("/proto/AbC/Shop", kPrototypePage);
    int ready = 0;
    FigmaPresentationSurface surface(*Url::parse(server.url("/proto/AbC/Shop?node-id=1-2&scaling=min-zoom")),
                                     {400, 300}, {800, 600}, [&] { ++ready; });
    TestWindow window(surface.widget(), 800, 600);

    ASSERT_TRUE(runUntil([&] { return ready > 0; }, testing::kPageTimeout));
    auto& view = surface.livePreview().host()->webView();
    EXPECT_EQ(view.url(), server.url("/proto/AbC/Shop?node-id=1-2&hide-ui=1&scaling=scale-down-width"
                                     "&content-scaling=fixed"));
    EXPECT_EQ(view.customUserAgent(), kVelraUserAgent);
    EXPECT_EQ(server.lastUserAgent(), kVelraUserAgent);
    // Interactive: no lock. The dark stage has been made transparent.
    auto pointer = evaluateIn(view, "getComputedStyle(document.getElementById('design')).pointerEvents");
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->string, "auto");
    auto stage = evaluateIn(view, "getComputedStyle(document.getElementById('stage')).backgroundColor");
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->string, "rgba(0, 0, 0, 0)");

    // Rendered at 400 × 300 and scaled by 2 from the top-left corner.
    EXPECT_EQ(surface.livePreview().host()->widget().get_width(), 400);
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(surface.livePreview().host()->widget().gobj(), surface.widget().gobj(),
                                          &bounds));
    EXPECT_FLOAT_EQ(bounds.origin.x, 0);
    EXPECT_FLOAT_EQ(bounds.origin.y, 0);
    EXPECT_FLOAT_EQ(bounds.size.width, 800);
    EXPECT_FLOAT_EQ(bounds.size.height, 600);

    // Later reveals (a navigation inside the prototype) do not report again.
    evaluateIn(view, "location.reload(); true");
    spin(3.0);
    EXPECT_EQ(ready, 1);
}

TEST_F(FigmaDisplay, APreviewLoadsNothingButFigmaPrototypeLinks) {
    LoopbackServer server;
    server.page("/proto/AbC", kPrototypePage);
    double lastProgress = -1;
    int ready = 0;
    FigmaPrototypeLivePreview preview({.sourceURL = *Url::parse(server.url("/proto/AbC")),
                                       .designSize = {400, 300},
                                       .isInteractive = true,
                                       .preloader = nullptr,
                                       .onProgress = [&](double p) { lastProgress = p; },
                                       .onReady = [&] { ++ready; }});
    TestWindow window(preview.widget(), 400, 300);
    spin(3.0);
    EXPECT_EQ(server.totalHits(), 0);
    EXPECT_EQ(lastProgress, 0.0);
    EXPECT_EQ(ready, 0);
}

}  // namespace
}  // namespace velra
