/*
 * Turns a chosen picture into a PNG in the profile folder and stops at the first check that fails,
 * whose outcome it returns. The checks go from cheap to costly, and the folder is created only
 * once the picture has passed them.
 */
#include "account/ProfileImageImport.h"

#include "core/Files.h"
#include "core/Image.h"
#include "core/Uuid.h"

namespace velra {

ProfileImageImportResult importProfileImageFile(const std::filesystem::path& source, const std::filesystem::path& folder,
                                                std::uint32_t maxSide) {
    using Outcome = ProfileImageImportOutcome;
    const auto bytes = files::readRegularFile(source, codec::kMaxImageFileBytes);
    if (!bytes) return {Outcome::unreadable, std::nullopt};
    const auto size = codec::imageDataPixelSize(bytes->data(), bytes->size());
    if (!size) return {Outcome::unreadable, std::nullopt};
    // Size is tested before shape, so 5000 by 3000 counts as tooLarge, not notSquare. The limit
    // itself is allowed.
    if (size->first > maxSide || size->second > maxSide) return {Outcome::tooLarge, std::nullopt};
    if (size->first != size->second) return {Outcome::notSquare, std::nullopt};
    const ImageRef image = codec::decodeImageData(bytes->data(), bytes->size());
    if (!image) return {Outcome::unreadable, std::nullopt};
    // The header may not tell the whole truth (a lying file).
    if (image->pixelWidth() != image->pixelHeight()) return {Outcome::notSquare, std::nullopt};
    if (image->pixelWidth() > int(maxSide)) return {Outcome::tooLarge, std::nullopt};

    std::error_code ec;
    // A folder that already exists is no error here. The error code form keeps a failure from
    // throwing, so it becomes saveFailed.
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) return {Outcome::saveFailed, std::nullopt};
    const auto png = codec::encodePNG(*image);
    if (!png || png->empty()) return {Outcome::encodeFailed, std::nullopt};
    // A new name for each import leaves earlier pictures untouched.
    const auto file = folder / ("profile-" + Uuid::generate().toString() + ".png");
    if (!files::writeAtomically(file, std::span<const std::uint8_t>(*png), 0644)) return {Outcome::saveFailed, std::nullopt};
    return {Outcome::saved, file};
}

}  // namespace velra
