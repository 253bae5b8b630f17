// The real executable presenting while Pictures is full: the screenshot it cannot write is kept,
// the presenter hears of it from the desktop (the home's toast is behind the presentation), and
// once there is room it is written, before the next one, and both are listed when the process ends.
// A tmpfs of a few hundred kilobytes stands in for the full disk, in a mount namespace of this test
// binary's own; a notification server of the test's own stands in for the desktop's.
#include <gtest/gtest.h>

#include "support/FakeNotifications.h"
#include "support/PrivateMounts.h"
#include "support/ShotRounds.h"
#include "support/TestEnvironment.h"

namespace {
const bool kPrivateMounts = velra::testing::enterPrivateMountNamespace();
}  // namespace

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKeptNotSaved = "Screenshot kept in Velra, but couldn\u2019t be saved to Pictures.";

TEST(ShotsFullDiskDisplay, AScreenshotOnAFullDiskIsKeptThePresenterToldAndItIsWrittenOnceThereIsRoom) {
    if (!kPrivateMounts) GTEST_SKIP() << "mounting needs root and a mount namespace of our own";
    const fs::path pictures = testHome() / "Pictures";
    ASSERT_TRUE(mountSmallDisk(pictures, 256));
    struct Unmount {
        fs::path folder;
        ~Unmount() {
            while (unmount(folder)) {
            }
        }
    } unmountAtEnd{pictures};
    // Full before the launch: the session's folder cannot be made when the presentation starts.
    const fs::path filler = fillDisk(pictures);

    const auto log = artifactsDir() / "shots-kill" / "FullDisk.log";
    fs::create_directories(log.parent_path());
    fs::remove(log);
    ShotRounds rounds(testHome() / "Launch_Poster-v2.png", log);
    ASSERT_TRUE(rounds.ready()) << "needs Xvfb and dbus-daemon";
    FakeNotifications notifications(rounds.busAddress());
    ASSERT_TRUE(notifications.ready());
    ASSERT_TRUE(rounds.launchPresenting()) << "no presentation listening for chords";

    rounds.chord();
    EXPECT_TRUE(waitUntil([&] { return !notifications.summaries().empty(); }, 30)) << "the presenter was not told";
    if (!notifications.summaries().empty()) EXPECT_EQ(notifications.summaries()[0], kKeptNotSaved);
    EXPECT_TRUE(ShotRounds::screenshotFiles().empty());

    fs::remove(filler);
    rounds.chord();
    EXPECT_TRUE(waitUntil([&] { return ShotRounds::screenshotFiles().size() == 2; }, 30))
        << ShotRounds::screenshotFiles().size() << " written";
    EXPECT_TRUE(waitUntil([&] { return notifications.closed() > 0; }, 10)) << "the notification stayed";
    EXPECT_EQ(notifications.summaries().size(), 1u);

    const auto status = rounds.end(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const auto disk = ShotRounds::disk();
    EXPECT_EQ(disk.screenshots.size(), 2u);
    EXPECT_TRUE(disk.listDecodes) << disk.listError;
    EXPECT_TRUE(disk.unlisted.empty());
}

}  // namespace
}  // namespace velra::testing
