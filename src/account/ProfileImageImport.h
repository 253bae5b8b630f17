#pragma once
// The work of a profile image import, off the main thread: the file read once (a regular file of
// at most codec::kMaxImageFileBytes, never a FIFO or device), the size from its header (a picture
// over `maxSide` pixels a side, or not square, is refused before anything is decoded), the first
// frame decoded, encoded as PNG and written atomically as "profile-<UUID>.png" in `folder`.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velra {

enum class ProfileImageImportOutcome { unreadable, tooLarge, notSquare, saveFailed, encodeFailed, saved };

struct ProfileImageImportResult {
    ProfileImageImportOutcome outcome = ProfileImageImportOutcome::unreadable;
    std::optional<std::filesystem::path> file;  // the written PNG
};

ProfileImageImportResult importProfileImageFile(const std::filesystem::path& source, const std::filesystem::path& folder,
                                                std::uint32_t maxSide = 4096);

}  // namespace velra
