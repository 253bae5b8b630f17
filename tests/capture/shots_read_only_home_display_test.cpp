// The real executable presenting with a read-only HOME: its screenshots can be written nowhere
// under HOME, neither into Pictures nor into the account's data folder. Quitting first puts them
// in the user's own temporary folder that survives a restart (/var/tmp, a tmpfs of this test's
// own here) and tells the user where; the next launch, with HOME writable again, files them into
// their session and lists them. Read-only HOME and /var/tmp are mounted in a mount namespace of
// this test binary's own.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "capture/ShotDelivery.h"
#include "core/Files.h"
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

std::size_t filesIn(const fs::path& folder, const std::string& extension) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) n += entry.path().extension() == extension;
    return n;
}

TEST(ShotsReadOnlyHomeDisplay, ShotsKeptAtQuitOutsideHomeAreAnnouncedAndDeliveredByTheNextLaunch) {
    if (!kPrivateMounts) GTEST_SKIP() << "mounting needs root and a mount namespace of our own";
    MountedFolders mounted;
    ASSERT_TRUE(mountSmallDisk("/var/tmp", 64 * 1024));
    mounted.folders.push_back("/var/tmp");

    const auto log = artifactsDir() / "shots-kill" / "ReadOnlyHome.log";
    fs::create_directories(log.parent_path());
    fs::remove(log);
    ShotRounds rounds(testHome() / "Launch_Poster-v2.png", log);
    ASSERT_TRUE(rounds.ready()) << "needs Xvfb and dbus-daemon";
    FakeNotifications notifications(rounds.busAddress());
    ASSERT_TRUE(notifications.ready());
    UserDefaults::standard().flush();
    ASSERT_TRUE(mountReadOnly(testHome()));
    mounted.folders.push_back(testHome());
    ASSERT_FALSE(files::writeAtomically(testHome() / "probe", std::string_view("x"), 0600)) << "HOME is writable";

    ASSERT_TRUE(rounds.launchPresenting()) << "no presentation listening for chords";
    for (int i = 0; i < 3; ++i) rounds.chord();
    const auto unwritten = [&] { return rounds.logCount("Could not write the screenshot to the managed session folder"); };
    ASSERT_TRUE(waitUntil([&] { return unwritten() >= 3; }, 60))
        << rounds.logCount("Could not write the screenshot") << " of 3 shots failed to be written";
    EXPECT_TRUE(ShotRounds::screenshotFiles().empty());

    // The user closes the main window: before it ends, Velra keeps the shots outside HOME and says
    // where.
    Display* dpy = rounds.display();
    auto main = findWindowTitled(dpy, rounds.pid(), "Velra");
    ASSERT_TRUE(main) << "no main window";
    sendClose(dpy, main->window);
    const std::string heading = "3 screenshots couldn\u2019t be saved to Pictures";
    std::optional<Geometry> notice;
    EXPECT_TRUE(waitUntil([&] { return (notice = findWindowTitled(dpy, rounds.pid(), heading)).has_value(); }, 60))
        << "the quit was not announced";
    const fs::path kept = fs::path("/var/tmp") / ("velra-" + std::to_string(::getuid())) / "UnsavedShots" /
                          kReturningAccountID;
    EXPECT_EQ(rounds.logCount("Quitting waits for the user: " + heading), 1);
    EXPECT_EQ(rounds.logCount(kept.string()), 4) << "three kept, and the notice naming the folder";
    EXPECT_EQ(filesIn(kept, ".png"), 3u);
    EXPECT_EQ(filesIn(kept, ".json"), 3u);
    EXPECT_EQ(fs::status(kept.parent_path().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    if (notice) sendClose(dpy, notice->window);
    const auto status = rounds.end(0);
    ASSERT_TRUE(status) << "did not end once the notice was answered";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    // HOME writable again: the next launch writes them into their session, first, and lists them.
    ASSERT_TRUE(mounted.release(testHome()));
    ASSERT_TRUE(rounds.launchPresenting()) << "the second launch did not present";
    EXPECT_TRUE(waitUntil([&] { return ShotRounds::screenshotFiles().size() == 3; }, 60))
        << ShotRounds::screenshotFiles().size() << " written";
    EXPECT_TRUE(waitUntil([&] { return filesIn(kept, ".png") == 0; }, 10));
    const auto ended = rounds.end(SIGTERM);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0);
    const auto disk = ShotRounds::disk();
    EXPECT_EQ(disk.screenshots.size(), 3u);
    EXPECT_TRUE(disk.listDecodes) << disk.listError;
    EXPECT_TRUE(disk.unlisted.empty()) << disk.unlisted.size() << " not listed";
    EXPECT_EQ(filesIn(kept, ".json"), 0u);
}

}  // namespace
}  // namespace velra::testing
