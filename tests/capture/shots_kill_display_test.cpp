// Screenshots of the real executable survive its end, whatever the moment: a returning user
// presents a poster, takes full-screen screenshots by the chord, and the process is killed
// (SIGKILL at a random moment after the last chord) or told to end (SIGTERM, SIGINT, SIGHUP with
// five chords just sent). After every end, the next launch lists every full-screen PNG that
// reached its name, every file under a screenshot's name is a whole PNG, no half-written file is
// left, and the list decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/Image.h"
#include "support/ShotRounds.h"
#include "support/TestEnvironment.h"

namespace velra::testing {
namespace {

std::string names(const std::vector<std::filesystem::path>& files) {
    std::string out;
    for (const auto& f : files) out += "\n  " + f.string();
    return out;
}

// What the launch after an end must find.
void expectWhole(const ShotRounds::Disk& disk, const std::string& when) {
    // No list yet is fine before the first screenshot; one that is there decodes.
    if (disk.listExists || !disk.screenshots.empty()) {
        EXPECT_TRUE(disk.listDecodes) << when << ": " << disk.listError;
    }
    EXPECT_TRUE(disk.unlisted.empty()) << when << ": on disk but not listed:" << names(disk.unlisted);
    EXPECT_TRUE(disk.temporaries.empty()) << when << ": left half-written:" << names(disk.temporaries);
    // Under its name only when whole: the image end last, and every row there.
    static constexpr std::uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    for (const auto& shot : disk.screenshots) {
        const auto bytes = files::readAll(shot);
        const bool ends = bytes && bytes->size() > 12 && std::equal(bytes->end() - 12, bytes->end(), kEnd);
        const ImageRef image = ends ? codec::decodeFile(shot) : nullptr;
        const ScreenSize screen = testScreenSize();
        EXPECT_TRUE(image && image->pixelWidth() == screen.width && image->pixelHeight() == screen.height)
            << when << ": not a whole screenshot: " << shot;
    }
}

std::filesystem::path logFor(const char* area) {
    const auto dir = artifactsDir() / area;
    std::filesystem::create_directories(dir);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');  // parameterised names end in "/<n>"
    const auto log = dir / (name + ".log");
    std::filesystem::remove(log);
    return log;
}

// Three rounds for each seed: thirty kills in all, in ten short tests that run side by side.
class ShotsKillRounds : public ::testing::TestWithParam<unsigned> {};

TEST_P(ShotsKillRounds, KilledAtRandomMomentsAfterChordsEveryWrittenScreenshotIsListedAtTheNextLaunch) {
    ShotRounds rounds(testHome() / "Launch_Poster-v2.png", logFor("shots-kill"));
    ASSERT_TRUE(rounds.ready()) << "needs Xvfb and dbus-daemon";
    std::mt19937 random(GetParam());
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(rounds.launchPresenting()) << "no presentation listening for chords";
        if (round > 0) expectWhole(ShotRounds::diskOnceListed(10), "after the kill");
        if (::testing::Test::HasFailure()) break;
        const int chords = std::uniform_int_distribution<int>(1, 3)(random);
        for (int c = 0; c < chords; ++c) {
            rounds.chord();
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 150)(random)));
        }
        // Anywhere from the capture itself to after the file and the list are written; every other
        // round within the shot's write (the encode, the journal, the flushes, the name).
        const int until = round % 2 ? 150 : 1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, until)(random)));
        ASSERT_TRUE(rounds.end(SIGKILL)) << "the process did not end";
    }
    ASSERT_TRUE(rounds.launchPresenting());
    expectWhole(ShotRounds::diskOnceListed(10), "after the last kill");
    EXPECT_TRUE(rounds.end(SIGKILL));
}

INSTANTIATE_TEST_SUITE_P(Seeds, ShotsKillRounds, ::testing::Values(20261213u, 4057u, 977u, 31337u, 8u, 1u, 5150u, 271828u, 64u, 90210u));

TEST(ShotsKillDisplay, SignalsEndTheProcessOnlyOnceEveryChordSentIsWrittenAndListed) {
    ShotRounds rounds(testHome() / "Launch_Poster-v2.png", logFor("shots-kill"));
    ASSERT_TRUE(rounds.ready()) << "needs Xvfb and dbus-daemon";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(std::string("signal ") + strsignal(signal));
        ASSERT_TRUE(rounds.launchPresenting()) << "no presentation listening for chords";
        const std::size_t before = ShotRounds::screenshotFiles().size();
        for (int c = 0; c < 5; ++c) rounds.chord();
        const auto status = rounds.end(signal);
        ASSERT_TRUE(status) << "the process did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        // The list was saved before the exit: no later launch is needed to find them.
        const auto disk = ShotRounds::disk();
        EXPECT_EQ(disk.screenshots.size(), before + 5) << names(disk.screenshots);
        expectWhole(disk, "after the signal");
    }
}

}  // namespace
}  // namespace velra::testing
