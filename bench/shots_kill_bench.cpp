// A stress tool rather than a timing: the real executable presents a poster (a returning user, on a
// display and session bus of its own), takes one to three full-screen screenshots by the chord and
// is killed with SIGKILL at a random moment after the last one, round after round; every few rounds
// it is told to end with SIGTERM, SIGINT or SIGHUP right after five chords instead. After each end
// the next launch must list every full-screen PNG that reached its name, leave no half-written file
// and keep the list decodable; after a signal the five screenshots must already be written and
// listed. The figures: rounds, screenshots captured, written, listed, and every fault seen.
//
//   ninja -C build bench && build/bench/shots_kill_bench [--rounds 300] [--seed 1] [--signal-every 10]
//
// Needs Xvfb and dbus-daemon, like the display tests; runs in a temporary HOME of its own.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/ShotRounds.h"

namespace fs = std::filesystem;
using velra::testing::ShotRounds;

namespace {

struct Figures {
    int rounds = 0, killRounds = 0, signalRounds = 0;
    int chords = 0;
    int launchFailures = 0;
    int unlistedAfterRelaunch = 0;     // screenshots on disk the next launch did not list
    int roundsWithUnlisted = 0;
    int temporariesLeft = 0;           // half-written files the next launch left
    int undecodableLists = 0;
    int signalShortfalls = 0;          // screenshots a signal's end did not write or list
    int badExits = 0;                  // a signal's end not with status 0
    std::vector<double> launchSeconds;
    std::vector<int> killDelays;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void check(const ShotRounds::Disk& disk, Figures& f, const char* when, int round) {
    if (!disk.unlisted.empty()) {
        f.unlistedAfterRelaunch += static_cast<int>(disk.unlisted.size());
        ++f.roundsWithUnlisted;
        for (const auto& p : disk.unlisted) std::fprintf(stderr, "round %d, %s: not listed: %s\n", round, when, p.c_str());
    }
    if (!disk.temporaries.empty()) {
        f.temporariesLeft += static_cast<int>(disk.temporaries.size());
        for (const auto& p : disk.temporaries) std::fprintf(stderr, "round %d, %s: left: %s\n", round, when, p.c_str());
    }
    if ((disk.listExists || !disk.screenshots.empty()) && !disk.listDecodes) {
        ++f.undecodableLists;
        std::fprintf(stderr, "round %d, %s: list: %s\n", round, when, disk.listError.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 300;
    unsigned seed = 1;
    int signalEvery = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed")) seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--signal-every")) signalEvery = std::atoi(argv[i + 1]);
    }
    if (!std::getenv("VELRA_EXECUTABLE")) setenv("VELRA_EXECUTABLE", VELRA_BENCH_EXECUTABLE, 1);

    // A home of its own, as the tests have.
    char pattern[] = "/tmp/velra-shots-kill-XXXXXX";
    const fs::path home = mkdtemp(pattern);
    for (const char* sub : {".config", ".local/share", ".cache", "Pictures"}) fs::create_directories(home / sub);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_PICTURES_DIR", (home / "Pictures").c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);

    Figures f;
    ShotRounds shots(home / "Launch_Poster-v2.png", home / "velra.log");
    if (!shots.ready()) {
        std::fprintf(stderr, "needs Xvfb and dbus-daemon\n");
        return 2;
    }
    std::mt19937 random(seed);
    const auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!shots.launchPresenting()) {
            ++f.launchFailures;
            shots.end(SIGKILL);
            continue;
        }
        f.launchSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (round > 0) check(ShotRounds::diskOnceListed(10), f, "after the last end", round);
        ++f.rounds;

        if (signalEvery > 0 && round % signalEvery == signalEvery - 1) {
            static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
            const int signal = kSignals[(round / signalEvery) % 3];
            const std::size_t before = ShotRounds::screenshotFiles().size();
            for (int c = 0; c < 5; ++c) shots.chord();
            f.chords += 5;
            const auto status = shots.end(signal);
            ++f.signalRounds;
            if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
                ++f.badExits;
                std::fprintf(stderr, "round %d: %s ended with wait status %d\n", round, strsignal(signal), status.value_or(-1));
            }
            const auto disk = ShotRounds::disk();
            const int written = static_cast<int>(disk.screenshots.size() - before);
            if (written != 5 || !disk.unlisted.empty()) {
                f.signalShortfalls += 5 - std::min(written, 5) + static_cast<int>(disk.unlisted.size());
                std::fprintf(stderr, "round %d: %s after five chords: %d written, %zu unlisted\n", round,
                             strsignal(signal), written, disk.unlisted.size());
            }
            check(disk, f, "after the signal", round);
            continue;
        }

        const int chords = std::uniform_int_distribution<int>(1, 3)(random);
        for (int c = 0; c < chords; ++c) {
            shots.chord();
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 150)(random)));
        }
        f.chords += chords;
        const int delay = std::uniform_int_distribution<int>(0, 1000)(random);
        f.killDelays.push_back(delay);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        shots.end(SIGKILL);
        ++f.killRounds;
        if (round % 25 == 24)
            std::fprintf(stderr, "%d rounds, %zu screenshots, %d faults so far\n", round + 1,
                         ShotRounds::screenshotFiles().size(),
                         f.unlistedAfterRelaunch + f.temporariesLeft + f.undecodableLists + f.signalShortfalls + f.badExits);
    }
    // The launch after the last end.
    if (shots.launchPresenting()) check(ShotRounds::diskOnceListed(10), f, "after the last end", rounds);
    shots.end(SIGKILL);

    const auto disk = ShotRounds::disk();
    const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60;
    std::printf("shots kill stress, seed %u, %.1f minutes\n", seed, minutes);
    std::printf("  rounds                          %d (%d killed, %d signalled; %d launches failed)\n", f.rounds,
                f.killRounds, f.signalRounds, f.launchFailures);
    std::printf("  chords sent                     %d\n", f.chords);
    std::printf("  frames captured                 %d\n", shots.framesCaptured());
    std::printf("  screenshots written             %zu\n", disk.screenshots.size());
    std::printf("  listed at the end               %zu\n", disk.screenshots.size() - disk.unlisted.size());
    std::printf("  recovered at launch             %d (written, not listed when the process ended)\n",
                shots.logCount("was written but not listed; listed now"));
    std::printf("  unlisted after a relaunch       %d (in %d rounds)\n", f.unlistedAfterRelaunch, f.roundsWithUnlisted);
    std::printf("  half-written files left         %d\n", f.temporariesLeft);
    std::printf("  lists that did not decode       %d\n", f.undecodableLists);
    std::printf("  signal ends: missing or unlisted %d; exit status not 0: %d\n", f.signalShortfalls, f.badExits);
    std::printf("  launch to listening, median     %.2f s\n", median(f.launchSeconds));
    std::error_code ec;  // a file system a desktop service mounted there may stay behind
    if (!std::getenv("VELRA_KEEP_BENCH_HOME")) fs::remove_all(home, ec);
    const int faults = f.unlistedAfterRelaunch + f.temporariesLeft + f.undecodableLists + f.signalShortfalls + f.badExits;
    return faults == 0 ? 0 : 1;
}
