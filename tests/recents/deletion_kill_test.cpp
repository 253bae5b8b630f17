// Deletions killed at any moment lose nothing: a child process runs the real home model with the real recents
// store and the real Trash, deleting screenshots and sessions (some undone) and letting their windows run out
// on its virtual clock; the test kills it at random moments and checks after every kill that each screenshot
// ever written is in its folder or in the Trash (never neither, never both), byte for byte as written, and
// that the recents store still reads.

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "core/Files.h"
#include "home/home_harness.h"
#include "recents/RecentSessionsStore.h"
#include "recents/store_fixtures.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> shotBytes(long n) { return smallPNG(6, 4, 0xFF000000u | std::uint32_t(n * 7919 % 0xFFFFFF)); }

struct DeletionKillTest : HomeTest {
    fs::path log = testHome() / "written.log";

    // Every screenshot written so far: its number and where it was written.
    std::vector<std::pair<long, fs::path>> written() const {
        std::vector<std::pair<long, fs::path>> out;
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            const auto tab = line.find('\t');
            if (tab == std::string::npos) continue;
            out.push_back({std::stol(line.substr(0, tab)), line.substr(tab + 1)});
        }
        return out;
    }

    void note(long n, const fs::path& file) {
        const std::string line = std::to_string(n) + "\t" + file.string() + "\n";
        const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, line.data(), line.size()) != ssize_t(line.size())) std::_Exit(5);
        ::close(fd);
    }

    // The child: picks up the stored recents and deletes until it is killed.
    [[noreturn]] void runChild() {
        home->recents().recentsStore = {};
        signIn();
        completeSetUp();
        restAfterEntrance(3);
        // GLib's worker threads do not survive the fork: the store is read on this one.
        home->recents().readStore = [](std::function<void()> read, std::function<void()> land) {
            read();
            land();
        };
        home->recents().loadRecentSessions();
        long next = long(written().size());
        std::mt19937 random(std::uint32_t(::getpid()));
        for (long round = 0;; ++round) {
            auto sessions = home->recents().recentSessions.get();
            if (sessions.empty() || sessions[0].fullScreenScreenshots.size() < 2) {
                Session s;
                s.id = Uuid::generate();
                s.ownerAccountID = kHomeAccount;
                s.date = double(round);
                s.title = "Kill";
                s.previewImage = ImageSource::bitmap(Image::filled(16, 10, 0xFF335577));
                const auto folder =
                    VelraShotsStorage::shared().createSessionFolder("Kill", VelraShotsStorage::Clock::now());
                if (!folder) std::_Exit(2);
                s.shotsFolderURL = *folder;
                for (int k = 0; k < 3; ++k, ++next) {
                    const fs::path file = *folder / ("Shot " + std::to_string(next) + ".png");
                    writeBytes(fs::path(file) += ".part", shotBytes(next));
                    std::error_code ec;
                    fs::rename(fs::path(file) += ".part", file, ec);
                    if (ec) std::_Exit(3);
                    note(next, file);
                    s.fullScreenScreenshots.push_back(
                        {Uuid::generate(), ImageSource::file(file, 6, 4), file, double(k)});
                }
                sessions.insert(sessions.begin(), s);
                home->recents().recentSessions = sessions;
            }
            sessions = home->recents().recentSessions.get();
            const bool wholeSession = round % 5 == 4;
            const Session& target = wholeSession ? sessions.back() : sessions.front();
            home->recents().selectedRecentSessionID = target.id;
            home->recents().isRecentSessionTransitioning = false;
            if (wholeSession) {
                home->recents().deleteRecentSession(target.id);
            } else {
                const auto& shots = target.fullScreenScreenshots;
                home->recents().confirmScreenshotDeletion(target.id, shots[random() % shots.size()].id);
            }
            if (round % 4 == 1) {
                runFor(double(random() % 300) / 100);
                home->recents().undoScreenshotDeletion();
                home->recents().undoSessionDeletion();
            }
            for (int step = 0; step < 160; ++step) runFor(0.05);
            const std::string line = std::to_string(round) + "\n";
            if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) std::_Exit(4);
        }
    }
};

struct Child {
    pid_t pid = -1;
    int output = -1;
};

// Waits for the child's first finished round (or its end).
bool awaitFirstRound(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[256];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        return ::read(fd, buffer, sizeof buffer) > 0;
    }
    return false;
}

// What the Trash holds, by the path each item had before it was trashed (from its .trashinfo): a kill between
// GLib writing an item's info and moving it leaves that info behind, so the next trashing of the same name
// gets a numbered name and only the info tells where it came from. Items inside a trashed folder count too.
std::map<fs::path, fs::path> trashedByOriginalPath(const fs::path& trash) {
    std::map<fs::path, fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(trash / "info", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path info = it->path();
        if (info.extension() != ".trashinfo") continue;
        const fs::path item = trash / "files" / info.stem();
        if (!fs::exists(item)) continue;
        std::ifstream in(info);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("Path=", 0) != 0) continue;
            gchar* unescaped = g_uri_unescape_string(line.c_str() + 5, nullptr);
            const fs::path original = unescaped ? unescaped : "";
            g_free(unescaped);
            out[original] = item;
            std::error_code walk;
            for (fs::recursive_directory_iterator inner(item, walk), stop; !walk && inner != stop; inner.increment(walk))
                out[original / fs::relative(inner->path(), item)] = inner->path();
        }
    }
    return out;
}

TEST_F(DeletionKillTest, EveryScreenshotIsInItsFolderOrInTheTrashWhateverTheMomentOfTheKill) {
    // Where the child's GLib puts the Trash: the data folder of this process's environment.
    const fs::path trash = fs::path(g_get_user_data_dir()) / "Trash";
    const fs::path store = testHome() / ".local/share/velra/Accounts" / kHomeAccount / "RecentSessions";
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> delayMicroseconds(0, 20000);
    constexpr int kRounds = 40;
    std::size_t trashedSeen = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round));
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, STDERR_FILENO);
            Logger::setSinkForTesting(nullptr);
            runChild();
        }
        ::close(pipeFds[1]);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(awaitFirstRound(pipeFds[0]));
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself, status " << status;

        const auto inTrash = trashedByOriginalPath(trash);
        trashedSeen = 0;
        for (const auto& [n, file] : written()) {
            const bool inPlace = fs::exists(file);
            const auto trashed = inTrash.find(file);
            const bool isTrashed = trashed != inTrash.end();
            ASSERT_NE(inPlace, isTrashed) << file << (inPlace ? " is in both places" : " is nowhere");
            trashedSeen += isTrashed;
            const auto bytes = files::readAll(inPlace ? file : trashed->second);
            ASSERT_TRUE(bytes && *bytes == shotBytes(n)) << file << " changed";
        }
        if (fs::exists(store / "sessions.json")) {
            std::string error;
            ASSERT_TRUE(RecentSessionsStore::decodeRecords(readText(store / "sessions.json"), &error)) << error;
        }
    }
    // The kills landed both inside windows and after commits.
    EXPECT_GT(trashedSeen, 10u);
    EXPECT_GT(written().size(), trashedSeen);
}

}  // namespace
}  // namespace velra::testing
