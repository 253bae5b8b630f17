// The eyedropper's sampler on an X server of this test's own: the pointer and keyboard grabbed on
// the root, the loupe following the pointer, a click reading the pixel under it from a pure red
// window, Escape and a grab another client holds completing with none, and a handler that releases
// the sampler it was called from.

#include <gtest/gtest.h>

#include <optional>

#include "platform/X11ScreenColourSampler.h"
#include "support/MainLoop.h"
#include "support/PrivateDisplay.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

using testing::pumpFor;
using testing::pumpUntil;
using Result = std::optional<std::optional<VelraSampledColour>>;

class ScreenColourSamplerDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static testing::PrivateDisplay display;
        ASSERT_TRUE(display.ok());
    }
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
    }
    void TearDown() override {
        if (red) XDestroyWindow(display, red);
        XCloseDisplay(display);
    }

    // A pure red override-redirect window at (x, y), 80 × 80, shown and drawn.
    void showRedWindow(int x, int y) {
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.background_pixel = 0xFF0000;
        red = XCreateWindow(display, DefaultRootWindow(display), x, y, 80, 80, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
        XMapRaised(display, red);
        XSync(display, False);
        pumpFor(0.1);
    }
    // The loupe's position on the screen.
    std::pair<int, int> loupeOrigin(const x11::ScreenColourSampler& sampler) {
        XWindowAttributes a{};
        XGetWindowAttributes(display, sampler.loupeWindow(), &a);
        return {a.x, a.y};
    }

    Display* display = nullptr;
    ::Window red = 0;
};

TEST_F(ScreenColourSamplerDisplay, AClickReadsThePixelUnderThePointer) {
    showRedWindow(300, 300);
    testing::XInput input(display);
    input.moveTo(100, 100);
    XSync(display, False);

    auto sampler = std::make_shared<x11::ScreenColourSampler>();
    Result got;
    sampler->show([&](std::optional<VelraSampledColour> c) { got = c; });
    ASSERT_TRUE(sampler->isSampling());
    ASSERT_NE(sampler->loupeWindow(), 0u);
    EXPECT_EQ(loupeOrigin(*sampler), std::make_pair(100 + x11::ScreenColourSampler::kLoupeGap,
                                                    100 + x11::ScreenColourSampler::kLoupeGap));

    input.moveTo(340, 340);
    EXPECT_TRUE(pumpUntil([&] { return loupeOrigin(*sampler).first == 340 + x11::ScreenColourSampler::kLoupeGap; },
                          nullptr, 5))
        << "the loupe follows the pointer";
    // Near the screen's far corner it flips to the pointer's other side.
    const int w = DisplayWidth(display, DefaultScreen(display)), h = DisplayHeight(display, DefaultScreen(display));
    input.moveTo(w - 5, h - 5);
    EXPECT_TRUE(pumpUntil([&] { return loupeOrigin(*sampler).first < w - 5; }, nullptr, 5));
    input.moveTo(340, 340);
    pumpFor(0.1);
    EXPECT_FALSE(got) << "nothing is taken before the click";

    input.click();
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }, nullptr, 5));
    ASSERT_TRUE(got->has_value());
    const VelraSampledColour c = **got;
    EXPECT_DOUBLE_EQ(c.srgb.red, 1);
    EXPECT_DOUBLE_EQ(c.srgb.green, 0);
    EXPECT_DOUBLE_EQ(c.srgb.blue, 0);
    EXPECT_DOUBLE_EQ(c.alpha, 1);
    EXPECT_FALSE(sampler->isSampling());
    EXPECT_EQ(sampler->loupeWindow(), 0u);

    // The grab is gone: this client can take the pointer now.
    EXPECT_EQ(XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                           None, None, CurrentTime),
              GrabSuccess);
    XUngrabPointer(display, CurrentTime);
}

TEST_F(ScreenColourSamplerDisplay, EscapeCancelsAndTheHandlerMayReleaseTheSampler) {
    testing::XInput input(display);
    auto sampler = std::make_shared<x11::ScreenColourSampler>();
    Result got;
    sampler->show([&](std::optional<VelraSampledColour> c) {
        got = c;
        sampler.reset();  // as the picker does: the sampler goes inside its own completion
    });
    ASSERT_TRUE(sampler->isSampling());
    input.keyChord({XK_Escape});
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }, nullptr, 5));
    EXPECT_FALSE(got->has_value());
    EXPECT_FALSE(sampler);
}

TEST_F(ScreenColourSamplerDisplay, APointerHeldByAnotherClientCompletesWithNone) {
    ASSERT_EQ(XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                           None, None, CurrentTime),
              GrabSuccess);
    XSync(display, False);
    x11::ScreenColourSampler sampler;
    Result got;
    sampler.show([&](std::optional<VelraSampledColour> c) { got = c; });
    EXPECT_FALSE(sampler.isSampling());
    EXPECT_EQ(sampler.loupeWindow(), 0u);
    EXPECT_FALSE(got) << "the handler never runs inside show";
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }, nullptr, 5));
    EXPECT_FALSE(got->has_value());
    XUngrabPointer(display, CurrentTime);

    // So does a keyboard held elsewhere, letting go of the pointer it took.
    ASSERT_EQ(XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(display, False);
    x11::ScreenColourSampler second;
    got.reset();
    second.show([&](std::optional<VelraSampledColour> c) { got = c; });
    EXPECT_FALSE(second.isSampling());
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }, nullptr, 5));
    EXPECT_FALSE(got->has_value());
    XUngrabKeyboard(display, CurrentTime);
    EXPECT_EQ(XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                           None, None, CurrentTime),
              GrabSuccess);
    XUngrabPointer(display, CurrentTime);
}

TEST_F(ScreenColourSamplerDisplay, DestroyedWhileSamplingLetsGo) {
    {
        x11::ScreenColourSampler sampler;
        sampler.show([](std::optional<VelraSampledColour>) { ADD_FAILURE() << "no completion after the end"; });
        ASSERT_TRUE(sampler.isSampling());
    }
    pumpFor(0.1);
    EXPECT_EQ(XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                           None, None, CurrentTime),
              GrabSuccess);
    XUngrabPointer(display, CurrentTime);
}

}  // namespace
}  // namespace velra
