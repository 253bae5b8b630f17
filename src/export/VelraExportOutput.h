#pragma once
// Writing exported images: encoding, the one-image road through a save dialog (replacing, as the
// dialog confirmed) and the folder road (never replacing: a name taken, even between our look and
// our write, moves on to the next numbered name). Blocking: run them off the main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Image.h"
#include "export/VelraEditorExport.h"

namespace velra {

// PNG (zlib level 6), or JPEG at 92 (alpha over white).
std::optional<std::vector<std::uint8_t>> encodeExportImage(const Image& image, VelraEditorExportImageFormat format);

// "name.ext" for attempt 0, then "name 2.ext", "name 3.ext", ... (the extension is the part after
// the last full stop).
std::string numberedExportName(const std::string& fileName, int attempt);

enum class VelraExportWriteResult { written, prepareFailed, saveFailed };

// Renders, encodes and writes one image to `path`, replacing what is there.
VelraExportWriteResult writeExportImage(const std::filesystem::path& path, const std::function<ImageRef()>& render,
                                        VelraEditorExportImageFormat format);

struct VelraExportImagesPage {
    std::function<ImageRef()> render;
    std::string fileName;  // with its extension
};
// Renders, encodes and writes each page in order into `folder`, each under the first free
// numbered name; stops at the first failure (the pages before it stay). Returns how many were
// written: all of them is success.
int writeExportImages(const std::filesystem::path& folder, const std::vector<VelraExportImagesPage>& pages,
                      VelraEditorExportImageFormat format);

}  // namespace velra
