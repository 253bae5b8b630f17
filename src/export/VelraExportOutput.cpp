#include "export/VelraExportOutput.h"

#include "core/Files.h"

namespace velra {

std::optional<std::vector<std::uint8_t>> encodeExportImage(const Image& image, VelraEditorExportImageFormat format) {
    // Level 6: exports are kept, so they are worth the smaller file (the encoder deflates in parallel).
    return format == VelraEditorExportImageFormat::jpeg ? codec::encodeJPEG(image, 92) : codec::encodePNG(image, 6);
}

std::string numberedExportName(const std::string& fileName, int attempt) {
    if (attempt <= 0) return fileName;
    const auto dot = fileName.rfind('.');
    const std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : fileName.substr(dot);
    return base + " " + std::to_string(attempt + 1) + extension;
}

VelraExportWriteResult writeExportImage(const std::filesystem::path& path, const std::function<ImageRef()>& render,
                                        VelraEditorExportImageFormat format) {
    const ImageRef image = render ? render() : nullptr;
    const auto bytes = image ? encodeExportImage(*image, format) : std::nullopt;
    if (!bytes) return VelraExportWriteResult::prepareFailed;
    return files::writeAtomically(path, *bytes) ? VelraExportWriteResult::written : VelraExportWriteResult::saveFailed;
}

int writeExportImages(const std::filesystem::path& folder, const std::vector<VelraExportImagesPage>& pages,
                      VelraEditorExportImageFormat format) {
    int written = 0;
    for (const auto& page : pages) {
        const ImageRef image = page.render ? page.render() : nullptr;
        const auto bytes = image ? encodeExportImage(*image, format) : std::nullopt;
        if (!bytes) break;
        const auto path = files::writeAtomicallyUnderFreeName(
            folder, *bytes, [&](int attempt) { return std::optional<std::string>(numberedExportName(page.fileName, attempt)); });
        if (!path) break;
        ++written;
    }
    return written;
}

}  // namespace velra
