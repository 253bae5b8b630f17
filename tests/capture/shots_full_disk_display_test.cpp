// The real executable presenting while Pictures is full: the screenshot it cannot write is kept,
// the presenter hears of it from the desktop (the home's toast is behind the presentation), and
// once there is room it is written, before the next one, and both are listed when the process ends.
// A tmpfs of a few hundred kilobytes stands in for the full disk, in a mount namespace of this test
// binary's own; a notification server of the test's own stands in for the desktop's.
#include <gtest/gtest.h>

#include "capture/ShotDelivery.h"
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
    MountedFolders mounted;
    mounted.folders.push_back(pictures);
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
    if (!notifications.summaries().empty()) {
        EXPECT_EQ(notifications.summaries()[0], kKeptNotSaved);
    }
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

// Shots still unwritten when the application ends wait for the next launch, which writes them off
// its main thread before it lists the recents: they come first in their session, and every shot is
// listed when that launch ends.
TEST(ShotsFullDiskDisplay, ShotsLeftUnwrittenAtTheEndAreWrittenAndListedByTheNextLaunch) {
    if (!kPrivateMounts) GTEST_SKIP() << "mounting needs root and a mount namespace of our own";
    const fs::path pictures = testHome() / "Pictures";
    ASSERT_TRUE(mountSmallDisk(pictures, 256));
    MountedFolders mounted;
    mounted.folders.push_back(pictures);
    const fs::path filler = fillDisk(pictures);

    const auto log = artifactsDir() / "shots-kill" / "FullDiskRelaunch.log";
    fs::create_directories(log.parent_path());
    fs::remove(log);
    ShotRounds rounds(testHome() / "Launch_Poster-v2.png", log);
    ASSERT_TRUE(rounds.ready()) << "needs Xvfb and dbus-daemon";
    FakeNotifications notifications(rounds.busAddress());
    ASSERT_TRUE(notifications.ready());
    ASSERT_TRUE(rounds.launchPresenting()) << "no presentation listening for chords";
    rounds.chord();
    ASSERT_TRUE(waitUntil([&] { return !notifications.summaries().empty(); }, 30)) << "the presenter was not told";
    rounds.chord();
    EXPECT_TRUE(waitUntil([&] { return rounds.framesCaptured() >= 2; }, 30)) << "the second shot was not taken";
    auto status = rounds.end(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const fs::path waiting = unsavedShots::folder(kReturningAccountID);
    std::error_code ec;
    EXPECT_EQ(std::distance(fs::directory_iterator(waiting, ec), fs::directory_iterator()), 4)
        << "two PNGs, each described";
    EXPECT_TRUE(ShotRounds::screenshotFiles().empty());

    fs::remove(filler);
    ASSERT_TRUE(rounds.launchPresenting()) << "the second launch did not present";
    rounds.chord();
    EXPECT_TRUE(waitUntil([&] { return ShotRounds::screenshotFiles().size() == 3; }, 30))
        << ShotRounds::screenshotFiles().size() << " written";
    status = rounds.end(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(fs::is_empty(waiting, ec));
    const auto disk = ShotRounds::disk();
    ASSERT_EQ(disk.screenshots.size(), 3u);
    EXPECT_TRUE(disk.listDecodes) << disk.listError;
    EXPECT_TRUE(disk.unlisted.empty()) << disk.unlisted.size() << " not listed";
    // The kept pair opens its session's folder, in the order taken.
    std::vector<std::string> earlier;
    for (const auto& shot : disk.screenshots)
        if (shot.parent_path() == disk.screenshots.front().parent_path()) earlier.push_back(shot.filename().string());
    ASSERT_GE(earlier.size(), 2u);
    EXPECT_NE(earlier[0].find("Screenshot 1"), std::string::npos) << earlier[0];
    EXPECT_NE(earlier[1].find("Screenshot 2"), std::string::npos) << earlier[1];
}

}  // namespace
}  // namespace velra::testing
