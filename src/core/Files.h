#pragma once
// File helpers: atomic writes, the Trash, and the XDG folders (read from the environment on
// every call, so tests can point them at temporary directories).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velra::files {

namespace fs = std::filesystem;

// Writes to a temporary file beside `path`, fsyncs it, renames it over `path` and fsyncs the folder.
// Nothing is left behind on failure. `mode` applies to the new file.
// `flushFolder` false leaves the folder's fsync (the new name's durability) to a caller that flushes
// it once for several files.
bool writeAtomically(const fs::path& path, std::span<const std::uint8_t> data, unsigned mode = 0644,
                     std::string* error = nullptr, bool flushFolder = true);
bool writeAtomically(const fs::path& path, std::string_view text, unsigned mode = 0644, std::string* error = nullptr,
                     bool flushFolder = true);

// For names chosen as free (the next numbered file): written and flushed as writeAtomically does,
// but never over an existing file. The file takes the first of the names `nameAt(0)`, `nameAt(1)`,
// ... in `folder` that nothing holds at the moment of the rename, so a name taken after it was
// chosen moves on to the next; `nameAt` gives none when no name is left. The data is written once
// whatever the number of names tried. Returns the path written.
// `beforeTaking`, when given, is told each name just before the file tries to take it (the
// data is then written and flushed); false gives up.
using FreeNameSource = std::function<std::optional<std::string>(int attempt)>;
std::optional<fs::path> writeAtomicallyUnderFreeName(const fs::path& folder, std::span<const std::uint8_t> data,
                                                     const FreeNameSource& nameAt, unsigned mode = 0644,
                                                     std::string* error = nullptr,
                                                     const std::function<bool(const std::string&)>& beforeTaking = {});
// writeAtomicallyUnderFreeName in steps, for callers that order their own flushes around it: the bytes go to a hidden temporary file beside the names
// (".<first name>.tmp-<pid>-<random>"), which is removed again unless it takes a name.
class StagedFile {
public:
    StagedFile();
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool open(const fs::path& folder, const std::string& firstName, unsigned mode = 0644, std::string* error = nullptr);
    // Appends, and starts writing the appended bytes back to the disk without waiting for them.
    bool write(std::span<const std::uint8_t> data, std::string* error = nullptr);
    // Waits until the data and the size are on the disk (fdatasync).
    bool flush(std::string* error = nullptr);
    // Gives the flushed file the first free name of the one given to open(), `nameAt(1)`,
    // `nameAt(2)`, ... in the folder, telling `beforeTaking` each name first (false gives up). The
    // folder is not flushed.
    std::optional<fs::path> takeFreeName(const FreeNameSource& nameAt, std::string* error = nullptr,
                                         const std::function<bool(const std::string&)>& beforeTaking = {});
    // Makes the folder's entries durable: the temporary file's name, then the name it took.
    void flushFolder() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One name only: false, with `error` saying so, when something is already there.
bool writeAtomicallyWithoutReplacing(const fs::path& path, std::span<const std::uint8_t> data, unsigned mode = 0644,
                                     std::string* error = nullptr);

// writeAtomically for data made piece by piece (too large to hold at once). The pieces go to a file
// without a name in the destination's folder (O_TMPFILE) where the file system allows one, so a
// process killed while writing leaves nothing behind; elsewhere to a hidden temporary file beside
// the destination. commit() fsyncs the file and gives it its name. A writer destroyed without a
// successful commit, or cancelled, leaves no file behind and an old one, if any, untouched.
class AtomicFileWriter {
public:
    AtomicFileWriter();
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool open(const fs::path& path, unsigned mode = 0644, std::string* error = nullptr);
    // False after any failure (a full disk, say): the file is then never committed.
    bool write(std::span<const std::uint8_t> data, std::string* error = nullptr);
    // Replaces whatever is at the path given to open().
    bool commit(std::string* error = nullptr);
    // Never replaces: the file takes the first of the names `nameAt(0)`, `nameAt(1)`, ... in the
    // folder given to open() that nothing holds (as writeAtomicallyUnderFreeName). The path written.
    std::optional<fs::path> commitUnderFreeName(const FreeNameSource& nameAt, std::string* error = nullptr);
    // Drops what was written; the writer is then closed.
    void cancel();
    // Whether the data is in a file without a name (tests).
    bool isUnnamed() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole of a regular file (readRegularFile without a size limit).
std::optional<std::vector<std::uint8_t>> readAll(const fs::path& path, std::string* error = nullptr);
std::optional<std::string> readText(const fs::path& path, std::string* error = nullptr);

// A file someone chose, which may be anything: opened without blocking (a FIFO would otherwise
// hold the open, and then the read, for good), refused unless it is a regular file of at most
// `maxBytes` (checked on the opened file, before any byte is read), and never read past
// `maxBytes` even when it grows meanwhile. A final symbolic link is followed.
std::optional<std::vector<std::uint8_t>> readRegularFile(const fs::path& path, std::uint64_t maxBytes,
                                                         std::string* error = nullptr);

// Moves a file or folder to the user's Trash (GIO). False when the Trash cannot take it.
bool moveToTrash(const fs::path& path, std::string* error = nullptr);

fs::path homeDir();
fs::path configHome();  // $XDG_CONFIG_HOME or ~/.config
fs::path dataHome();    // $XDG_DATA_HOME or ~/.local/share
fs::path cacheHome();   // $XDG_CACHE_HOME or ~/.cache
// The XDG Pictures folder: $XDG_PICTURES_DIR, then user-dirs.dirs in the config home, else ~/Pictures.
fs::path picturesDir();
// Our own data folder ("Application Support"): dataHome()/velra.
fs::path appDataDir();
// The user's own temporary folder that survives a restart, for what cannot be kept under HOME:
// "velra-<uid>" in /var/tmp, made with mode 0700. None when it cannot be made, or what is there is
// not a folder owned by this user (a link, another user's) or cannot be kept to the user alone.
std::optional<fs::path> userTemporaryFolder();

// Whether `path` lies inside `root` (after making both absolute and normal; no symlink resolution),
// comparing whole components ("/a/bc" is not inside "/a/b"); `root` itself counts as inside.
bool isInside(const fs::path& path, const fs::path& root);

}  // namespace velra::files
