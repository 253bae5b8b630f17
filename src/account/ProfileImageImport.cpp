#include "account/ProfileImageImport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <vector>

#include "core/Files.h"
#include "core/Image.h"
#include "core/Uuid.h"

namespace velra {

namespace {

// Enough for any PNG, GIF or WebP header, and for a JPEG whose size follows its metadata.
constexpr std::size_t kHeaderBytes = 1 << 20;

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> imageFilePixelSize(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::vector<std::uint8_t> head(kHeaderBytes);
    std::size_t got = 0;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        got = std::fread(head.data(), 1, head.size(), f);
        std::fclose(f);
    } else {
        return std::nullopt;
    }
    if (auto probe = codec::probe(head.data(), got)) return std::pair{probe->pixelWidth, probe->pixelHeight};
    // Formats our own probe does not know: gdk-pixbuf reads their headers only.
    int width = 0, height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.c_str(), &width, &height);
    if (!format || width <= 0 || height <= 0) return std::nullopt;
    return std::pair{std::uint32_t(width), std::uint32_t(height)};
}

ProfileImageImportResult importProfileImageFile(const std::filesystem::path& source, const std::filesystem::path& folder,
                                                std::uint32_t maxSide) {
    using Outcome = ProfileImageImportOutcome;
    const auto size = imageFilePixelSize(source);
    if (!size) return {Outcome::unreadable, std::nullopt};
    if (size->first > maxSide || size->second > maxSide) return {Outcome::tooLarge, std::nullopt};
    if (size->first != size->second) return {Outcome::notSquare, std::nullopt};
    const ImageRef image = codec::decodeImageFile(source);
    if (!image) return {Outcome::unreadable, std::nullopt};
    // The header may not tell the whole truth (an embedded orientation, a lying file).
    if (image->pixelWidth() != image->pixelHeight()) return {Outcome::notSquare, std::nullopt};
    if (image->pixelWidth() > int(maxSide)) return {Outcome::tooLarge, std::nullopt};

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) return {Outcome::saveFailed, std::nullopt};
    const auto png = codec::encodePNG(*image);
    if (!png || png->empty()) return {Outcome::encodeFailed, std::nullopt};
    const auto file = folder / ("profile-" + Uuid::generate().toString() + ".png");
    if (!files::writeAtomically(file, std::span<const std::uint8_t>(*png), 0644)) return {Outcome::saveFailed, std::nullopt};
    return {Outcome::saved, file};
}

}  // namespace velra
