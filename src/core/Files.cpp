#include "core/Files.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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

bool writeAtomically(const fs::path& path, std::span<const std::uint8_t> data, unsigned mode, std::string* error) {
    if (path.empty() || !path.has_filename()) {
        setError(error, "Cannot write to an empty file name");
        return false;
    }
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";

    // A unique name beside the target, created exclusively so we never reuse someone else's file.
    std::string base = "." + path.filename().string() + ".tmp-";
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%d-%08x", static_cast<int>(::getpid()),
                      static_cast<unsigned>(g_random_int()));
        temp = folder / (base + suffix);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
        if (fd < 0 && errno != EEXIST) {
            setError(error, errnoText("Cannot create a temporary file in", folder, errno));
            return false;
        }
    }
    if (fd < 0) {
        setError(error, "Cannot create a unique temporary file in " + folder.string());
        return false;
    }

    auto fail = [&](const std::string& what, const fs::path& p, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        setError(error, errnoText(what, p, err));
        return false;
    };

    // open() applies the umask; the caller asked for this exact mode.
    if (::fchmod(fd, mode & 07777) != 0) return fail("Cannot set the mode of", temp, errno);
    if (!writeFully(fd, data.data(), data.size())) return fail("Cannot write", temp, errno);
    if (::fsync(fd) != 0) return fail("Cannot flush", temp, errno);
    int closeResult = ::close(fd);
    fd = -1;
    if (closeResult != 0) return fail("Cannot close", temp, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("Cannot replace", path, errno);

    // Make the rename itself durable.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    if (error) error->clear();
    return true;
}

bool writeAtomically(const fs::path& path, std::string_view text, unsigned mode, std::string* error) {
    return writeAtomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode,
        error);
}

std::optional<std::vector<std::uint8_t>> readAll(const fs::path& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errnoText("Cannot open", path, errno));
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            setError(error, errnoText("Cannot read", path, EISDIR));
            return std::nullopt;
        }
        if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            setError(error, errnoText("Cannot read", path, err));
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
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
