#include "capture/VelraShotsStorage.h"

#include "core/Files.h"

namespace velra {

namespace fs = std::filesystem;

VelraShotsStorage& VelraShotsStorage::shared() {
    static VelraShotsStorage storage;
    return storage;
}

fs::path VelraShotsStorage::rootFolderURL() const { return files::picturesDir() / "My Velra Shots"; }

std::optional<fs::path> VelraShotsStorage::prepareRootFolder() {
    const fs::path root = rootFolderURL();
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec || !fs::is_directory(root, ec)) return std::nullopt;
    pruneEmptySessionFolders();
    return root;
}

void VelraShotsStorage::pruneEmptySessionFolders() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(rootFolderURL(), ec)) {
        if (!entry.is_directory(ec) || entry.is_symlink(ec)) continue;
        bool hasVisible = false;
        for (const auto& inner : fs::directory_iterator(entry.path(), ec)) {
            if (inner.path().filename().string().rfind('.', 0) != 0) {
                hasVisible = true;
                break;
            }
        }
        if (!hasVisible && !ec) fs::remove_all(entry.path(), ec);
    }
}

}  // namespace velra
