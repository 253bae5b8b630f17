#include "core/Files.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace velra::files {

namespace {

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

std::string errnoText(const std::string& what, const fs::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

// Writes everything, retrying on short writes and EINTR.
bool writeFully(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

fs::path envDir(const char* name) {
    const char* v = std::getenv(name);
    // The XDG base-dir rules ignore relative paths.
    if (v && *v && v[0] == '/') return fs::path(v);
    return {};
}

std::string trimAscii(std::string s) {
    const char* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Reads XDG_PICTURES_DIR from user-dirs.dirs (shell-style: XDG_PICTURES_DIR="$HOME/Pictures").
std::optional<fs::path> picturesFromUserDirs() {
    auto text = readText(configHome() / "user-dirs.dirs");
    if (!text) return std::nullopt;
    std::optional<fs::path> found;
    std::size_t start = 0;
    while (start <= text->size()) {
        auto end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string line = trimAscii(text->substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::string key = "XDG_PICTURES_DIR=";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        // Unescape backslashes as the shell would inside double quotes.
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped += value[i];
        }
        fs::path p;
        if (unescaped.rfind("$HOME", 0) == 0) {
            std::string rest = unescaped.substr(5);
            if (!rest.empty() && rest[0] != '/') continue;
            p = homeDir();
            if (rest.size() > 1) p /= rest.substr(1);
        } else if (!unescaped.empty() && unescaped[0] == '/') {
            p = unescaped;
        } else {
            continue;
        }
        // Like xdg-user-dir, a folder equal to HOME means the folder is disabled.
        if (p.lexically_normal() == homeDir().lexically_normal()) {
            found.reset();
            continue;
        }
        found = p;  // the last assignment wins, as when the file is sourced
    }
    return found;
}

}  // namespace

namespace {

// A flushed temporary file beside the final name, removed again unless it is handed on.
class TemporaryFile {
public:
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const fs::path& path() const { return path_; }
    // Once renamed or linked into place there is nothing left to remove.
    void handedOn() { path_.clear(); }

    bool create(const fs::path& folder, const std::string& finalName, unsigned mode, std::string* error) {
        // A unique name, created exclusively so we never reuse someone else's file.
        // A final name near the 255-byte limit must still leave room for the suffix: the
        // temporary name keeps only as much of it as fits, cut between characters.
        std::size_t keep = std::min<std::size_t>(finalName.size(), 200);
        while (keep > 0 && keep < finalName.size() && (static_cast<unsigned char>(finalName[keep]) & 0xC0) == 0x80) --keep;
        const std::string base = "." + finalName.substr(0, keep) + ".tmp-";
        fs::path temp;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "%d-%08x", static_cast<int>(::getpid()),
                          static_cast<unsigned>(g_random_int()));
            temp = folder / (base + suffix);
            fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
            if (fd_ < 0 && errno != EEXIST) {
                setError(error, errnoText("Cannot create a temporary file in", folder, errno));
                return false;
            }
        }
        if (fd_ < 0) {
            setError(error, "Cannot create a unique temporary file in " + folder.string());
            return false;
        }
        path_ = temp;
        // open() applies the umask; the caller asked for this exact mode. A file system that keeps
        // no modes (FAT, some network mounts) refuses it: the file then has at most the bits asked
        // for, which is no reason to fail the write.
        (void)::fchmod(fd_, mode & 07777);
        return true;
    }
    bool append(std::span<const std::uint8_t> data, std::string* error) {
        if (fd_ < 0) return false;
        if (!writeFully(fd_, data.data(), data.size())) return fail("Cannot write", error);
        return true;
    }
    int fd() const { return fd_; }
    // Flushed to the disk and closed: ready to be renamed into place. `dataOnly`: the contents and
    // the size, not the times (fdatasync).
    bool finish(std::string* error, bool dataOnly = false) {
        if (fd_ < 0) return false;
        if ((dataOnly ? ::fdatasync(fd_) : ::fsync(fd_)) != 0) return fail("Cannot flush", error);
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) {
            setError(error, errnoText("Cannot close", path_, errno));
            return false;
        }
        return true;
    }
    bool write(const fs::path& folder, const std::string& finalName, std::span<const std::uint8_t> data,
               unsigned mode, std::string* error) {
        return create(folder, finalName, mode, error) && append(data, error) && finish(error);
    }

private:
    bool fail(const char* what, std::string* error) {
        const int err = errno;
        ::close(std::exchange(fd_, -1));
        setError(error, errnoText(what, path_, err));
        return false;
    }
    fs::path path_;
    int fd_ = -1;
};

// Makes the rename itself durable.
void syncFolder(const fs::path& folder) {
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

// Gives `from` the name `to` unless something already has it: 0, or the errno (EEXIST when taken).
int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    // File systems without the flag: a hard link refuses an existing name as well.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    err = errno;
    if (err != EPERM && err != ENOTSUP && err != ENOSYS) return err;
    // Nor links: hold the name with an exclusive create, then rename onto our own placeholder.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

fs::path folderOf(const fs::path& path) {
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

bool writeAtomically(const fs::path& path, std::span<const std::uint8_t> data, unsigned mode, std::string* error,
                     bool flushFolder) {
    if (path.empty() || !path.has_filename()) {
        setError(error, "Cannot write to an empty file name");
        return false;
    }
    const fs::path folder = folderOf(path);
    TemporaryFile temp;
    if (!temp.write(folder, path.filename().string(), data, mode, error)) return false;
    if (::rename(temp.path().c_str(), path.c_str()) != 0) {
        setError(error, errnoText("Cannot replace", path, errno));
        return false;
    }
    temp.handedOn();
    if (flushFolder) syncFolder(folder);
    if (error) error->clear();
    return true;
}

struct StagedFile::State {
    fs::path folder;
    std::string firstName;
    TemporaryFile temp;
    std::uint64_t size = 0;
};

StagedFile::StagedFile() = default;
StagedFile::~StagedFile() = default;

bool StagedFile::open(const fs::path& folder, const std::string& firstName, unsigned mode, std::string* error) {
    state_ = std::make_unique<State>();
    state_->folder = folder;
    state_->firstName = firstName;
    if (firstName.empty() || firstName.find('/') != std::string::npos) {
        setError(error, "No free file name in " + folder.string());
        state_.reset();
        return false;
    }
    if (state_->temp.create(folder, firstName, mode, error)) return true;
    state_.reset();
    return false;
}

bool StagedFile::write(std::span<const std::uint8_t> data, std::string* error) {
    if (!state_ || !state_->temp.append(data, error)) return false;
    // Written back from now on, so the flush at the end waits for less.
    ::sync_file_range(state_->temp.fd(), static_cast<off_t>(state_->size), static_cast<off_t>(data.size()),
                      SYNC_FILE_RANGE_WRITE);
    state_->size += data.size();
    return true;
}

bool StagedFile::flush(std::string* error) { return state_ && state_->temp.finish(error, /*dataOnly=*/true); }

std::optional<fs::path> StagedFile::takeFreeName(const FreeNameSource& nameAt, std::string* error,
                                                 const std::function<bool(const std::string&)>& beforeTaking) {
    if (!state_ || state_->temp.path().empty()) return std::nullopt;
    // Names are tried one syscall each; a folder that answers EEXIST to everything ends somewhere.
    constexpr int kMaximumAttempts = 100000;
    std::optional<std::string> name = state_->firstName;
    for (int attempt = 0; attempt < kMaximumAttempts && name; name = nameAt ? nameAt(++attempt) : std::nullopt) {
        if (name->empty() || name->find('/') != std::string::npos || *name == "." || *name == "..") break;
        const fs::path target = state_->folder / *name;
        if (beforeTaking && !beforeTaking(*name)) {
            setError(error, "Gave up before taking " + target.string());
            return std::nullopt;
        }
        const int err = renameWithoutReplacing(state_->temp.path(), target);
        if (err == EEXIST) continue;
        if (err != 0) {
            setError(error, errnoText("Cannot create", target, err));
            return std::nullopt;
        }
        state_->temp.handedOn();
        if (error) error->clear();
        return target;
    }
    setError(error, "No free file name in " + state_->folder.string());
    return std::nullopt;
}

void StagedFile::flushFolder() const {
    if (state_) syncFolder(state_->folder);
}

std::optional<fs::path> writeAtomicallyUnderFreeName(const fs::path& folder, std::span<const std::uint8_t> data,
                                                     const FreeNameSource& nameAt, unsigned mode, std::string* error,
                                                     const std::function<bool(const std::string&)>& beforeTaking) {
    auto first = nameAt ? nameAt(0) : std::nullopt;
    StagedFile file;
    if (!first || !file.open(folder, *first, mode, error) || !file.write(data, error) || !file.flush(error))
        return std::nullopt;
    auto written = file.takeFreeName(nameAt, error, beforeTaking);
    if (written) file.flushFolder();
    return written;
}

bool writeAtomicallyWithoutReplacing(const fs::path& path, std::span<const std::uint8_t> data, unsigned mode,
                                     std::string* error) {
    if (path.empty() || !path.has_filename()) {
        setError(error, "Cannot write to an empty file name");
        return false;
    }
    const std::string name = path.filename().string();
    auto written = writeAtomicallyUnderFreeName(
        folderOf(path), data,
        [&name](int attempt) { return attempt == 0 ? std::optional<std::string>(name) : std::nullopt; }, mode,
        error);
    if (!written) {
        std::error_code ec;
        if (error && fs::exists(fs::symlink_status(path, ec))) *error = path.string() + " already exists";
        return false;
    }
    return true;
}

bool writeAtomically(const fs::path& path, std::string_view text, unsigned mode, std::string* error, bool flushFolder) {
    return writeAtomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode,
        error, flushFolder);
}

// A file without a name in `folder`, given one only when it is complete: nothing of it outlives a
// killed process. Not every file system has them (O_TMPFILE): open() says so and the writer falls
// back to a named temporary file.
class UnnamedFile {
public:
    ~UnnamedFile() { close(); }
    bool open(const fs::path& folder, unsigned mode) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 07777);
        if (fd_ < 0) return false;
        // The umask applied; the caller asked for this exact mode (where the file system keeps one).
        (void)::fchmod(fd_, mode & 07777);
        return fd_ >= 0;
    }
    bool append(std::span<const std::uint8_t> data) { return fd_ >= 0 && writeFully(fd_, data.data(), data.size()); }
    bool flush() { return fd_ >= 0 && ::fsync(fd_) == 0; }
    // Gives the file the name `to`; EEXIST when something has it already.
    int link(const fs::path& to) const {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }
    void close() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct AtomicFileWriter::State {
    fs::path target;
    UnnamedFile unnamed;
    TemporaryFile temp;  // where there is no unnamed file
    bool failed = false;

    bool append(std::span<const std::uint8_t> data, std::string* error) {
        if (unnamed.isOpen()) {
            if (unnamed.append(data)) return true;
            setError(error, errnoText("Cannot write", target, errno));
            return false;
        }
        return temp.append(data, error);
    }
    bool finish(std::string* error) {
        if (!unnamed.isOpen()) return temp.finish(error);
        if (unnamed.flush()) return true;
        setError(error, errnoText("Cannot flush", target, errno));
        return false;
    }
};

AtomicFileWriter::AtomicFileWriter() = default;
AtomicFileWriter::~AtomicFileWriter() = default;

bool AtomicFileWriter::open(const fs::path& path, unsigned mode, std::string* error) {
    state_ = std::make_unique<State>();
    state_->target = path;
    if (path.empty() || !path.has_filename()) {
        setError(error, "Cannot write to an empty file name");
        state_->failed = true;
        return false;
    }
    if (state_->unnamed.open(folderOf(path), mode)) return true;
    state_->failed = !state_->temp.create(folderOf(path), path.filename().string(), mode, error);
    return !state_->failed;
}

bool AtomicFileWriter::write(std::span<const std::uint8_t> data, std::string* error) {
    if (!state_ || state_->failed) return false;
    state_->failed = !state_->append(data, error);
    return !state_->failed;
}

bool AtomicFileWriter::commit(std::string* error) {
    if (!state_ || state_->failed) return false;
    state_->failed = true;  // whatever happens next, nothing more is written
    if (!state_->finish(error)) return false;
    const fs::path folder = folderOf(state_->target);
    if (state_->unnamed.isOpen()) {
        // Linked under a hidden name of its own, then renamed over the destination: a name that
        // would be left by a kill only between those two calls.
        TemporaryFile name;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[40];
            std::snprintf(suffix, sizeof suffix, ".%d-%08x.part", static_cast<int>(::getpid()),
                          static_cast<unsigned>(g_random_int()));
            const fs::path hidden = folder / ("." + state_->target.filename().string().substr(0, 200) + suffix);
            const int err = state_->unnamed.link(hidden);
            if (err == EEXIST) continue;
            if (err != 0) {
                setError(error, errnoText("Cannot create", hidden, err));
                return false;
            }
            state_->unnamed.close();
            if (::rename(hidden.c_str(), state_->target.c_str()) != 0) {
                setError(error, errnoText("Cannot replace", state_->target, errno));
                ::unlink(hidden.c_str());
                return false;
            }
            syncFolder(folder);
            if (error) error->clear();
            return true;
        }
        setError(error, "Cannot create a unique file name in " + folder.string());
        return false;
    }
    if (::rename(state_->temp.path().c_str(), state_->target.c_str()) != 0) {
        setError(error, errnoText("Cannot replace", state_->target, errno));
        return false;
    }
    state_->temp.handedOn();
    syncFolder(folder);
    if (error) error->clear();
    return true;
}

std::optional<fs::path> AtomicFileWriter::commitUnderFreeName(const FreeNameSource& nameAt, std::string* error) {
    if (!state_ || state_->failed) return std::nullopt;
    state_->failed = true;
    if (!state_->finish(error)) return std::nullopt;
    const fs::path folder = folderOf(state_->target);
    constexpr int kMaximumAttempts = 100000;
    std::optional<std::string> name = nameAt ? nameAt(0) : std::nullopt;
    for (int attempt = 0; attempt < kMaximumAttempts && name; name = nameAt(++attempt)) {
        if (name->empty() || name->find('/') != std::string::npos || *name == "." || *name == "..") break;
        const fs::path target = folder / *name;
        // A link refuses a name that is taken, as a rename without replacing does.
        const int err = state_->unnamed.isOpen() ? state_->unnamed.link(target)
                                                 : renameWithoutReplacing(state_->temp.path(), target);
        if (err == EEXIST) continue;
        if (err != 0) {
            setError(error, errnoText("Cannot create", target, err));
            return std::nullopt;
        }
        state_->unnamed.close();
        state_->temp.handedOn();
        syncFolder(folder);
        if (error) error->clear();
        return target;
    }
    setError(error, "No free file name in " + folder.string());
    return std::nullopt;
}

void AtomicFileWriter::cancel() { state_.reset(); }

bool AtomicFileWriter::isUnnamed() const { return state_ && state_->unnamed.isOpen(); }

std::optional<std::vector<std::uint8_t>> readAll(const fs::path& path, std::string* error) {
    return readRegularFile(path, std::numeric_limits<std::int64_t>::max(), error);
}

std::optional<std::vector<std::uint8_t>> readRegularFile(const fs::path& path, std::uint64_t maxBytes,
                                                         std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errnoText("Cannot open", path, errno));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, path.string() + " is not a regular file");
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxBytes) {
        ::close(fd);
        setError(error, path.string() + " is too large (" + std::to_string(size) + " bytes; at most " +
                            std::to_string(maxBytes) + ")");
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew past the limit from one that did not.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == out.size()) {
            if (out.size() > maxBytes) {
                ::close(fd);
                setError(error, path.string() + " grew past " + std::to_string(maxBytes) + " bytes while it was read");
                return std::nullopt;
            }
            out.resize(std::min<std::uint64_t>(maxBytes + 1, out.size() + 65536));
        }
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            setError(error, errnoText("Cannot read", path, err));
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(done);
    return out;
}

std::optional<std::string> readText(const fs::path& path, std::string* error) {
    auto bytes = readAll(path, error);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool moveToTrash(const fs::path& path, std::string* error) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* gerror = nullptr;
    gboolean ok = g_file_trash(file, nullptr, &gerror);
    g_object_unref(file);
    if (!ok) {
        setError(error, gerror ? gerror->message : "Cannot move " + path.string() + " to the Trash");
        if (gerror) g_error_free(gerror);
        return false;
    }
    return true;
}

fs::path homeDir() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
    return fs::path(g_get_home_dir());
}

fs::path configHome() {
    auto p = envDir("XDG_CONFIG_HOME");
    return p.empty() ? homeDir() / ".config" : p;
}

fs::path dataHome() {
    auto p = envDir("XDG_DATA_HOME");
    return p.empty() ? homeDir() / ".local" / "share" : p;
}

fs::path cacheHome() {
    auto p = envDir("XDG_CACHE_HOME");
    return p.empty() ? homeDir() / ".cache" : p;
}

fs::path picturesDir() {
    auto p = envDir("XDG_PICTURES_DIR");
    if (!p.empty()) return p;
    if (auto fromFile = picturesFromUserDirs()) return *fromFile;
    return homeDir() / "Pictures";
}

fs::path appDataDir() { return dataHome() / "velra"; }

std::optional<fs::path> userTemporaryFolder() {
    const uid_t uid = ::getuid();
    const fs::path folder = fs::path("/var/tmp") / ("velra-" + std::to_string(uid));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    // /var/tmp is shared: whatever is at the name may be another user's, placed there first.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
    if (ours && (st.st_mode & 077) != 0) ours = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!ours) return std::nullopt;
    return folder;
}

bool isInside(const fs::path& path, const fs::path& root) {
    if (path.empty() || root.empty()) return false;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec).lexically_normal();
    if (ec) return false;
    fs::path r = fs::absolute(root, ec).lexically_normal();
    if (ec) return false;
    // "/a/b/" normalises with an empty last element; drop it so it compares as "/a/b".
    if (!r.has_filename() && r != r.root_path()) r = r.parent_path();
    if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
    auto ri = r.begin(), pi = p.begin();
    for (; ri != r.end(); ++ri, ++pi) {
        if (pi == p.end() || *pi != *ri) return false;
    }
    return true;
}

}  // namespace velra::files
