#pragma once
// Screenshot folders under Pictures: "My Velra Shots/<session folder>/".

#include <filesystem>
#include <optional>

namespace velra {

class VelraShotsStorage {
public:
    static VelraShotsStorage& shared();

    // ~/Pictures/My Velra Shots (not created).
    std::filesystem::path rootFolderURL() const;
    // Creates the root when missing and, when that works, prunes empty session folders.
    std::optional<std::filesystem::path> prepareRootFolder();
    // Removes session folders that hold no visible files (owners are not looked at).
    void pruneEmptySessionFolders();
};

}  // namespace velra
