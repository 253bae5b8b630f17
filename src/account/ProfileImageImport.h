#pragma once
// The work of a profile image import, off the main thread: the size from the file's header (a
// picture over 4096 pixels a side, or not square, is refused before anything is decoded), the first
// frame decoded, encoded as PNG and written atomically as "profile-<UUID>.png" in `folder`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace velra {

enum class ProfileImageImportOutcome { unreadable, tooLarge, notSquare, saveFailed, encodeFailed, saved };

struct ProfileImageImportResult {
    ProfileImageImportOutcome outcome = ProfileImageImportOutcome::unreadable;
    std::optional<std::filesystem::path> file;  // the written PNG
};

// Pixel width and height from the header alone (PNG, JPEG, WebP, GIF, and what gdk-pixbuf may read
// for us: BMP, TIFF, HEIF); none for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> imageFilePixelSize(const std::filesystem::path& file);

ProfileImageImportResult importProfileImageFile(const std::filesystem::path& source, const std::filesystem::path& folder,
                                                std::uint32_t maxSide = 4096);

}  // namespace velra
