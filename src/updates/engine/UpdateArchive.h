#pragma once
// Unpacking a verified update archive (tar, optionally compressed) into a fresh staging folder.
// Besides libarchive's own guards, every entry is checked before anything of it is written: only
// files, folders and symlinks that resolve inside the folder; no hard links, devices, FIFOs or
// set-id bits; caps on the number of entries and on the bytes unpacked. Runs on any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updates/engine/UpdateError.h"

namespace velra::updates {

// The file at the archive's root that names the version it holds: {"version": "1.27"}.
inline constexpr const char* kUpdateManifestName = "velra-update.json";

struct UnpackOptions {
    std::uint64_t maxEntries = 50'000;
    std::uint64_t maxBytes = 4ull << 30;
    // Fraction of the archive read so far, from the unpacking thread.
    std::function<void(double)> progress;
    // Tests: an errno to fail the next write with (0: none).
    std::function<int()> injectWriteError;
};

// Unpacks `archive` into `destination`, an empty folder that exists. On failure what was written
// is left for the caller to remove with the folder.
std::optional<UpdateError> unpackUpdateArchive(const std::filesystem::path& archive,
                                               const std::filesystem::path& destination,
                                               const UnpackOptions& options = {});

// An entry's path made relative and plain ("./a/b" -> "a/b"); none when it is empty, absolute or
// has a ".." component.
std::optional<std::string> safeEntryPath(std::string_view path);
// Whether a symlink at `entryPath` pointing at `target` stays inside the folder it is unpacked in.
bool symlinkStaysInside(std::string_view entryPath, std::string_view target);

// The version named by the manifest at the folder's root (a regular file, not a link); none when
// missing or unreadable.
std::optional<std::string> readUpdateManifestVersion(const std::filesystem::path& folder);

}  // namespace velra::updates
