// A save killed at any moment leaves a store that loads: a child process saves in a loop (new
// sessions and screenshots, small real PNGs) and reports each finished save; the test kills it at
// random moments and loads after every kill.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "recents/store_fixtures.h"
#include "support/Sanitizers.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

// The child: continues from what the store holds, so every round picks up where the last left.
[[noreturn]] void runSaveChild(const fs::path& folder, const fs::path& root) {
    RecentSessionsStore store(folder, root);
    auto sessions = store.load(kStoreAccount).sessions;
    long n = sessions.empty() ? 0 : std::stol(sessions.front().title);
    for (;;) {
        ++n;
        if (sessions.empty() || n % 4 == 1) {
            RecentPresentationSession session;
            session.id = Uuid::generate();
            session.ownerAccountID = kStoreAccount;
            session.date = static_cast<double>(n);
            session.shotsFolderURL = root / ("Session " + std::to_string(n));
            session.previewImage = ImageSource::bitmap(Image::filled(16, 10, 0xFF000000u | static_cast<std::uint32_t>(n)));
            fs::create_directories(*session.shotsFolderURL);
            sessions.insert(sessions.begin(), std::move(session));
            if (sessions.size() > 8) sessions.pop_back();
        }
        auto& newest = sessions.front();
        const fs::path file = *newest.shotsFolderURL / ("Screenshot " + std::to_string(n) + ".png");
        // The screenshot whole before the save names it (a kill leaves no power loss to flush for).
        writeBytes(fs::path(file) += ".part", smallPNG(6, 4, 0xFF000000u | static_cast<std::uint32_t>(n * 7919)));
        std::error_code ec;
        fs::rename(fs::path(file) += ".part", file, ec);
        if (ec) std::_Exit(2);
        newest.fullScreenScreenshots.push_back({Uuid::generate(), ImageSource::file(file, 6, 4), file, static_cast<double>(n)});
        newest.title = std::to_string(n);
        RecentSessionsStore::SaveRequest request;
        for (const auto& session : sessions) {
            request.records.push_back(RecentSessionsStore::savedRecord(session, kStoreAccount));
            request.previews.push_back({session.id, session.previewImage});
        }
        if (!store.save(request)) std::_Exit(3);
        const std::string line = std::to_string(n) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) std::_Exit(4);
    }
}

struct StoreChild {
    pid_t pid = -1;
    int output = -1;
};

// A forked copy of this process (the test runs alone in it, on one thread) that saves until it
// is killed, writing each finished save's number to a pipe.
StoreChild startChild(const fs::path& folder, const fs::path& root) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDERR_FILENO);
        Logger::setSinkForTesting(nullptr);
        runSaveChild(folder, root);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return {};
    }
    return {pid, pipeFds[0]};
}

// The last number in what the child wrote; `last` when it wrote none. Reads until `stopAtFirst`
// gives one line, or to the end.
long readReports(int fd, long last, bool stopAtFirst) {
    std::string pending;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            last = std::stol(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        if (stopAtFirst && pending.empty()) return last;
    }
    return last;
}

int temporaryFiles(const fs::path& folder) {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++count;
    return count;
}

TEST_F(StoreTest, KilledSavesLeaveTheLastFinishedOrTheOneInFlight) {
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> delayMicroseconds(0, 15000);
    long finished = 0;
    constexpr int kRounds = roundsForThisBuild(300);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        StoreChild child = startChild(folder, root);
        ASSERT_GT(child.pid, 0);
        // Kill after the first save of this run, somewhere in the ones that follow.
        finished = readReports(child.output, finished, true);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ::kill(child.pid, SIGKILL);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself, status " << status;
        finished = readReports(child.output, finished, false);
        ::close(child.output);

        std::string error;
        auto records = RecentSessionsStore::decodeRecords(file("sessions.json"), &error);
        ASSERT_TRUE(records) << error;
        ASSERT_FALSE(records->empty());
        const long stored = std::stol(records->front().title);
        ASSERT_TRUE(stored == finished || stored == finished + 1) << "stored " << stored << ", finished " << finished;
        if (fs::exists(folder / "sessions.previous.json")) {
            ASSERT_TRUE(RecentSessionsStore::decodeRecords(file("sessions.previous.json"))) << "the backup decodes";
        }
        // At most the file of the save just killed; the next run's first save removes it.
        ASSERT_LE(temporaryFiles(folder), 1);
        finished = stored;
    }
    // Every round made progress, and what is stored loads.
    EXPECT_GE(finished, kRounds);
    EXPECT_FALSE(store().load(kStoreAccount).sessions.empty());
}

}  // namespace
}  // namespace velra::testing
