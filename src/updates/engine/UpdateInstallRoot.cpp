/*
 * Recognises the versioned install layout and moves an update through it using renames inside one
 * root. Unpacking goes into a fresh temporary folder, completeStaging checks and flushes it and
 * gives it its final staging name, and install moves it into versions/ and then swaps the
 * `current` link. The folders themselves hold all the state, so a later process can continue where
 * an earlier one stopped. Both completeStaging and install rely on the same completeness check
 * before they move a folder.
 */
#include "updates/engine/UpdateInstallRoot.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "updates/engine/UpdateArchive.h"

namespace velra::updates {

namespace fs = std::filesystem;

namespace {

UpdateError errnoError(int error, const std::string& what) {
    return {errorKindForErrno(error), what + ": " + std::strerror(error)};
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::optional<fs::path> UpdateInstallRoot::forExecutable(const fs::path& executable) {
    std::error_code ec;
    const fs::path exe = fs::weakly_canonical(executable, ec);
    if (ec || exe.filename() != "velra") return std::nullopt;
    // For /opt/velra/versions/1.27/velra the two steps up give /opt/velra/versions, and the root
    // is /opt/velra.
    const fs::path versions = exe.parent_path().parent_path();
    if (versions.filename() != "versions") return std::nullopt;
    const fs::path root = versions.parent_path();
    if (!fs::is_symlink(root / "current", ec)) return std::nullopt;
    return root;
}

bool UpdateInstallRoot::isWritable() const {
    // Adding or renaming entries needs write and search permission on the folder itself: the root
    // takes the swap link and staging/, versions/ takes the new version.
    return ::access(root_.c_str(), W_OK | X_OK) == 0 && ::access((root_ / "versions").c_str(), W_OK | X_OK) == 0;
}

std::optional<fs::path> UpdateInstallRoot::currentTarget() const {
    std::error_code ec;
    // Reads one link without resolving further, so the result can be compared with
    // versionFolder(): the relative "versions/1.27" that install writes becomes
    // <root>/versions/1.27.
    const fs::path target = fs::read_symlink(currentLink(), ec);
    if (ec) return std::nullopt;
    return target.is_absolute() ? target : root_ / target;
}

std::optional<fs::path> UpdateInstallRoot::makeFreshStaging(const std::string& version, UpdateError* error) const {
    const fs::path staging = root_ / "staging";
    if (::mkdir(staging.c_str(), 0755) != 0 && errno != EEXIST) {
        if (error) *error = errnoError(errno, "staging");
        return std::nullopt;
    }
    // mkdtemp replaces the X's in place, so `pattern` ends up holding the created name. The
    // ".tmp-" part is what removeLeftovers recognises unfinished work by.
    std::string pattern = (staging / (version + ".tmp-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        if (error) *error = errnoError(errno, "staging");
        return std::nullopt;
    }
    return fs::path(pattern);
}

bool UpdateInstallRoot::isCompleteVersionFolder(const fs::path& folder, const std::string& version) const {
    struct stat st {};
    // lstat does not follow links, so a symlink passes neither as the folder nor as the
    // executable.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (::lstat((folder / "velra").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return readUpdateManifestVersion(folder) == version;
}

std::optional<UpdateError> UpdateInstallRoot::completeStaging(const fs::path& fresh, const std::string& version) const {
    if (!isCompleteVersionFolder(fresh, version)) {
        // The folder is already refused; this second look only picks the detail for the log.
        struct stat st {};
        if (::lstat((fresh / "velra").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return UpdateError{UpdateErrorKind::damaged, "no executable"};
        return UpdateError{UpdateErrorKind::damaged, "manifest does not name " + version};
    }
    // One flush for everything unpacked: far cheaper than a fsync per file.
    const int fd = ::open(fresh.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        return errnoError(error, "flush");
    }
    ::close(fd);
    // The rename comes after the flush, so the final name is not given to content that could still
    // be lost in a power cut.
    const fs::path staged = stagedFolder(version);
    std::error_code ec;
    // rename cannot replace a folder that has content, so an earlier staged copy of the same
    // version goes first.
    fs::remove_all(staged, ec);
    if (::rename(fresh.c_str(), staged.c_str()) != 0) return errnoError(errno, "rename staging");
    syncFolder(root_ / "staging");
    return std::nullopt;
}

bool UpdateInstallRoot::hasStagedVersion(const std::string& version) const {
    if (isCompleteVersionFolder(stagedFolder(version), version)) return true;
    const fs::path installed = versionFolder(version);
    // A version that `current` already points at is installed, not waiting.
    return isCompleteVersionFolder(installed, version) && currentTarget() != installed;
}

std::optional<UpdateError> UpdateInstallRoot::install(const std::string& version) const {
    const fs::path staged = stagedFolder(version);
    const fs::path destination = versionFolder(version);
    std::error_code ec;
    bool moved = false;
    if (isCompleteVersionFolder(staged, version)) {
        // Must come before the removal below, which would otherwise delete the version `current`
        // points at.
        if (currentTarget() == destination) return UpdateError{UpdateErrorKind::failed, "already current"};
        fs::remove_all(destination, ec);
        if (::rename(staged.c_str(), destination.c_str()) != 0) return errnoError(errno, "move version");
        // Stays false when the folder was already in versions/ from an interrupted install, so
        // takeBack leaves that one in place.
        moved = true;
        // The move changed both folders, and both are flushed before the swap so that `current`
        // does not reach the disk ahead of the version it names.
        syncFolder(root_ / "versions");
        syncFolder(root_ / "staging");
    } else if (!isCompleteVersionFolder(destination, version)) {
        return UpdateError{UpdateErrorKind::damaged, "nothing staged"};
    }

    auto takeBack = [&](UpdateError error) -> std::optional<UpdateError> {
        // Back under staging/ the version can be installed again; if even that rename fails, it is
        // deleted.
        if (moved && ::rename(destination.c_str(), staged.c_str()) != 0) fs::remove_all(destination, ec);
        return error;
    };
    gchar* suffix = g_uuid_string_random();
    const fs::path link = root_ / (std::string(".current-") + suffix);
    g_free(suffix);
    // symlink cannot overwrite an existing name, so the link is made under a unique one and
    // renamed over `current`. Its relative target keeps working if the whole root is moved.
    if (::symlink(("versions/" + version).c_str(), link.c_str()) != 0) return takeBack(errnoError(errno, "link"));
    if (::rename(link.c_str(), currentLink().c_str()) != 0) {
        const int error = errno;
        ::unlink(link.c_str());
        return takeBack(errnoError(error, "swap"));
    }
    syncFolder(root_);
    ::rmdir((root_ / "staging").c_str());  // only when empty
    return std::nullopt;
}

void UpdateInstallRoot::removeStaging(const fs::path& folder) const {
    std::error_code ec;
    // Compares the paths as written and accepts direct children of staging/ only.
    if (folder.parent_path() != root_ / "staging") return;
    fs::remove_all(folder, ec);
    ::rmdir((root_ / "staging").c_str());  // only when empty
}

void UpdateInstallRoot::removeLeftovers() const {
    std::error_code ec;
    // A missing staging folder sets `ec` and gives an empty loop. Finished staging/<v> folders
    // lack ".tmp-" and are kept.
    for (const auto& entry : fs::directory_iterator(root_ / "staging", ec))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) fs::remove_all(entry.path(), ec);
    ::rmdir((root_ / "staging").c_str());
    for (const auto& entry : fs::directory_iterator(root_, ec))
        if (startsWith(entry.path().filename().string(), ".current-")) fs::remove(entry.path(), ec);
}

}  // namespace velra::updates
