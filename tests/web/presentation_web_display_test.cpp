// A website and a prototype presented end to end: the controller opens the presentation window at
// the chosen size, the loading layer gives way when the page reports ready, and stopping closes it.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>

#include "core/Url.h"
#include "core/Uuid.h"
#include "platform/X11Window.h"
#include "presentation/FigmaPresentationSurface.h"
#include "presentation/GtkPresentationEnvironment.h"
#include "presentation/PresentationSessionController.h"
#include "presentation/VelraPresentationWindow.h"
#include "presentation/WebsitePresentationSurface.h"
#include "support/TestEnvironment.h"
#include "ui/WindowSizeManager.h"
#include "web/LoopbackPrototypes.h"
#include "web/WebTestSupport.h"

namespace velra {
namespace {

using testing::kPrototypePage;
using testing::LoopbackServer;
using testing::runUntil;

const char* kSitePage =
    "<!doctype html><html><body style='margin:0;background:#1e6fd9;color:white;font:32px sans-serif'>"
    "<h1 style='padding:40px'>Loopback site</h1></body></html>";

// Each test gets its own controller, while the environment that owns the current window is shared
// by all of them, so whatever one test leaves open would be visible to the next.
class PresentationWebDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureGtk();
        controller = std::make_unique<PresentationSessionController>(GtkPresentationEnvironment::shared());
    }
    void TearDown() override {
        // Runs even when a test stopped at a fatal assertion with its presentation still up. After
        // a test that already stopped, this is a second stop on the same controller.
        controller->stopPresentation(false);
        // The main loop gets a moment to carry out the close while the controller still exists;
        // only then is it destroyed.
        testing::spin(0.1);
        controller.reset();
        WindowSizeManager::shared().setWindow(nullptr);
    }

    // Null when nothing is presented, which the tests use as proof that the window has gone.
    VelraPresentationWindow* window() const { return GtkPresentationEnvironment::shared()->currentWindow(); }

    // Starts the surface at width × height and waits until the controller calls it ready.
    void presentUntilReady(std::shared_ptr<PresentationSurface> surface, PresentationLoadingKind kind, double width,
                           double height) {
        const Uuid id = Uuid::generate();
        // The same id goes to the controller below, tying the page's report to this session. It is
        // hooked up before the start so that an early report is not missed.
        surface->onReady = [this, id] { controller->markContentReady(id); };
        controller->startPresentation(surface, id, kind, false, false, false, kind == PresentationLoadingKind::website,
                                      width, height, 18);
        // A fatal assertion leaves only this helper; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(window());
        // Checked before the wait, so that the wait sees readiness arrive and not a value that was
        // already true.
        EXPECT_FALSE(controller->isPresentationContentReady.get());
        ASSERT_TRUE(runUntil([&] { return controller->isPresentationContentReady.get(); }, testing::kPageTimeout));
        testing::spin(0.3);
        // Measured from the X11 window, after a short settling time, so a size that was merely
        // requested does not pass.
        auto frame = x11::frameOf(*window());
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, width);
        EXPECT_EQ(frame->height, height);
    }

    std::unique_ptr<PresentationSessionController> controller;
};

TEST_F(PresentationWebDisplay, ALoopbackWebsiteIsPresentedAtItsWidthAndStops) {
    LoopbackServer server;
    server.page("/", kSitePage);
    presentUntilReady(std::make_shared<WebsitePresentationSurface>(server.url("/")), PresentationLoadingKind::website,
                      900, 560);
    EXPECT_TRUE(controller->isPresenting.get());
    controller->stopPresentation(true);
    testing::spin(0.2);
    EXPECT_FALSE(controller->isPresenting.get());
    EXPECT_EQ(window(), nullptr);
}

TEST_F(PresentationWebDisplay, APrototypeShapedPageIsPresentedThroughTheFigmaSurface) {
    testing::LoopbackPrototypes allow;
    LoopbackServer server;
    server.page("/proto/AbC/Shop", kPrototypePage);
    // Both sizes are 4:3 and the second is twice the first (400 × 2 = 800, 300 × 2 = 600); the
    // second is also the window size requested below.
    auto surface = std::make_shared<FigmaPresentationSurface>(*Url::parse(server.url("/proto/AbC/Shop")),
                                                              Size{400, 300}, Size{800, 600});
    presentUntilReady(surface, PresentationLoadingKind::figma, 800, 600);
    controller->stopPresentation(true);
    testing::spin(0.2);
    EXPECT_EQ(window(), nullptr);
}

}  // namespace
}  // namespace velra
