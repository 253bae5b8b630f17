#pragma once
// Small file systems for tests of full and read-only disks: a tmpfs of a few hundred kilobytes, or
// a read-only bind of a folder onto itself, in a mount namespace of the test process's own, so
// nothing of it reaches the machine. Mounting needs root (CI runs as root); tests skip without it.
//
// The namespace must be entered while the process has one thread (every thread started later
// shares it): a test file does that before main with
//   static const bool kPrivateMounts = velra::testing::enterPrivateMountNamespace();

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velra::testing {

inline bool& privateMountNamespaceEntered() {
    static bool entered = false;
    return entered;
}

inline bool enterPrivateMountNamespace() {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return false;
    // Nothing mounted here propagates back out.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    privateMountNamespaceEntered() = true;
    return true;
}

// A tmpfs of `kilobytes` on `folder` (made when missing); whether it was mounted.
inline bool mountSmallDisk(const std::filesystem::path& folder, int kilobytes) {
    if (!privateMountNamespaceEntered()) return false;
    std::filesystem::create_directories(folder);
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// `folder` read-only where it is; whether that worked.
inline bool mountReadOnly(const std::filesystem::path& folder) {
    if (!privateMountNamespaceEntered()) return false;
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

inline bool unmount(const std::filesystem::path& folder) { return ::umount2(folder.c_str(), MNT_DETACH) == 0; }

// Whatever is mounted on the folders it was given, gone when it goes (newest first).
struct MountedFolders {
    std::vector<std::filesystem::path> folders;
    MountedFolders() = default;
    MountedFolders(const MountedFolders&) = delete;
    MountedFolders& operator=(const MountedFolders&) = delete;
    ~MountedFolders() {
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            while (unmount(*it)) {
            }
    }
    // Unmounts `folder` now; whether it was mounted.
    bool release(const std::filesystem::path& folder) {
        std::erase(folders, folder);
        return unmount(folder);
    }
};

// Fills the file system of `folder` with one file until no byte more fits; the file's path.
inline std::filesystem::path fillDisk(const std::filesystem::path& folder) {
    const auto filler = folder / "filler.bin";
    std::ofstream out(filler, std::ios::binary);
    const std::vector<char> block(4096, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    out.close();
    // The last partial block, byte by byte.
    std::ofstream more(filler, std::ios::binary | std::ios::app);
    while (more.put('x') && more.flush()) {
    }
    return filler;
}

}  // namespace velra::testing
