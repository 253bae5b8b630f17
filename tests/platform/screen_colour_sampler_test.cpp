// Without an X display the eyedropper's sampler completes with none, from the main loop.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/X11ScreenColourSampler.h"
#include "support/MainLoop.h"

namespace velra {
namespace {

TEST(ScreenColourSampler, WithoutADisplayCompletesWithNone) {
    const char* was = std::getenv("DISPLAY");
    const std::string saved = was ? was : "";
    unsetenv("DISPLAY");
    std::optional<std::optional<VelraSampledColour>> got;
    {
        auto sampler = std::make_shared<x11::ScreenColourSampler>();
        sampler->show([&](std::optional<VelraSampledColour> c) { got = c; });
        EXPECT_FALSE(got);
        EXPECT_TRUE(testing::pumpUntil([&] { return got.has_value(); }, nullptr, 5));
    }
    if (was) setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->has_value());
}

}  // namespace
}  // namespace velra
