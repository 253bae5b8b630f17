#pragma once
// The folder Velra runs from when it can replace itself:
//   <root>/versions/<v>/velra   one folder per installed version (the previous one is kept)
//   <root>/current              a symlink to versions/<v>, what the desktop entry runs
//   <root>/staging/<v>          a verified, unpacked update waiting to be installed
// Installing swaps `current` by renaming a new symlink over it, so at every moment `current` is
// either the old version or the new one. Runs on any thread.

#include <filesystem>
#include <optional>
#include <string>

#include "updates/engine/UpdateError.h"

namespace velra::updates {

class UpdateInstallRoot {
public:
    explicit UpdateInstallRoot(std::filesystem::path root) : root_(std::move(root)) {}

    // The root when `executable` is <root>/versions/<v>/velra with <root>/current a symlink; none
    // for a build tree, a system package or anything else.
    static std::optional<std::filesystem::path> forExecutable(const std::filesystem::path& executable);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path currentLink() const { return root_ / "current"; }
    std::filesystem::path currentExecutable() const { return currentLink() / "velra"; }
    std::filesystem::path versionFolder(const std::string& version) const { return root_ / "versions" / version; }
    std::filesystem::path stagedFolder(const std::string& version) const { return root_ / "staging" / version; }

    bool isWritable() const;

    // A new empty folder under staging/ to unpack into.
    std::optional<std::filesystem::path> makeFreshStaging(const std::string& version, UpdateError* error) const;
    // Flushes an unpacked folder and renames it to staging/<v>.
    std::optional<UpdateError> completeStaging(const std::filesystem::path& fresh, const std::string& version) const;
    // A complete unpacked `version` is waiting (staged, or moved into versions/ by an install that
    // stopped before the swap).
    bool hasStagedVersion(const std::string& version) const;
    // Moves the staged version into versions/ and swaps `current` to it. On failure `current` is
    // untouched and what this call moved is taken back out.
    std::optional<UpdateError> install(const std::string& version) const;

    // Unfinished unpacking and swap links (after a crash or kill), and the staging folder when
    // nothing is left in it.
    void removeLeftovers() const;
    // Removes a staged or unfinished folder of staging/ (never anything outside it).
    void removeStaging(const std::filesystem::path& folder) const;

    // The version folder `current` points at, if any.
    std::optional<std::filesystem::path> currentTarget() const;

private:
    bool isCompleteVersionFolder(const std::filesystem::path& folder, const std::string& version) const;
    std::filesystem::path root_;
};

// fsync of a folder, so a rename in it survives a power cut.
bool syncFolder(const std::filesystem::path& folder);

}  // namespace velra::updates
