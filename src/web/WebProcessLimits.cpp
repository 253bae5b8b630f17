#include "web/WebProcessLimits.h"

#include <signal.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"

namespace velra {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kMaximumLimit = 2048 * kMiB;
// Fractions of the limit: where WebKit starts dropping caches, where it drops all it can, and
// where it ends a process that could not shrink, short of the limit: WebKit measures itself only
// every poll interval, and the process grows meanwhile.
constexpr double kConservativeThreshold = 0.5;
constexpr double kStrictThreshold = 0.75;
constexpr double kKillThreshold = 0.9;
// The kernel's name of a web process (the first 15 characters of the program's name).
constexpr const char* kWebProcessName = "WebKitWebProces";

std::optional<WebProcessMemoryLimit>& testingLimit() {
    static std::optional<WebProcessMemoryLimit> limit;
    return limit;
}

std::uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

WebKitMemoryPressureSettings* makeSettings(const WebProcessMemoryLimit& limit) {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, std::max(limit.megabytes, 1u));
    // The kill threshold first: each setter checks the order against the others.
    webkit_memory_pressure_settings_set_kill_threshold(settings, kKillThreshold);
    webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictThreshold);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeThreshold);
    webkit_memory_pressure_settings_set_poll_interval(settings, std::max(limit.pollInterval, 0.1));
    return settings;
}

// ---- The watchdog ----
//
// A web process measures itself on its own main loop, so a page that keeps that loop busy (HTML
// that never stops coming is parsed without a pause) is never measured and never ended. A thread
// of ours measures the web processes we started from outside and ends any that is well past the
// limit; WebKit then reports the process's end to its views as it would a crash.

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    bool isWebProcess = false;
};

std::vector<ProcessEntry> listProcesses() {
    std::vector<ProcessEntry> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* entry = readdir(proc)) {
        const char* name = entry->d_name;
        if (!*name || std::strspn(name, "0123456789") != std::strlen(name)) continue;
        const std::string path = std::string("/proc/") + name + "/stat";
        FILE* file = std::fopen(path.c_str(), "r");
        if (!file) continue;
        char line[512];
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        if (!read) continue;
        // "pid (name) state ppid ...": the name may hold anything, so it ends at the last ')'.
        const char* open = std::strchr(line, '(');
        const char* close = std::strrchr(line, ')');
        if (!open || !close || close < open) continue;
        ProcessEntry process;
        process.pid = static_cast<pid_t>(std::atol(name));
        char state = 0;
        int parent = 0;
        if (std::sscanf(close + 1, " %c %d", &state, &parent) != 2 || state == 'Z') continue;
        process.parent = parent;
        process.isWebProcess = std::string(open + 1, close) == kWebProcessName;
        out.push_back(process);
    }
    closedir(proc);
    return out;
}

// The web processes among this process's descendants (the sandbox puts a launcher in between).
std::vector<pid_t> ourWebProcesses() {
    const auto processes = listProcesses();
    std::map<pid_t, pid_t> parentOf;
    for (const auto& p : processes) parentOf[p.pid] = p.parent;
    const pid_t self = getpid();
    std::vector<pid_t> out;
    for (const auto& p : processes) {
        if (!p.isWebProcess) continue;
        pid_t up = p.parent;
        for (int depth = 0; up > 1 && up != self && depth < 16; ++depth) {
            auto it = parentOf.find(up);
            up = it == parentOf.end() ? 0 : it->second;
        }
        if (up == self) out.push_back(p.pid);
    }
    return out;
}

// What the process holds of its own: anonymous and shared memory (the pictures it hands to the
// compositor), resident or swapped out (MiB). Mapped files (its libraries, fonts) are not its own.
std::uint64_t privateMemoryMiB(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* file = std::fopen(path, "r");
    if (!file) return 0;
    std::uint64_t kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long value = 0;
        if (std::sscanf(line, "RssAnon: %llu", &value) == 1 || std::sscanf(line, "RssShmem: %llu", &value) == 1 ||
            std::sscanf(line, "VmSwap: %llu", &value) == 1)
            kib += value;
    }
    std::fclose(file);
    return kib / 1024;
}

void logEnded(std::uint64_t used, std::uint64_t line) {
    const std::string message =
        "Ended a web process holding " + std::to_string(used) + " MiB (limit " + std::to_string(line) + " MiB)";
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            Logger::general().notice(*static_cast<std::string*>(data));
            return G_SOURCE_REMOVE;
        },
        new std::string(message), +[](gpointer data) { delete static_cast<std::string*>(data); });
}

// When the context last started a web process (steady clock), told by the main loop to the
// watchdog: a new process is looked for at once instead of at the next listing.
std::atomic<std::int64_t> gWebProcessStartedAt{0};

void startWatchdog(WebProcessMemoryLimit limit) {
    const std::uint64_t line = limit.megabytes;
    const double interval = std::max(limit.pollInterval, 0.1);
    std::thread([line, interval] {
        using Clock = std::chrono::steady_clock;
        // Listing /proc costs more the more processes the machine runs, so the list is made once
        // an interval; the processes on it are measured again sooner while one grows fast, or a
        // page filling memory at a gigabyte a second would be far past the line by the next look.
        constexpr double kSoonest = 0.05;
        std::vector<pid_t> ours;
        std::map<pid_t, std::uint64_t> lastUsed;
        Clock::time_point listedAt{}, relistUntil{}, measuredAt = Clock::now();
        double wait = interval;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            const auto now = Clock::now();
            const Clock::time_point started{Clock::duration(gWebProcessStartedAt.load())};
            relistUntil = std::max(relistUntil, started + std::chrono::seconds(2));
            if (now - listedAt >= std::chrono::duration<double>(interval) || now < relistUntil) {
                ours = ourWebProcesses();
                listedAt = now;
            }
            const double elapsed = std::max(std::chrono::duration<double>(now - measuredAt).count(), 1e-3);
            measuredAt = now;
            wait = interval;
            std::map<pid_t, std::uint64_t> used;
            for (pid_t pid : ours) {
                const std::uint64_t mib = privateMemoryMiB(pid);
                if (mib == 0) continue;  // gone (or holding nothing of its own yet)
                // Ended before it passes the line: at the pace it grew, it would by the next look,
                // which may come as late as this one did (a loaded machine runs this thread late).
                const auto before = lastUsed.find(pid);
                const double pace = before != lastUsed.end() && mib > before->second
                                        ? double(mib - before->second) / elapsed
                                        : 0.0;
                if (double(mib) + pace * std::max(kSoonest * 2, elapsed * 1.5) > double(line)) {
                    kill(pid, SIGKILL);
                    logEnded(mib, line);
                    // Its page is reloaded in a new process, which may grow as fast: look for it
                    // at every turn for a while.
                    relistUntil = now + std::chrono::seconds(2);
                    continue;
                }
                used[pid] = mib;
                if (before == lastUsed.end()) {
                    wait = std::min(wait, kSoonest);  // how fast it grows is known at the next look
                    continue;
                }
                if (mib <= before->second) continue;
                const double rate = double(mib - before->second) / elapsed;  // MiB a second
                wait = std::min(wait, double(line - mib) / rate / 2);
            }
            lastUsed = std::move(used);
            if (now < relistUntil) wait = std::min(wait, kSoonest);
            wait = std::clamp(wait, kSoonest, interval);
        }
    }).detach();
}

}  // namespace

WebProcessMemoryLimit webProcessMemoryLimitFor(std::uint64_t physicalMemoryBytes) {
    const std::uint64_t eighth = physicalMemoryBytes / 8;
    const std::uint64_t limit = eighth > 0 && eighth < kMaximumLimit ? eighth : kMaximumLimit;
    return {static_cast<unsigned>(std::max<std::uint64_t>(limit / kMiB, 1))};
}

WebProcessMemoryLimit webProcessMemoryLimit() {
    if (testingLimit()) return *testingLimit();
    return webProcessMemoryLimitFor(physicalMemory());
}

WebKitWebContext* velraWebContext() {
    static WebKitWebContext* context = [] {
        WebKitMemoryPressureSettings* settings = makeSettings(webProcessMemoryLimit());
        // Network processes made from now on; the first network session is made after this.
        webkit_network_session_set_memory_pressure_settings(settings);
        auto* made = WEBKIT_WEB_CONTEXT(
            g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, nullptr));
        webkit_memory_pressure_settings_free(settings);
        g_signal_connect(made, "initialize-web-process-extensions", G_CALLBACK(+[](WebKitWebContext*, gpointer) {
                             gWebProcessStartedAt = std::chrono::steady_clock::now().time_since_epoch().count();
                         }),
                         nullptr);
        startWatchdog(webProcessMemoryLimit());
        return made;
    }();
    return context;
}

void setWebProcessMemoryLimitForTesting(WebProcessMemoryLimit limit) { testingLimit() = limit; }

}  // namespace velra
