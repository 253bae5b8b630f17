#pragma once
// Pictures of what the screen shows, for display tests to check and to save for a look.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/Image.h"
#include "platform/X11ScreenCapture.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"

namespace velra::testing {

// What the screen shows in a rectangle of root coordinates (pixels).
inline ImageRef captureScreen(int x, int y, int width, int height) {
    x11::X11ScreenCaptureBackend screen(1);
    return screen.grabRoot(x, y, width, height, false);
}

// What the whole test screen shows (a rectangle reaching past the screen gives no picture at all).
inline ImageRef captureWholeScreen() {
    const ScreenSize size = testScreenSize();
    return captureScreen(0, 0, size.width, size.height);
}

// What the screen shows in a rectangle, saved as test-artifacts/<folder>/<name>.png.
inline ImageRef savedScreenPicture(int x, int y, int width, int height, const std::string& folder,
                                   const std::string& name) {
    auto image = captureScreen(x, y, width, height);
    if (image) {
        std::filesystem::create_directories(artifactsDir() / folder);
        EXPECT_TRUE(codec::writePNG(*image, artifactsDir() / folder / (name + ".png")));
    }
    return image;
}

}  // namespace velra::testing
