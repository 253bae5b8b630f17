#pragma once
// Rounds of the real executable presenting: a returning user's home on a display and a session
// bus of its own, the poster presented from launch (VELRA_PRESENT_AT_LAUNCH), Shift+Super+3
// chords sent by XTest, the process ended by a signal at a chosen moment, and what the shots
// folder and the recents store hold afterwards. Shared by the kill tests and the stress tool in
// bench/, so it needs no test framework: the caller gives the home (its HOME and XDG variables
// already set in this process, which the executable inherits) and the file for its output.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Files.h"
#include "core/Url.h"
#include "recents/RecentSessionsStore.h"
#include "support/Pixels.h"
#include "support/PrivateDisplay.h"
#include "support/VelraProcess.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra::testing {

class ShotRounds {
public:
    // What the disk holds after a round.
    struct Disk {
        std::vector<std::filesystem::path> screenshots;  // visible PNGs in session folders
        std::vector<std::filesystem::path> unlisted;     // of those, the ones "sessions.json" leaves out
        std::vector<std::filesystem::path> temporaries;  // half-written files anywhere under the root
        bool listExists = false;                         // "sessions.json" is there
        bool listDecodes = false;                        // ... and decodes
        std::string listError;
    };

    ShotRounds(std::filesystem::path poster, std::filesystem::path log)
        : poster_(std::move(poster)), log_(std::move(log)) {
        dpy_ = display_.ok() ? XOpenDisplay(nullptr) : nullptr;
        if (dpy_) input_.emplace(dpy_);
        // Keys a little apart, as fingers are: a press in the same millisecond as the same key's
        // release reads as the keyboard's own repeat.
        if (input_) input_->setKeyGap(std::chrono::milliseconds(4));
        setReturningUser();
        posterWritten_ = writePoster(poster_);
    }
    ~ShotRounds() {
        app_ = Child();
        input_.reset();
        if (dpy_) XCloseDisplay(dpy_);
    }
    ShotRounds(const ShotRounds&) = delete;
    ShotRounds& operator=(const ShotRounds&) = delete;

    bool ready() const { return dpy_ && !bus_.address.empty() && posterWritten_; }
    Display* display() const { return dpy_; }
    const std::string& busAddress() const { return bus_.address; }
    XInput& input() { return *input_; }
    pid_t pid() const { return app_.pid; }

    // Starts the executable and waits until it presents with its chord listener in place; whether
    // it did within `seconds`.
    bool launchPresenting(double seconds = 60, std::vector<std::pair<std::string, std::string>> environment = {}) {
        const int listeners = logCount("Capture listener installed");
        LaunchOptions options;
        options.output = log_;
        options.environment = std::move(environment);
        options.environment.push_back({"VELRA_PRESENT_AT_LAUNCH", poster_.string()});
        app_ = start(bus_.address, options);
        if (app_.pid <= 0) return false;
        const bool tracking = waitUntil(
            [&] { return logCount("Capture listener installed") > listeners || hasEnded(); },
            seconds);
        // The server enables the listener's context as it reads its request; a moment more makes
        // sure that happens before the first chord's keys.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return tracking && logCount("Capture listener installed") > listeners;
    }

    void chord() { input_->keyChord({XK_Shift_L, XK_Super_L, XK_3}); }

    // Sends `signal` and waits for the process to end; its wait status, or none when it did not.
    std::optional<int> end(int signal, double seconds = 60) {
        if (app_.pid <= 0) return std::nullopt;
        ::kill(app_.pid, signal);
        if (!app_.waitExit(seconds)) return std::nullopt;
        return app_.status;
    }

    // Lines of the executable's output (over every launch) holding `needle`.
    int logCount(const std::string& needle) const {
        std::ifstream in(log_);
        std::string line;
        int count = 0;
        while (std::getline(in, line)) count += line.find(needle) != std::string::npos ? 1 : 0;
        return count;
    }
    // Full-screen frames the executable reports captured, over every launch.
    int framesCaptured() const { return logCount("Legacy display frame available"); }

    static std::filesystem::path shotsRoot() { return files::picturesDir() / "My Velra Shots"; }
    static std::filesystem::path storeFolder() {
        return files::appDataDir() / "Accounts" / kReturningAccountID / "RecentSessions";
    }

    // Visible PNGs directly inside the session folders.
    static std::vector<std::filesystem::path> screenshotFiles() {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (const auto& folder : std::filesystem::directory_iterator(shotsRoot(), ec)) {
            if (!folder.is_directory(ec)) continue;
            for (const auto& entry : std::filesystem::directory_iterator(folder.path(), ec)) {
                const std::string name = entry.path().filename().string();
                if (!name.empty() && name[0] != '.' && entry.path().extension() == ".png") out.push_back(entry.path());
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    static Disk disk() {
        Disk out;
        out.screenshots = screenshotFiles();
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(shotsRoot(), ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const std::string name = it->path().filename().string();
            const auto tmp = name.find(".tmp-");
            if (tmp == std::string::npos) continue;
            // A write of a process still running is under way (a session folder made on a worker),
            // not left half-written: its name carries the writer's pid.
            const pid_t writer = static_cast<pid_t>(std::atoi(name.c_str() + tmp + 5));
            if (writer > 0 && ::kill(writer, 0) == 0) continue;
            out.temporaries.push_back(it->path());
        }
        std::set<std::filesystem::path> listed;
        std::ifstream in(storeFolder() / "sessions.json");
        if (in) {
            out.listExists = true;
            std::stringstream text;
            text << in.rdbuf();
            if (auto records = RecentSessionsStore::decodeRecords(text.str(), &out.listError)) {
                out.listDecodes = true;
                for (const auto& record : *records)
                    for (const auto& shot : record.screenshots)
                        if (auto url = Url::parse(shot.fileURL); url && url->isFile())
                            listed.insert(std::filesystem::path(url->filePath()).lexically_normal());
            }
        } else {
            out.listError = "no sessions.json";
        }
        for (const auto& shot : out.screenshots)
            if (!listed.count(shot.lexically_normal())) out.unlisted.push_back(shot);
        return out;
    }

    // The disk once the list holds every screenshot, or as it is after `seconds` (the launch's
    // own save goes on a worker).
    static Disk diskOnceListed(double seconds) {
        Disk now = disk();
        waitUntil(
            [&] {
                now = disk();
                return (now.listDecodes || !now.listExists) && now.unlisted.empty();
            },
            seconds);
        return now;
    }

private:
    // Whether the process has ended, without reaping it.
    bool hasEnded() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(app_.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
    }

    std::filesystem::path poster_;
    std::filesystem::path log_;
    PrivateDisplay display_;
    Display* dpy_ = nullptr;
    PrivateBus bus_;
    std::optional<XInput> input_;
    Child app_;
    bool posterWritten_ = false;
};

}  // namespace velra::testing
