// A screenshot that cannot be written while presenting: the presenter, who sees only the
// presentation and has no desktop notification service here, is told inside the presentation
// window. Pictures is made read-only (a bind of its own, in a mount namespace of this test
// binary's own) once the presentation runs.
#include <gtest/gtest.h>

#include "core/UserDefaults.h"
#include "support/PrivateMounts.h"
#include "support/ScreenPicture.h"
#include "support/ShotRounds.h"
#include "support/TestEnvironment.h"

namespace {
const bool kNoticeMountNamespace = velra::testing::enterPrivateMountNamespace();
}  // namespace

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

// Pixels of the notice's look in the band below the window's top edge, across its middle: light
// grey (its text and icon, white on the dark capsule). The poster there is blue and purple, never
// grey.
int noticePixels(const Image& screen, const Geometry& window) {
    int count = 0;
    for (int y = window.y + 30; y < window.y + 130; ++y)
        for (int x = window.x + window.width / 2 - 250; x < window.x + window.width / 2 + 250; ++x) {
            const std::uint32_t p = screen.pixelAt(x, y);
            const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            if (r > 120 && std::abs(r - g) < 14 && std::abs(g - b) < 14 && std::abs(r - b) < 14) ++count;
        }
    return count;
}

TEST(ShotNoticeDisplay, AShotThatCannotBeWrittenIsToldInsideThePresentation) {
    if (!kNoticeMountNamespace) GTEST_SKIP() << "mounting needs root and a mount namespace of our own";
    const fs::path folder = artifactsDir() / "shot-notice";
    fs::create_directories(folder);
    fs::remove(folder / "velra.log");
    ShotRounds rounds(testHome() / "Launch_Poster-v2.png", folder / "velra.log");
    ASSERT_TRUE(rounds.ready()) << "needs Xvfb and dbus-daemon";
    // The tutorial has nothing to do with this.
    UserDefaults::standard().setBool("velra.suppressesPresentationTutorials", true);
    ASSERT_TRUE(rounds.launchPresenting()) << "no presentation listening for chords";

    std::optional<Geometry> window;
    ImageRef screen;
    // The poster shows, with nothing over its top.
    ASSERT_TRUE(waitUntil(
        [&] {
            window = windowTitled(rounds.display(), "Velra Presentation");
            screen = window ? captureWholeScreen() : nullptr;
            if (!screen) return false;
            const std::uint32_t p = screen->pixelAt(window->x + window->width / 2, window->y + window->height / 2);
            return (p & 0xFF) > 150 && noticePixels(*screen, *window) == 0;
        },
        60))
        << "the poster did not show";

    const fs::path pictures = testHome() / "Pictures";
    ASSERT_TRUE(mountReadOnly(pictures));
    struct Unmount {
        fs::path folder;
        ~Unmount() {
            while (unmount(folder)) {
            }
        }
    } unmountAtEnd{pictures};

    rounds.chord();
    const bool told = waitUntil(
        [&] {
            screen = captureWholeScreen();
            return screen && noticePixels(*screen, *window) > 150;
        },
        30);
    if (screen) codec::writePNG(*screen, folder / "notice.png");
    EXPECT_TRUE(told) << "the presenter saw nothing";
    EXPECT_TRUE(ShotRounds::screenshotFiles().empty());
    // A short-lived notice: it goes again.
    EXPECT_TRUE(waitUntil(
        [&] {
            screen = captureWholeScreen();
            return screen && noticePixels(*screen, *window) == 0;
        },
        30))
        << "the notice stayed";

    const auto status = rounds.end(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
}  // namespace velra::testing
