#pragma once
// What every fuzz target shares: invariant checks that abort (so libFuzzer keeps the input), a
// scratch folder of the process's own on tmpfs, and quiet logs.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/Log.h"

namespace velra::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "invariant broken at %s:%d: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) ::velra::fuzz::fail(#condition, __FILE__, __LINE__); \
    } while (0)

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Made once per process, emptied by each input that uses it.
inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        const char* shm = g_file_test("/dev/shm", G_FILE_TEST_IS_DIR) ? "/dev/shm" : g_get_tmp_dir();
        std::string pattern = std::string(shm) + "/velra-fuzz-XXXXXX";
        if (!g_mkdtemp(pattern.data())) fail("cannot make a scratch folder", __FILE__, __LINE__);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchFolder(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

inline void emptyFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
}

// Parsers report refusals in the log: thousands of lines a second would only slow the run.
inline void silenceLogs() {
    Logger::setSinkForTesting([](const std::string&, LogLevel, const std::string&) {});
}

// Runs what workers handed back to this thread's main context.
inline void drainMainContext() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace velra::fuzz
