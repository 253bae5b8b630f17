/*
 * Unpacks a tar archive entry by entry and reads the version from the manifest in an unpacked
 * folder. unpackUpdateArchive opens the archive, moves the calling thread into the destination,
 * then copies each entry from a libarchive reader to a libarchive disk writer, with the path, type
 * and size checks between the two. The first failure ends the work: `damaged` for what the archive
 * holds, a kind derived from errno for what the disk refuses. Entries are written by relative
 * path, so the thread's working folder must stay the destination for as long as the disk writer
 * exists.
 */
#include "updates/engine/UpdateArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/JsonNesting.h"

namespace velra::updates {

namespace {

// Splits at '/' and drops empty and "." parts but keeps "..", which each caller judges for itself:
// "./a//b/" gives a and b. The parts are views into `path` and must not outlive its text.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == path.npos ? path.npos : slash - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == path.npos) break;
        start = slash + 1;
    }
    return parts;
}

UpdateError damaged(std::string detail) { return {UpdateErrorKind::damaged, std::move(detail)}; }

struct ArchiveDeleter {
    void operator()(archive* a) const {
        if (a) archive_read_free(a);
    }
};
struct DiskDeleter {
    void operator()(archive* a) const {
        if (a) archive_write_free(a);
    }
};

// The working folder is per process; unsharing it makes it this thread's own, so unpacking
// relative to the staging folder cannot move anyone else's. The caller's folder comes back after.
class ThreadWorkingDirectory {
public:
    explicit ThreadWorkingDirectory(const std::filesystem::path& folder) {
        // Opened before the move, because "." names the caller's folder only until chdir.
        saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // unshare has to come first: without it, chdir would move every thread that shares the
        // working folder.
        if (::unshare(CLONE_FS) != 0 || ::chdir(folder.c_str()) != 0) error_ = errno ? errno : EIO;
    }
    ~ThreadWorkingDirectory() {
        if (saved_ >= 0) {
            [[maybe_unused]] const int ignored = ::fchdir(saved_);
            ::close(saved_);
        }
    }
    int error() const { return error_; }

private:
    int saved_ = -1;
    int error_ = 0;
};

// The kind comes from the errno libarchive keeps for the failed call. Its message can be null,
// which must not be appended to a std::string.
UpdateError writeError(archive* disk, const char* what) {
    const int error = archive_errno(disk);
    return {errorKindForErrno(error, UpdateErrorKind::failed),
            std::string(what) + ": " + (archive_error_string(disk) ? archive_error_string(disk) : "")};
}

}  // namespace

std::optional<std::string> safeEntryPath(std::string_view path) {
    // A NUL would cut the name short wherever it is used as a C string.
    if (path.empty() || path.front() == '/' || path.find('\0') != path.npos) return std::nullopt;
    std::string plain;
    for (std::string_view part : components(path)) {
        if (part == "..") return std::nullopt;
        if (!plain.empty()) plain += '/';
        plain += part;
    }
    // A path of "." parts alone, such as "./", names the folder itself and is refused like an
    // empty one.
    if (plain.empty()) return std::nullopt;
    return plain;
}

bool symlinkStaysInside(std::string_view entryPath, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    // Follows the target by its text alone, starting from the link's folder. For "a/b/link",
    // "../../c" goes up to the root and down to c, so it passes; "../../../c" needs one step more
    // than there are folders and fails.
    auto parts = components(entryPath);
    if (parts.empty()) return false;
    parts.pop_back();  // the link itself
    for (std::string_view part : components(target)) {
        if (part != "..") {
            parts.push_back(part);
            continue;
        }
        // Tested at each step, so a target that leaves the folder and comes back is refused too.
        if (parts.empty()) return false;
        parts.pop_back();
    }
    return true;
}

std::optional<UpdateError> unpackUpdateArchive(const std::filesystem::path& archivePath,
                                               const std::filesystem::path& destination,
                                               const UnpackOptions& options) {
    struct stat archiveStat {};
    if (::stat(archivePath.c_str(), &archiveStat) != 0) return UpdateError{UpdateErrorKind::failed, "archive missing"};
    // At least 1, so an empty file cannot make the progress fraction divide by zero.
    const double archiveSize = std::max<double>(1, static_cast<double>(archiveStat.st_size));

    std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    // Opened before the thread changes folder, so a relative archive path still resolves from the
    // caller's folder.
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 20) != ARCHIVE_OK)
        return damaged(std::string("cannot open: ") + (archive_error_string(reader.get()) ?: ""));

    // Declared before `disk` and so destroyed after it: freeing the writer closes it, and its
    // relative paths must still resolve in the destination.
    ThreadWorkingDirectory cwd(destination);
    if (cwd.error()) return UpdateError{errorKindForErrno(cwd.error()), "cannot enter the staging folder"};

    std::unique_ptr<archive, DiskDeleter> disk(archive_write_disk_new());
    // PERM applies an entry's mode without the umask, and NO_OVERWRITE keeps an entry from
    // replacing what an earlier one wrote.
    archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_NO_OVERWRITE);

    std::uint64_t entries = 0, bytes = 0;
    archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // A libarchive warning ends the unpacking too, since only ARCHIVE_OK goes on.
        if (status != ARCHIVE_OK) return damaged(std::string("bad header: ") + (archive_error_string(reader.get()) ?: ""));
        if (++entries > options.maxEntries) return damaged("too many entries");

        const char* rawPath = archive_entry_pathname(entry);
        const auto path = safeEntryPath(rawPath ? rawPath : "");
        if (!path) return damaged(std::string("unsafe path: ") + (rawPath ? rawPath : ""));
        // A hard link can carry a regular file's type, so the type check below would not catch it.
        if (archive_entry_hardlink(entry)) return damaged("hard link: " + *path);
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) return damaged("special file: " + *path);
        if (archive_entry_perm(entry) & (S_ISUID | S_ISGID)) return damaged("set-id bits: " + *path);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !symlinkStaysInside(*path, target)) return damaged("escaping symlink: " + *path);
        }
        if (type == AE_IFREG) {
            const la_int64_t size = archive_entry_size(entry);
            // `bytes` is at most maxBytes here, so the subtraction cannot wrap. With a cap of 100
            // and 60 unpacked, a declared size of 40 passes and 41 is refused before its file is
            // created.
            if (size < 0 || static_cast<std::uint64_t>(size) > options.maxBytes - bytes) return damaged("too large");
        }
        // The writer gets the same plain path that was checked, not the archive's own spelling.
        archive_entry_set_pathname(entry, path->c_str());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

        if (options.injectWriteError)
            if (const int error = options.injectWriteError())
                return UpdateError{errorKindForErrno(error), "injected write error"};
        if (archive_write_header(disk.get(), entry) != ARCHIVE_OK) return writeError(disk.get(), "write header");

        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        while (true) {
            const int r = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK) return damaged(std::string("bad data: ") + (archive_error_string(reader.get()) ?: ""));
            // Counts the data that really arrives, whatever size the header declared.
            bytes += size;
            if (bytes > options.maxBytes) return damaged("too large");
            if (options.injectWriteError)
                if (const int error = options.injectWriteError())
                    return UpdateError{errorKindForErrno(error), "injected write error"};
            if (archive_write_data_block(disk.get(), block, size, offset) != ARCHIVE_OK)
                return writeError(disk.get(), "write data");
            // Filter -1 counts the bytes taken from the archive file, before decompression, so
            // they compare with its size on disk.
            if (options.progress)
                options.progress(std::min(1.0, static_cast<double>(archive_filter_bytes(reader.get(), -1)) / archiveSize));
        }
        if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK) return writeError(disk.get(), "finish entry");
    }
    // libarchive leaves some folder permissions and times until the close, so a failure can first
    // show here.
    if (archive_write_close(disk.get()) != ARCHIVE_OK) return writeError(disk.get(), "close");
    if (entries == 0) return damaged("empty archive");
    return std::nullopt;
}

std::optional<std::string> readUpdateManifestVersion(const std::filesystem::path& folder) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW makes it fail on a link.
    const int fd = ::open((folder / kUpdateManifestName).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string text;
    // Asks the open descriptor rather than the path, so the file tested is the file read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 65536) {
        text.resize(static_cast<std::size_t>(st.st_size));
        if (::read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) text.clear();
    }
    ::close(fd);
    const auto json = parseJsonWithin(text);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto it = json.find("version");
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace velra::updates
