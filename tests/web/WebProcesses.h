#pragma once
// WebKit's helper processes started for this test process: found through /proc among its
// descendants (the web process may sit under the sandbox's launcher), with their resident size.

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace velra::testing {

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;  // the kernel's short command name (15 characters at most)
};

inline std::vector<ProcessInfo> allProcesses() {
    std::vector<ProcessInfo> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string dir = entry.path().filename().string();
        if (dir.empty() || dir.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the name may hold spaces and parentheses; it ends at the last ')'.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        ProcessInfo info;
        info.pid = std::stoi(dir);
        info.name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        rest >> state >> info.parent;
        out.push_back(info);
    }
    return out;
}

// The live web processes descending from `root` (this process when none is given).
inline std::vector<pid_t> webProcesses(pid_t root = 0) {
    const auto processes = allProcesses();
    std::map<pid_t, pid_t> parentOf;
    for (const auto& p : processes) parentOf[p.pid] = p.parent;
    const pid_t self = root > 0 ? root : getpid();
    std::vector<pid_t> out;
    for (const auto& p : processes) {
        if (p.name.rfind("WebKitWebProces", 0) != 0) continue;
        for (pid_t up = p.parent; up > 1; up = parentOf.count(up) ? parentOf[up] : 0) {
            if (up != self) continue;
            // A zombie waiting to be reaped is no longer a process that can run a page.
            std::ifstream stat("/proc/" + std::to_string(p.pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') break;
            out.push_back(p.pid);
            break;
        }
    }
    return out;
}

// Resident size in MiB (0 when the process is gone).
inline std::uint64_t residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib / 1024;
        }
        std::string skip;
        std::getline(status, skip);
    }
    return 0;
}

// Proportional set size in MiB (shared pages split among their users; 0 when the process is gone).
inline std::uint64_t proportionalMiB(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    while (rollup >> key) {
        if (key == "Pss:") {
            std::uint64_t kib = 0;
            rollup >> kib;
            return kib / 1024;
        }
        std::string skip;
        std::getline(rollup, skip);
    }
    return 0;
}

// What the process holds of its own in MiB, as the memory watchdog measures it: anonymous and
// shared memory, resident or swapped out (its mapped libraries and fonts left out).
inline std::uint64_t heldMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    std::uint64_t kib = 0;
    while (status >> key) {
        if (key == "RssAnon:" || key == "RssShmem:" || key == "VmSwap:") {
            std::uint64_t value = 0;
            status >> value;
            kib += value;
        }
        std::string skip;
        std::getline(status, skip);
    }
    return kib / 1024;
}

// The largest resident size among this process's web processes.
inline std::uint64_t largestWebProcessMiB() {
    std::uint64_t largest = 0;
    for (pid_t pid : webProcesses()) largest = std::max(largest, residentMiB(pid));
    return largest;
}

}  // namespace velra::testing
