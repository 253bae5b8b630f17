#include "capture/VelraShotsStorage.h"

#include <zlib.h>

#include <gio/gio.h>
#include <unicode/uchar.h>

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/VelraShotsStorageJournal.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Text.h"
#include "core/UserDefaults.h"
#include "core/Uuid.h"

namespace velra {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTitleGraphemeLimit = 64;
constexpr std::size_t kShortTitleGraphemeLimit = 22;
// File names are limited to 255 bytes. A folder name adds " — " (5 bytes), the date (at most 21)
// and a collision suffix; a screenshot name adds " – Screenshot " (16), a number (at most 20) and
// the extension. 200 bytes of title leave room for all of that, whatever the characters.
constexpr std::size_t kTitleByteLimit = 200;
constexpr std::string_view kUntitled = "Untitled session";

// Same spelling on disk as the lexical form everywhere else: absolute, normal, no trailing slash.
fs::path standardised(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::absolute(p, ec).lexically_normal();
    if (ec) return {};
    if (!out.has_filename() && out != out.root_path()) out = out.parent_path();
    return out;
}

bool existsNoFollow(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// A real folder, not a symbolic link to one: session folders are only ever made as folders, so a
// link under the root is never followed into whatever it points at.
bool isRealDirectory(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isHiddenName(const fs::path& p) {
    const std::string name = p.filename().string();
    return !name.empty() && name[0] == '.';
}

// The folder's visible entries; none when it cannot be listed.
std::optional<std::vector<fs::directory_entry>> visibleEntries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<fs::directory_entry> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        if (!isHiddenName(it->path())) out.push_back(*it);
    }
    if (ec) return std::nullopt;
    return out;
}

std::optional<VelraShotsStorage::Clock::time_point> timeFromStatx(const struct statx_timestamp& t) {
    return VelraShotsStorage::Clock::time_point(std::chrono::duration_cast<VelraShotsStorage::Clock::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

std::optional<VelraShotsStorage::Clock::time_point> systemFolderDate(const fs::path& folder) {
    struct statx sx {};
    if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0)
        return std::nullopt;
    if (sx.stx_mask & STATX_BTIME) return timeFromStatx(sx.stx_btime);
    if (sx.stx_mask & STATX_MTIME) return timeFromStatx(sx.stx_mtime);
    return std::nullopt;
}

VelraShotsStorage::Environment completed(VelraShotsStorage::Environment env) {
    if (!env.now) env.now = [] { return VelraShotsStorage::Clock::now(); };
    if (!env.folderDate) env.folderDate = systemFolderDate;
    if (!env.moveToTrash) env.moveToTrash = [](const fs::path& p) { return files::moveToTrash(p); };
    return env;
}

std::optional<std::string> readMarker(const fs::path& folder) {
    auto text = files::readText(folder / VelraShotsStorage::ownerMarkerName);
    if (!text || !text::isValidUtf8(*text)) return std::nullopt;
    return text;
}

// Splits at separators, control and format characters; drops empty pieces; joins with spaces.
std::string joinedPieces(std::string_view title, bool collapsesWhiteSpace) {
    std::u32string pieces;
    std::u32string current;
    auto flush = [&] {
        if (current.empty()) return;
        if (!pieces.empty()) pieces += U' ';
        pieces += current;
        current.clear();
    };
    for (char32_t c : text::toUtf32(title)) {
        const auto category = u_charType(static_cast<UChar32>(c));
        const bool separates = c == U'/' || c == U':' || c == U'\n' || c == U'\r' || c == U'\t' ||
                               category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
        if (separates)
            flush();
        else
            current += c;
    }
    flush();
    if (!collapsesWhiteSpace) return text::toUtf8(pieces);
    // Every run of white space becomes one space.
    std::u32string collapsed;
    bool inSpace = false;
    for (char32_t c : pieces) {
        if (text::isWhitespace(c)) {
            if (!inSpace) collapsed += U' ';
            inSpace = true;
        } else {
            collapsed += c;
            inSpace = false;
        }
    }
    return text::toUtf8(collapsed);
}

std::string trimmedSpacesAndFullStops(const std::string& s) {
    auto b = s.find_first_not_of(" .");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" .");
    return s.substr(b, e - b + 1);
}

// Whole characters, at most `graphemes` of them and at most kTitleByteLimit bytes; a cut that
// lands after a space or full stop drops those too, as the whole title's ends do.
std::string capped(std::string_view s, std::size_t graphemes) {
    return trimmedSpacesAndFullStops(
        text::prefixGraphemesFittingBytes(text::prefixGraphemes(s, graphemes), kTitleByteLimit));
}

bool fitsShortName(const std::string& s) {
    return s.size() <= kTitleByteLimit && text::graphemeCount(s) <= kShortTitleGraphemeLimit;
}

// "+12", "-5", "7": an optional sign and at least one digit, within 64 bits.
std::optional<std::int64_t> parseWholeInteger(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Accumulate as a negative number so INT64_MIN is representable.
    std::int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == INT64_MIN) return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace

// ---- Free functions ----

std::optional<std::string> activeAccountID() { return UserDefaults::standard().stringValue("velra.activeAccountID"); }

std::string sanitizedFileTitle(std::string_view title, std::size_t graphemeLimit, std::string_view fallback,
                               bool collapsesWhiteSpace) {
    std::string s = trimmedSpacesAndFullStops(joinedPieces(title, collapsesWhiteSpace));
    if (s.empty()) return std::string(fallback);
    std::string cut = capped(s, graphemeLimit);
    // Only a single character of more than 200 bytes could cut everything away.
    return cut.empty() ? std::string(fallback) : cut;
}

std::string sanitizedSessionTitle(std::string_view title) {
    return sanitizedFileTitle(title, kTitleGraphemeLimit, kUntitled);
}

std::string shortScreenshotBaseName(std::string_view title) {
    const std::string s = sanitizedSessionTitle(title);
    if (fitsShortName(s)) return s;
    std::string result;
    for (const auto& word : text::split(s, ' ', true)) {
        std::string next = result.empty() ? word : result + " " + word;
        if (!fitsShortName(next)) break;
        result = std::move(next);
    }
    if (!result.empty()) return result;
    return capped(s, kShortTitleGraphemeLimit);
}

std::optional<std::int64_t> screenshotNumber(const fs::path& fileURL) {
    const std::string stem = fileURL.stem().string();
    constexpr std::string_view needle = "screenshot ";
    if (stem.size() < needle.size()) return std::nullopt;
    for (std::size_t i = stem.size() - needle.size() + 1; i-- > 0;) {
        bool match = true;
        for (std::size_t k = 0; k < needle.size() && match; ++k) {
            char c = stem[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            match = c == needle[k];
        }
        if (match) return parseWholeInteger(text::trimmed(std::string_view(stem).substr(i + needle.size())));
    }
    return std::nullopt;
}

bool isOwnedByActiveAccount(const fs::path& folder) {
    auto account = activeAccountID();
    if (!account) return false;
    auto marker = readMarker(folder);
    return marker && *marker == *account;
}

bool hasPathComponentPrefix(const std::vector<std::string>& prefix, const std::vector<std::string>& components) {
    if (prefix.size() > components.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (prefix[i] != components[i]) return false;
    return true;
}

// ---- VelraShotsStorage ----

VelraShotsStorage& VelraShotsStorage::shared() {
    static VelraShotsStorage storage;
    return storage;
}

VelraShotsStorage::VelraShotsStorage() : environment_(completed({})), usage_(std::make_shared<Usage>()) {}

VelraShotsStorage::VelraShotsStorage(Environment environment)
    : environment_(completed(std::move(environment))), usage_(std::make_shared<Usage>()) {}

fs::path VelraShotsStorage::rootFolderURL() const {
    const fs::path pictures =
        environment_.picturesFolder.empty() ? files::picturesDir() : environment_.picturesFolder;
    return pictures / std::string(rootFolderName);
}

std::optional<fs::path> VelraShotsStorage::resolvedRootFolder() const {
    const fs::path root = standardised(rootFolderURL());
    if (root.empty() || !root.has_parent_path()) return std::nullopt;
    // Pictures, and the root itself, may well be links onto another disk: the folder they lead to
    // is the root. Links inside it are never followed.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(root.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    fs::path folder(resolved.get());
    if (!isRealDirectory(folder)) return std::nullopt;
    return folder;
}

bool VelraShotsStorage::rootIsLink() const {
    struct stat st {};
    return ::lstat(standardised(rootFolderURL()).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool VelraShotsStorage::makeRoot() {
    const fs::path root = rootFolderURL();
    if (resolvedRootFolder()) return true;
    std::error_code ec;
    const bool made = fs::create_directories(root, ec);
    if (ec || !resolvedRootFolder()) return false;
    // When it was made: a root younger than a session cannot hold that session's folder (the
    // recents keep such a session for the day its own root is back). Not flushed: the folder's
    // own birth time stands in when the marker is lost.
    if (made) {
        char stamp[32];
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(environment_.now().time_since_epoch()).count();
        std::snprintf(stamp, sizeof stamp, "%lld.%03lld", static_cast<long long>(ms / 1000),
                      static_cast<long long>(ms % 1000));
        const int fd = ::open((*resolvedRootFolder() / std::string(rootMarkerName)).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(fd, stamp, std::strlen(stamp));
            ::close(fd);
        }
    }
    return true;
}

std::optional<fs::path> VelraShotsStorage::sessionFolderOnDisk(const fs::path& folder) const {
    if (!isDirectChildOfRoot(folder)) return std::nullopt;
    auto root = resolvedRootFolder();
    if (!root) return std::nullopt;
    fs::path onDisk = *root / standardised(folder).filename();
    if (!isRealDirectory(onDisk)) return std::nullopt;
    return onDisk;
}

std::optional<fs::path> VelraShotsStorage::prepareRootFolder() {
    if (!makeRoot()) return std::nullopt;
    pruneEmptySessionFolders();
    return rootFolderURL();
}

std::optional<fs::path> VelraShotsStorage::prepareRootFolderAtLaunch() {
    if (!makeRoot()) return std::nullopt;
    recoverInterruptedWrites();
    pruneEmptySessionFolders();
    return rootFolderURL();
}

void VelraShotsStorage::pruneEmptySessionFolders() {
    auto root = resolvedRootFolder();
    if (!root) return;
    auto entries = visibleEntries(*root);
    if (!entries) return;
    // Through a root that leads elsewhere, only folders marked as ours: whatever else is there
    // (an empty folder of the user's, say) is not the root's to clear.
    const bool onlyMarked = rootIsLink();
    for (const auto& entry : *entries) {
        // The entry's own type: a link to a folder is not a session folder.
        if (!isRealDirectory(entry.path())) continue;
        if (onlyMarked && !existsNoFollow(entry.path() / std::string(ownerMarkerName))) continue;
        removeEmptyFolder(entry.path());
    }
}

void VelraShotsStorage::removeFolderIfEmpty(const std::optional<fs::path>& folder) {
    if (!folder) return;
    if (auto onDisk = sessionFolderOnDisk(*folder)) removeEmptyFolder(*onDisk);
}

void VelraShotsStorage::removeEmptyFolder(const fs::path& onDisk) {
    // The shot writer names the folders it works in; none of them is empty for long.
    std::lock_guard lock(usage_->lock);
    if (usage_->inUse.count(onDisk.filename().string())) return;
    DIR* dir = ::opendir(onDisk.c_str());
    // A folder we cannot list may hold files we cannot see: leave it alone.
    if (!dir) return;
    std::vector<std::string> hidden;
    bool keep = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Anything visible, or a write that has not taken its name yet (ours, or one the next
        // launch recovers), keeps the folder.
        if (name[0] != '.' || name.find(".tmp-") != std::string::npos) {
            keep = true;
            break;
        }
        hidden.push_back(name);
    }
    ::closedir(dir);
    if (keep) return;
    // One by one, then the folder itself: a file that appears meanwhile keeps the folder (rmdir
    // refuses a folder that is not empty), where removing everything would take it along.
    for (const auto& name : hidden)
        if (::unlink((onDisk / name).c_str()) != 0 && errno != ENOENT) return;  // a hidden folder, say
    ::rmdir(onDisk.c_str());
}

namespace {

// ".<final name>.tmp-<pid>-<hex>", as the atomic writes name their files until they are done.
struct TemporaryName {
    std::string finalName;
    long pid = 0;
};

std::optional<TemporaryName> temporaryName(const std::string& name) {
    const auto marker = name.rfind(".tmp-");
    if (name.size() < 2 || name[0] != '.' || marker == std::string::npos || marker < 2) return std::nullopt;
    const char* digits = name.c_str() + marker + 5;
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '-' || pid <= 0) return std::nullopt;
    return TemporaryName{name.substr(1, marker - 1), pid};
}

// No process is writing it any more: its writer is gone, or it is this process (which has not
// written yet when it looks), or it has lain there far longer than any write takes.
bool isStaleTemporary(const fs::path& path, long pid) {
    if (pid == static_cast<long>(::getpid())) return true;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && std::time(nullptr) - st.st_mtim.tv_sec > 3600;
}

// A PNG written whole: the signature, then chunks whose checksums all hold, the image end last and
// at the file's end. The shot writer writes the image end only once the shot is journaled, and a
// file the disk lost part of in a power cut (its tail written back, a block before it not) fails a
// checksum.
bool isCompletePNG(const fs::path& path) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 8 + 12 + 25;
    ::close(fd);
    if (!regular) return false;
    auto bytes = files::readRegularFile(path, static_cast<std::uint64_t>(st.st_size));
    if (!bytes || bytes->size() < 8 || !std::equal(signature, signature + 8, bytes->begin())) return false;
    const std::uint8_t* data = bytes->data();
    auto bigEndian = [&](std::size_t at) {
        return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 |
               std::uint32_t(data[at + 3]);
    };
    std::size_t at = 8;
    while (bytes->size() - at >= 12) {
        const std::size_t length = bigEndian(at);
        if (length > bytes->size() - at - 12) return false;
        const uLong crc = crc32(0, data + at + 4, static_cast<uInt>(length + 4));
        if (crc != bigEndian(at + 8 + length)) return false;
        const bool end = std::memcmp(data + at + 4, "IEND", 4) == 0;
        at += 12 + length;
        if (end) return length == 0 && at == bytes->size();
    }
    return false;
}

// Gives `from` the name `to` unless something has it: 0, or the errno.
int renameKeepingTarget(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

void VelraShotsStorage::recoverInterruptedWrites() {
    auto root = resolvedRootFolder();
    if (!root) return;
    auto folders = visibleEntries(*root);
    if (!folders) return;
    for (const auto& folder : *folders) {
        if (!isRealDirectory(folder.path())) continue;
        std::vector<std::pair<fs::path, TemporaryName>> stale;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder.path(), ec)) {
            auto name = temporaryName(entry.path().filename().string());
            if (name && isStaleTemporary(entry.path(), name->pid)) stale.push_back({entry.path(), *name});
        }
        // Those whose own name is free take it first, so none takes another's name from it.
        std::vector<std::pair<fs::path, TemporaryName>> renumbered;
        for (const auto& [path, name] : stale) {
            const fs::path target = folder.path() / name.finalName;
            // A screenshot written to its end only lacked its name; anything else is removed.
            const bool screenshot = target.extension() == ".png" && screenshotNumber(target) && isCompletePNG(path);
            if (!screenshot) {
                ::unlink(path.c_str());
                continue;
            }
            const int err = renameKeepingTarget(path, target);
            if (err == EEXIST) renumbered.push_back({path, name});
            else if (err != 0) ::unlink(path.c_str());
        }
        const fs::path named = rootFolderURL() / folder.path().filename();
        for (const auto& [path, name] : renumbered) {
            const std::string stem = name.finalName.substr(0, name.finalName.rfind(' ') + 1);
            std::string given;
            int err = EEXIST;
            for (int attempt = 0; err == EEXIST && attempt < 100; ++attempt) {
                auto number = nextScreenshotNumber(named);
                if (!number || *number > INT64_MAX - attempt) break;
                given = stem + std::to_string(*number + attempt) + ".png";
                err = renameKeepingTarget(path, folder.path() / given);
            }
            if (err != 0) {
                ::unlink(path.c_str());
                continue;
            }
            // A full-screen screenshot's journal entry follows its file.
            SessionJournal::rename(folder.path(), name.finalName, given);
        }
    }
}

VelraShotsStorage::FolderUse::FolderUse(std::shared_ptr<Usage> usage, std::string name)
    : usage_(std::move(usage)), name_(std::move(name)) {
    std::lock_guard lock(usage_->lock);
    usage_->inUse.insert(name_);
}

VelraShotsStorage::FolderUse::~FolderUse() {
    std::lock_guard lock(usage_->lock);
    auto it = usage_->inUse.find(name_);
    if (it != usage_->inUse.end()) usage_->inUse.erase(it);
}

VelraShotsStorage::FolderUse VelraShotsStorage::useFolder(const fs::path& folder) {
    return FolderUse(usage_, standardised(folder).filename().string());
}

bool VelraShotsStorage::isDirectChildOfRoot(const fs::path& url) const {
    const fs::path root = standardised(rootFolderURL());
    const fs::path p = standardised(url);
    if (root.empty() || p.empty()) return false;
    // "root/." and "root/.." normalise to the root itself or above it, never to a child.
    const std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    return p.parent_path() == root;
}

bool VelraShotsStorage::ensureFolderInRoot(const fs::path& folder) {
    if (!isDirectChildOfRoot(folder)) return false;
    makeRoot();
    auto root = resolvedRootFolder();
    if (!root) return false;
    const fs::path onDisk = *root / standardised(folder).filename();
    if (::mkdir(onDisk.c_str(), 0755) != 0 && errno != EEXIST) return false;
    return isRealDirectory(onDisk);
}

std::string VelraShotsStorage::formattedSessionDate(Clock::time_point date) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = Clock::to_time_t(date);
    std::tm tm {};
    localtime_r(&t, &tm);
    int hour = tm.tm_hour % 12;
    if (hour == 0) hour = 12;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d %s %d, %d.%02d %s", tm.tm_mday, kMonths[tm.tm_mon % 12],
                  tm.tm_year + 1900, hour, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
    return buffer;
}

std::optional<fs::path> VelraShotsStorage::createSessionFolder(std::string_view title, Clock::time_point date) {
    auto account = activeAccountID();
    return createSessionFolder(title, date, account);
}

std::string plainFileName(std::string_view name, int level) {
    if (level <= 0) return std::string(name);
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        length = std::min(length, name.size() - i);
        const std::string_view piece = name.substr(i, length);
        i += length;
        if (piece == "\u2014" || piece == "\u2013") out += '-';
        else if (level >= 2 && (length > 1 || byte >= 0x80 || std::strchr("\"*?<>|\\", char(byte)))) out += '_';
        else out += piece;
    }
    return out;
}

int plainNameLevelOf(const std::string& folderName) {
    // Only a name createSessionFolder made plain: "<title> - <date>", perhaps with " (n)".
    static const std::regex plainSession(R"( - \d{1,2} [A-Z][a-z]{2} \d{4}, \d{1,2}\.\d{2} [AP]M( \(\d+\))?$)");
    if (folderName.find("\u2014") != std::string::npos || !std::regex_search(folderName, plainSession)) return 0;
    const bool ascii = std::all_of(folderName.begin(), folderName.end(), [](char c) { return (unsigned char)c < 0x80; });
    return ascii ? 2 : 1;
}

bool isRefusedName(int err) { return err == EINVAL || err == EPERM || err == EILSEQ; }

std::optional<fs::path> VelraShotsStorage::createSessionFolder(std::string_view title, Clock::time_point date,
                                                               const std::optional<std::string>& account) {
    auto root = prepareRootFolder();
    if (!root) return std::nullopt;
    const std::string named = sanitizedSessionTitle(title) + " \u2014 " + formattedSessionDate(date);
    fs::path candidate;
    // A file system that refuses the name (its dash, or anything not ASCII) gets a plainer one.
    bool made = false;
    std::string refused;
    for (int level = 0; level <= 2 && !made; ++level) {
        const std::string base = plainFileName(named, level);
        if (level > 0 && base == plainFileName(named, level - 1)) continue;
        candidate = *root / base;
        // mkdir itself decides: a name that appears between our look and our make is a collision too.
        for (long number = 2;; ++number) {
            if (!existsNoFollow(candidate)) {
                if (::mkdir(candidate.c_str(), 0755) == 0) {
                    made = true;
                    break;
                }
                const int err = errno;
                if (err != EEXIST) {
                    if (!isRefusedName(err) || level == 2) return std::nullopt;
                    if (refused.empty()) refused = candidate.filename().string() + "\" (" + std::strerror(err) + ")";
                    break;
                }
            }
            if (number == LONG_MAX) return std::nullopt;
            candidate = *root / (base + " (" + std::to_string(number) + ")");
        }
    }
    if (!made) return std::nullopt;
    if (!refused.empty())
        Logger::capture().notice("The shots folder " + root->string() + " refused the name \"" + refused +
                                 "; the session folder is \"" + candidate.filename().string() + "\"");
    // Without an account the folder stays behind empty and unclaimed until the next prune.
    if (!account) return std::nullopt;
    if (!claimFolderOwnership(candidate, *account)) return std::nullopt;
    return candidate;
}

bool VelraShotsStorage::claimFolderOwnership(const fs::path& folder, const std::string& accountID) {
    if (!Uuid::parse(accountID)) return false;
    // Writing never creates the folder itself.
    auto onDisk = sessionFolderOnDisk(folder);
    if (!onDisk) return false;
    if (auto marker = readMarker(*onDisk)) return *marker == accountID;
    // Missing or unreadable: claim it.
    return files::writeAtomically(*onDisk / ownerMarkerName, std::string_view(accountID));
}

namespace {

// In a folder whose own name had to be plain, the files' names are as plain.
std::string screenshotName(std::string_view title, std::int64_t number, const std::string& extension, int level) {
    return plainFileName(shortScreenshotBaseName(title) + " \u2013 Screenshot " + std::to_string(number) + "." + extension,
                         level);
}

std::optional<std::string> screenshotExtension(std::string_view extension) {
    std::string ext = extension.empty() ? std::string("png") : text::lowercased(extension);
    if (ext.find('/') != std::string::npos || ext.find('\0') != std::string::npos) return std::nullopt;
    return ext;
}

}  // namespace

std::optional<std::int64_t> VelraShotsStorage::nextScreenshotNumber(const fs::path& folder) {
    if (!ensureFolderInRoot(folder)) return std::nullopt;
    auto onDisk = sessionFolderOnDisk(folder);
    if (!onDisk) return std::nullopt;
    std::optional<std::int64_t> highest;
    if (auto entries = visibleEntries(*onDisk)) {
        for (const auto& entry : *entries)
            if (auto n = screenshotNumber(entry.path()); n && (!highest || *n > *highest)) highest = n;
    }
    const std::int64_t top = highest.value_or(0);
    // No number is left above the largest one: better no file than overwriting that one.
    if (top == INT64_MAX) return std::nullopt;
    return top + 1;
}

std::optional<fs::path> VelraShotsStorage::nextScreenshotURL(const fs::path& folder, std::string_view title,
                                                             std::string_view extension) {
    auto ext = screenshotExtension(extension);
    if (!ext) return std::nullopt;
    auto number = nextScreenshotNumber(folder);
    if (!number) return std::nullopt;
    return standardised(folder) / screenshotName(title, *number, *ext, plainNameLevelOf(folder.filename().string()));
}

std::optional<fs::path> VelraShotsStorage::writeNextScreenshot(const fs::path& folder, std::string_view title,
                                                               std::string_view extension,
                                                               std::span<const std::uint8_t> data,
                                                               std::string* error, const BeforeNaming& beforeNaming) {
    return writeNextScreenshotWith(
        folder, title, extension,
        [&](const fs::path& onDisk, const files::FreeNameSource& nameAt) {
            return files::writeAtomicallyUnderFreeName(onDisk, data, nameAt, 0644, error, beforeNaming);
        },
        error, beforeNaming);
}

std::optional<fs::path> VelraShotsStorage::writeNextScreenshotWith(const fs::path& folder, std::string_view title,
                                                                   std::string_view extension,
                                                                   const WriteUnderFreeName& write,
                                                                   std::string* error,
                                                                   const BeforeNaming& beforeNaming) {
    auto ext = screenshotExtension(extension);
    auto first = ext ? nextScreenshotNumber(folder) : std::nullopt;
    auto onDisk = first ? sessionFolderOnDisk(folder) : std::nullopt;
    if (!onDisk) {
        if (error) *error = "No screenshot name in " + folder.string();
        return std::nullopt;
    }
    // The number was free when the folder was listed; one taken since (or hidden from a listing
    // that failed) moves on to the next rather than replacing that file.
    const int level = plainNameLevelOf(onDisk->filename().string());
    auto nameAt = [&](int attempt) -> std::optional<std::string> {
        if (*first > INT64_MAX - attempt) return std::nullopt;
        return screenshotName(title, *first + attempt, *ext, level);
    };
    // Told before anything of the file is on the disk, and again for each other name it tries.
    if (beforeNaming && !beforeNaming(*nameAt(0))) {
        if (error) *error = "Gave up before writing " + *nameAt(0);
        return std::nullopt;
    }
    auto written = write(*onDisk, nameAt);
    if (!written) return std::nullopt;
    return standardised(folder) / written->filename();
}

bool VelraShotsStorage::removeSessionFolder(const fs::path& folder) {
    auto entries = visibleEntries(folder);
    // Unlistable folders are left alone rather than removed with contents nobody saw.
    if (!entries) return false;
    if (!entries->empty()) return environment_.moveToTrash(folder);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return !ec;
}

bool VelraShotsStorage::deleteSessionFolder(const std::optional<fs::path>& folder) {
    if (!folder) return true;
    if (!existsNoFollow(*folder)) return true;
    // Only a real folder in a real root: never whatever a link there leads to.
    auto onDisk = sessionFolderOnDisk(*folder);
    if (!onDisk || !isOwnedByActiveAccount(*onDisk)) return false;
    return removeSessionFolder(*onDisk);
}

void VelraShotsStorage::purgeExpiredSessionFolders(int days) {
    if (days <= 0) return;
    auto account = activeAccountID();
    if (!account) {
        // Nothing of anyone's expires, but the root is prepared as always.
        prepareRootFolder();
        return;
    }
    purgeExpiredSessionFolders(days, *account);
}

void VelraShotsStorage::purgeExpiredSessionFolders(int days, const std::string& accountID) {
    if (days <= 0) return;
    if (!prepareRootFolder()) return;
    auto root = resolvedRootFolder();
    if (!root) return;

    const auto cutoff = retentionCutoff(environment_.now(), days);
    if (!cutoff) return;

    auto entries = visibleEntries(*root);
    if (!entries) return;
    for (const auto& entry : *entries) {
        const fs::path& folder = entry.path();
        auto marker = readMarker(folder);
        if (!marker || *marker != accountID) continue;
        if (!isRealDirectory(folder)) continue;
        auto date = environment_.folderDate(folder);
        if (!date || *date >= *cutoff) continue;
        removeSessionFolder(folder);
    }
}

std::optional<VelraShotsStorage::Clock::time_point> retentionCutoff(VelraShotsStorage::Clock::time_point now,
                                                                    int days) {
    if (days <= 0) return std::nullopt;
    // Calendar days in local time, so a change of daylight-saving time does not shift the cutoff.
    const std::time_t nowT = VelraShotsStorage::Clock::to_time_t(now);
    std::tm tm {};
    localtime_r(&nowT, &tm);
    tm.tm_mday -= days;
    tm.tm_isdst = -1;
    const std::time_t cutoff = std::mktime(&tm);
    if (cutoff == static_cast<std::time_t>(-1)) return std::nullopt;
    return VelraShotsStorage::Clock::from_time_t(cutoff);
}

std::optional<double> shotsRootMadeAt(const fs::path& root) {
    if (auto text = files::readText(root / std::string(VelraShotsStorage::rootMarkerName))) {
        char* end = nullptr;
        const double seconds = std::strtod(text->c_str(), &end);
        if (end != text->c_str() && seconds > 0) return seconds;
    }
    struct statx sx {};
    if (::statx(AT_FDCWD, root.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return static_cast<double>(sx.stx_btime.tv_sec) + sx.stx_btime.tv_nsec / 1e9;
    return std::nullopt;
}

// ---- Reveal ----

namespace {

void openFolderFallback(const fs::path& url) {
    std::error_code ec;
    const fs::path folder = fs::is_directory(url, ec) ? url : url.parent_path();
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    if (!uri) return;
    // Finding and starting the handler may take a while: the main loop keeps running meanwhile.
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
    g_free(uri);
}

struct RevealRequest {
    fs::path url;
    std::string method;  // "ShowItems" or "ShowFolders"
};

void revealReplied(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    g_clear_error(&error);
    openFolderFallback(request->url);
}

void busReady(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        g_clear_error(&error);
        openFolderFallback(request->url);
        return;
    }
    gchar* uri = g_filename_to_uri(request->url.c_str(), nullptr, nullptr);
    if (!uri) {
        g_object_unref(bus);
        return;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri);
    g_free(uri);
    const std::string method = request->method;
    // The same ten seconds the reveal is given elsewhere; the main loop keeps running meanwhile.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", method.c_str(), g_variant_new("(ass)", &uris, ""),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, revealReplied, request.release());
    g_object_unref(bus);
}

}  // namespace

void revealInFinder(const fs::path& url) {
    if (url.empty() || !url.is_absolute() || !existsNoFollow(url)) return;
    const fs::path item = standardised(url);
    const fs::path base = standardised(VelraShotsStorage::shared().rootFolderURL());
    // The root itself opens as a folder with nothing selected; anything else, inside the root or
    // not, opens its folder with the item selected.
    auto* request = new RevealRequest{item, item == base ? "ShowFolders" : "ShowItems"};
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, busReady, request);
}

}  // namespace velra
