/*
 * Keeps the recent sessions on disk and rebuilds them for one account. Loading takes the list, or
 * else its backup, adds what only the session folders know, probes the image files and splits the
 * records into shown, carried and unverified ones. Saving merges the carried entries back in,
 * copies the current list to the backup, writes the new list and then settles the folders'
 * journals. Carried entries must come back with the next save, or they vanish from the list.
 * Stored dates and those in memory differ by referenceDateOffset.
 */
#include "recents/RecentSessionsStore.h"

#include <errno.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>

#include "capture/VelraShotsStorage.h"
#include "capture/VelraShotsStorageJournal.h"
#include "core/DamagedFiles.h"
#include "core/Files.h"
#include "core/JsonNesting.h"
#include "core/Log.h"
#include "core/Url.h"

// Declared outside the namespace and with C linkage, so that the name matches the C function
// applicationIcon() calls.
extern "C" GResource* velra_get_resource(void);

namespace velra {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kApplicationIconResource = "/com/lomex/velra/icons/velra-app-icon.png";
// PNG's IHDR sits in the first 33 bytes; a JPEG's frame header follows its metadata segments,
// which the longer reads reach.
constexpr std::size_t kHeaderReads[] = {512, 64 << 10, 1 << 20};
// The decoder's own limit: a header claiming more is refused before any pixel is read.
constexpr std::uint64_t kMaximumPixels = std::uint64_t{1} << 27;

const Logger& storeLog() { return Logger::general(); }

void logSaveFailure(const std::string& cause) { storeLog().error("Velra could not save recent sessions: " + cause); }

// Whole seconds since 1970, the base of every time compared with now_(); record dates need
// referenceDateOffset added first.
double systemNow() { return static_cast<double>(std::time(nullptr)); }

// ---- Reading files that may be anything ----

enum class ReadStatus { ok, missing, refused };

// The status starts as refused, so a failing path only has to fill in the cause, worded to follow
// a file name in a log line. fileSize is the size of the whole file, even when bytes holds just
// its beginning.
struct CappedRead {
    ReadStatus status = ReadStatus::refused;
    std::vector<std::uint8_t> bytes;
    std::uintmax_t fileSize = 0;
    std::string cause;
};

// Opens without following a final link and without blocking (a FIFO would otherwise hang the
// open), then reads at most `readLimit` bytes of a regular file no larger than `sizeCap`.
CappedRead readCapped(const fs::path& path, std::uintmax_t sizeCap, std::size_t readLimit) {
    CappedRead out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist there
        // either; both count as missing. Any other error leaves open whether the file exists, and
        // stays refused.
        if (err == ENOENT || err == ENOTDIR) {
            out.status = ReadStatus::missing;
            out.cause = "is gone";
        } else {
            out.cause = err == ELOOP ? "is a symbolic link" : std::string("cannot be opened (") + std::strerror(err) + ")";
        }
        return out;
    }
    struct stat st {};
    // The open descriptor is checked, not the path, so the file tested is the one read below even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.cause = "is not a regular file";
        return out;
    }
    out.fileSize = static_cast<std::uintmax_t>(st.st_size);
    if (out.fileSize > sizeCap) {
        ::close(fd);
        out.cause = "is larger than " + std::to_string(sizeCap) + " bytes (" + std::to_string(out.fileSize) + ")";
        return out;
    }
    // The smaller of size and limit: a file of 300 bytes read with a limit of 512 asks for 300,
    // one of 5000 bytes asks for 512.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uintmax_t>(out.fileSize, readLimit));
    out.bytes.resize(wanted);
    std::size_t done = 0;
    while (done < wanted) {
        const ssize_t n = ::read(fd, out.bytes.data() + done, wanted - done);
        // A read interrupted by a signal has moved nothing and is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            out.bytes.clear();
            out.cause = std::string("cannot be read (") + std::strerror(err) + ")";
            return out;
        }
        // The file became shorter after fstat; what was read so far is kept and the buffer is cut
        // to it below.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.bytes.resize(done);
    out.status = ReadStatus::ok;
    return out;
}

// The size is tested first, so a shorter buffer is never read past its end.
bool isPNG(const std::vector<std::uint8_t>& bytes) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= 8 && std::equal(signature, signature + 8, bytes.begin());
}

// ---- JSON ----

std::string compact(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Not derived from std::exception: a caller has to catch it by its own type or with a catch-all,
// as decodeFile() and the folder scans do.
struct DecodeError {
    std::string message;
};

// The reference points into the object and holds only as long as that object lives unchanged.
const Json& member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw DecodeError{std::string("no \"") + key + "\""};
    return *it;
}

std::string stringValue(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_string()) throw DecodeError{std::string("\"") + key + "\" is not a string"};
    return value.get<std::string>();
}

// An absent key and a null both give no value; a value of another type is still an error.
// recordJson() writes no key for an empty value, so both forms come back as absent.
std::optional<std::string> optionalString(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw DecodeError{std::string("\"") + key + "\" is not a string"};
    return it->get<std::string>();
}

double numberValue(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_number()) throw DecodeError{std::string("\"") + key + "\" is not a number"};
    return value.get<double>();
}

// Also takes a float without a fraction, since a JSON writer may put a count as 12.0: that gives
// 12, while 12.5 throws.
long long integerValue(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (d == static_cast<double>(static_cast<long long>(d))) return static_cast<long long>(d);
    }
    throw DecodeError{std::string("\"") + key + "\" is not an integer"};
}

Uuid uuidValue(const Json& object, const char* key) {
    auto id = Uuid::parse(stringValue(object, key));
    if (!id) throw DecodeError{std::string("\"") + key + "\" is not a UUID"};
    return *id;
}

// Builds a record or throws at the first field that does not fit, so no half-filled record gets
// out. The kind is taken as any string, since restore() decides whether it is known. Keys not
// named here are ignored in the record but survive in the raw text that load() carries along.
SavedRecentSession recordFrom(const Json& json) {
    if (!json.is_object()) throw DecodeError{"a record is not an object"};
    SavedRecentSession record;
    record.id = uuidValue(json, "id");
    record.ownerAccountID = optionalString(json, "ownerAccountID");
    record.date = numberValue(json, "date");
    record.kind = stringValue(json, "kind");
    record.title = stringValue(json, "title");
    record.sourceFileURL = optionalString(json, "sourceFileURL");
    record.shotsFolderURL = optionalString(json, "shotsFolderURL");
    record.screenshotCount = integerValue(json, "screenshotCount");
    const Json& shots = member(json, "screenshots");
    if (!shots.is_array()) throw DecodeError{"\"screenshots\" is not an array"};
    for (const Json& shot : shots) {
        if (!shot.is_object()) throw DecodeError{"a screenshot is not an object"};
        record.screenshots.push_back({uuidValue(shot, "id"), stringValue(shot, "fileURL"), numberValue(shot, "capturedAt")});
    }
    return record;
}

Json screenshotJson(const SavedRecentSession::SavedScreenshot& shot) {
    Json json = Json::object();
    json["id"] = shot.id.toString();
    json["fileURL"] = shot.fileURL;
    json["capturedAt"] = shot.capturedAt;
    return json;
}

// The counterpart of recordFrom(): each key it requires is written here, and the ordered JSON type
// keeps the keys in this order in the file.
Json recordJson(const SavedRecentSession& record) {
    Json json = Json::object();
    json["id"] = record.id.toString();
    if (record.ownerAccountID) json["ownerAccountID"] = *record.ownerAccountID;
    json["date"] = record.date;
    json["kind"] = record.kind;
    json["title"] = record.title;
    if (record.sourceFileURL) json["sourceFileURL"] = *record.sourceFileURL;
    if (record.shotsFolderURL) json["shotsFolderURL"] = *record.shotsFolderURL;
    json["screenshotCount"] = record.screenshotCount;
    Json shots = Json::array();
    for (const auto& shot : record.screenshots) shots.push_back(screenshotJson(shot));
    json["screenshots"] = std::move(shots);
    return json;
}

// Both members share one index: records[i] was decoded from elements[i]. The raw form matters for
// records written back unshown, because it keeps keys that the decoded record has no field for.
struct DecodedFile {
    std::vector<SavedRecentSession> records;
    Json elements;  // the records as stored
    std::string raw(std::size_t i) const { return compact(elements[i]); }
};

// All or nothing: a single record that does not decode refuses the whole file, and the caller then
// turns to the backup. The error is worded to follow the file's name in a log line.
std::optional<DecodedFile> decodeFile(std::string_view text, std::string& error) {
    // Deeper nesting than the format has is refused before parsing.
    if (!jsonNestingWithin(text, RecentSessionsStore::maximumNesting)) {
        error = "is nested deeper than " + std::to_string(RecentSessionsStore::maximumNesting) + " levels";
        return std::nullopt;
    }
    try {
        // With exceptions turned off the parser returns a discarded value for bad text, which is
        // tested next. The decoding of the records below still throws.
        Json json = Json::parse(text, nullptr, false);
        if (json.is_discarded()) {
            error = text.empty() ? "is empty" : "is not valid JSON";
            return std::nullopt;
        }
        if (!json.is_array()) {
            error = "is not a JSON array";
            return std::nullopt;
        }
        DecodedFile out;
        for (const Json& element : json) out.records.push_back(recordFrom(element));
        // Moved only after the loop, which still reads the elements.
        out.elements = std::move(json);
        return out;
    } catch (const DecodeError& e) {
        error = "does not decode: " + e.message;
    } catch (const std::exception& e) {
        error = std::string("does not decode: ") + e.what();
    }
    return std::nullopt;
}

// Reads just the id out of a raw record, without asking for the rest to decode. No id is a normal
// answer for the callers: they then keep the record, as they cannot tell it is a duplicate.
std::optional<Uuid> rawRecordID(const std::string& raw) {
    try {
        Json json = Json::parse(raw, nullptr, false);
        if (!json.is_object()) return std::nullopt;
        auto it = json.find("id");
        if (it == json.end() || !it->is_string()) return std::nullopt;
        return Uuid::parse(it->get<std::string>());
    } catch (...) {
        return std::nullopt;
    }
}

// A file URL's path; none for anything else.
std::optional<fs::path> filePathOf(const std::string& url) {
    auto parsed = Url::parse(url);
    if (!parsed || !parsed->isFile()) return std::nullopt;
    fs::path path = parsed->filePath();
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::string fileURLText(const fs::path& path, bool isFolder) {
    std::string text = Url::fromFilePath(path.string()).string();
    if (isFolder && (text.empty() || text.back() != '/')) text += '/';
    return text;
}

}  // namespace

// ---- The store ----

struct RecentSessionsStore::ReadFile {
    bool exists = false;  // something is there (decodable or not)
    std::vector<std::uint8_t> bytes;
    std::optional<DecodedFile> decoded;
    std::string cause;
};

// An empty clock or probe is replaced by the system time and the real file probe, so both can be
// called without a test.
RecentSessionsStore::RecentSessionsStore(fs::path folder, fs::path shotsRoot, Clock now, Probe probe)
    : folder_(std::move(folder)),
      shotsRoot_(std::move(shotsRoot)),
      now_(now ? std::move(now) : Clock(systemNow)),
      probe_(probe ? std::move(probe) : Probe(probeImageFile)) {}

// The name is the id exactly as toString() spells it. load() relies on that when it looks for
// previews without a record, and leaves a PNG file with any other name alone.
fs::path RecentSessionsStore::previewFile(const Uuid& sessionID) const { return folder_ / (sessionID.toString() + ".png"); }

RecentSessionsStore::ReadFile RecentSessionsStore::readStoreFile(std::string_view name) const {
    ReadFile out;
    const fs::path path = folder_ / std::string(name);
    // The read limit equals the size cap, so a list that is read at all is read whole and never
    // decoded from a cut-off beginning.
    auto read = readCapped(path, maximumStoreFileSize, static_cast<std::size_t>(maximumStoreFileSize));
    if (read.status == ReadStatus::missing) return out;
    out.exists = true;
    if (read.status != ReadStatus::ok) {
        out.cause = read.cause;
        return out;
    }
    out.bytes = std::move(read.bytes);
    std::string error;
    out.decoded =
        decodeFile(std::string_view(reinterpret_cast<const char*>(out.bytes.data()), out.bytes.size()), error);
    if (!out.decoded) out.cause = error;
    return out;
}

// Reads the size of an image from its header alone, without decoding pixels. Each round reads the
// file again from its start with a larger limit until the header is found. A JPEG of 300 KB with
// 100 KB of metadata before its frame header fails at 512 bytes and at 64 KB, then succeeds in the
// third round, which reads the whole file.
StoredImageProbe RecentSessionsStore::probeImageFile(const fs::path& path) {
    StoredImageProbe out;
    std::optional<codec::ImageProbe> header;
    for (const std::size_t limit : kHeaderReads) {
        auto read = readCapped(path, maximumImageFileSize, limit);
        if (read.status != ReadStatus::ok) {
            out.outcome = read.status == ReadStatus::missing ? StoredImageProbe::Outcome::gone
                                                             : StoredImageProbe::Outcome::refused;
            out.cause = read.cause;
            return out;
        }
        header = codec::probe(read.bytes.data(), read.bytes.size());
        const bool isJPEG = read.bytes.size() >= 3 && read.bytes[0] == 0xFF && read.bytes[1] == 0xD8;
        // More bytes help only a JPEG that has not been read to its end. Any other file without a
        // readable header is given up after the first 512 bytes.
        if (header || !isJPEG || read.fileSize <= read.bytes.size()) break;
    }
    if (!header) {
        out.cause = "has no readable PNG or JPEG header";
        return out;
    }
    if (header->format != codec::ImageFormat::png && header->format != codec::ImageFormat::jpeg) {
        out.cause = "is not a PNG or JPEG image";
        return out;
    }
    // The limit itself is allowed: 16384 x 8192 is exactly 2^27 pixels and passes, 16384 x 8193
    // does not. The product is taken in 64 bits so that it cannot wrap.
    if (header->pixelWidth > 65535 || header->pixelHeight > 65535 ||
        std::uint64_t{header->pixelWidth} * header->pixelHeight > kMaximumPixels) {
        out.cause = "claims " + std::to_string(header->pixelWidth) + " x " + std::to_string(header->pixelHeight) +
                    " pixels, too many to decode";
        return out;
    }
    out.outcome = StoredImageProbe::Outcome::loaded;
    out.pixelWidth = static_cast<int>(header->pixelWidth);
    out.pixelHeight = static_cast<int>(header->pixelHeight);
    return out;
}

// What one load has learned about the folders, shared by all its screenshots so that each folder
// is resolved once. rootLooked tells a root not yet tried from one that failed, and an empty value
// in the map is a folder that did not resolve. It must not outlive the load, as folders may come
// and go.
struct RecentSessionsStore::ResolvedFolders {
    bool rootLooked = false;
    std::optional<fs::path> root;
    std::optional<double> rootMadeAt;  // seconds since 1970
    std::map<fs::path, std::optional<fs::path>> folders;
    // Sessions dated before this (seconds since 1970) are past the retention period.
    std::optional<double> expiredBefore;
};

// Decides what becomes of a stored screenshot. Gone means the entry may be dropped; refused and
// away mean that the file may be readable later, so restore() keeps the entry. The session date is
// in seconds since 1970 and only chooses the wording of a cause. The output path is set only when
// the probe is reached.
StoredImageProbe RecentSessionsStore::probeScreenshot(const std::string& fileURL, double sessionDate, fs::path& file,
                                                      ResolvedFolders& resolved) const {
    StoredImageProbe refused;
    StoredImageProbe gone;
    gone.outcome = StoredImageProbe::Outcome::gone;
    auto path = filePathOf(fileURL);
    if (!path) {
        refused.cause = "is not a file URL";
        return refused;
    }
    // Tests the path as stored, before the disk is touched; the resolved path is tested again
    // further down, because a link inside the root can lead out of it.
    if (!files::isInside(*path, shotsRoot_)) {
        refused.cause = "is outside the shots folder " + shotsRoot_.string();
        return refused;
    }
    std::error_code ec;
    if (!resolved.rootLooked) {
        resolved.rootLooked = true;
        fs::path root = fs::canonical(shotsRoot_, ec);
        if (!ec && fs::is_directory(root, ec)) {
            resolved.rootMadeAt = shotsRootMadeAt(root);
            resolved.root = std::move(root);
        }
    }
    // Without a readable root nothing can be said about any file in it, so its screenshots are
    // refused and kept rather than counted as gone.
    if (!resolved.root) {
        refused.cause = "lies in a shots folder that cannot be read now";
        return refused;
    }
    struct stat st {};
    // lstat looks at the entry itself, so a link whose target is missing gets past this point and
    // is handled below.
    if (::lstat(path->c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) {
            // With its whole session folder missing the session is away, not gone: the folder may
            // be moved back, or be on a drive or share that comes a moment late. Only a file gone
            // from a folder that is there is gone.
            struct stat folder {};
            if (::lstat(path->parent_path().c_str(), &folder) == 0) {
                gone.cause = "is gone";
                return gone;
            }
            const int folderErr = errno;
            // An error other than absence, such as a missing permission, does not show that the
            // folder is away, so it is refused. The difference counts in restore(), where only
            // away entries can expire.
            if (folderErr != ENOENT && folderErr != ENOTDIR) {
                refused.cause =
                    "lies in a session folder that cannot be reached (" + std::string(std::strerror(folderErr)) + ")";
                return refused;
            }
            StoredImageProbe away;
            away.outcome = StoredImageProbe::Outcome::away;
            // Both wordings give the same outcome. A root made at 2000 cannot have held the folder
            // of a session dated 1000, so the log says that instead of suggesting that the folder
            // may return.
            away.cause = resolved.rootMadeAt && *resolved.rootMadeAt > sessionDate
                             ? "lies in a session folder that the shots folder, made after the session, cannot hold"
                             : "lies in a session folder that is not there now";
            return away;
        }
        refused.cause = std::string("cannot be reached (") + std::strerror(err) + ")";
        return refused;
    }
    // Where the file really is: its folder resolved (once per folder), or the whole path for a link.
    fs::path real;
    if (S_ISLNK(st.st_mode)) {
        real = fs::canonical(*path, ec);
        if (ec) {
            gone.cause = "is a link to nothing";
            return gone;
        }
    } else {
        const fs::path parent = path->parent_path();
        auto it = resolved.folders.find(parent);
        if (it == resolved.folders.end()) {
            // A failure is stored as an empty value, so further screenshots in the same folder do
            // not try to resolve it again.
            fs::path folder = fs::canonical(parent, ec);
            it = resolved.folders.emplace(parent, ec ? std::nullopt : std::optional<fs::path>(folder)).first;
        }
        if (!it->second) {
            refused.cause = "lies in a folder that cannot be resolved";
            return refused;
        }
        // The file is no link itself, so its resolved folder plus its name is its real path.
        real = *it->second / path->filename();
    }
    if (!files::isInside(real, *resolved.root)) {
        refused.cause = "links outside the shots folder (to " + real.string() + ")";
        return refused;
    }
    file = real;
    // The resolved path is probed, not the stored one: the default probe refuses a path that ends
    // in a link.
    return probe_(real);
}

// Starts with an empty cache and no expiry date, so on this path an away screenshot is always
// carried, however old the session is.
RecentSessionsStore::Restored RecentSessionsStore::restore(const Record& record, const std::string& accountID) const {
    ResolvedFolders folders;
    return restore(record, accountID, folders);
}

// Turns a record into a session with what can be shown now. The result has one of three forms: a
// session, perhaps with carried screenshots; no session but carryRecord set, so the raw record is
// written back; or neither, which load() takes as a session to let go. A foreign owner gives that
// last form too, so load() sorts those records out before calling this.
RecentSessionsStore::Restored RecentSessionsStore::restore(const Record& record, const std::string& accountID,
                                                            ResolvedFolders& folders) const {
    Restored out;
    if (!record.ownerAccountID || *record.ownerAccountID != accountID) return out;
    const std::string where = (folder_ / std::string(sessionsFileName)).string() + ": session " + record.id.toString();
    const auto kind = recentSessionKind(record.kind);
    if (!kind) {
        storeLog().notice(where + ": kind \"" + record.kind + "\" is not known to this version; kept unshown");
        // A kind that is unknown here may have been written by another version, so the record is
        // kept in the list whole.
        out.carryRecord = true;
        return out;
    }

    std::vector<Screenshot> screenshots;
    std::set<Uuid> seen;
    bool anyRefused = false;
    // False when there is no cutoff. The stored date is moved to the 1970 base before it is
    // compared, as the cutoff is on that base.
    const bool expired = folders.expiredBefore && record.date + referenceDateOffset < *folders.expiredBefore;
    for (const auto& shot : record.screenshots) {
        // insert() reports false for an id already seen, so the later of two equal entries is
        // skipped before its file is probed.
        if (!seen.insert(shot.id).second) {
            storeLog().notice(where + ": screenshot " + shot.id.toString() + " is listed twice; the first is kept");
            continue;
        }
        fs::path file;
        const StoredImageProbe probe = probeScreenshot(shot.fileURL, record.date + referenceDateOffset, file, folders);
        switch (probe.outcome) {
            case StoredImageProbe::Outcome::loaded: {
                Screenshot screenshot;
                screenshot.id = shot.id;
                screenshot.image = ImageSource::file(file, probe.pixelWidth, probe.pixelHeight);
                // The image reads from the resolved file, while fileURL keeps the path as the list
                // spells it, so a later save writes the same URL again.
                screenshot.fileURL = filePathOf(shot.fileURL);
                screenshot.capturedAt = shot.capturedAt + referenceDateOffset;
                screenshots.push_back(std::move(screenshot));
                break;
            }
            case StoredImageProbe::Outcome::gone:
                storeLog().info(where + ": screenshot " + shot.fileURL + " " + probe.cause + "; dropped");
                break;
            case StoredImageProbe::Outcome::away:
                // Only an away file is given up after the retention period, or a folder that never
                // returns would keep its record forever. A refused file is kept whatever the
                // session's age.
                if (expired) {
                    storeLog().info(where + ": screenshot " + shot.fileURL + " " + probe.cause +
                                    " and the session is past the retention period; dropped");
                    break;
                }
                storeLog().notice(where + ": screenshot " + shot.fileURL + " " + probe.cause + "; kept unshown");
                anyRefused = true;
                // The entry keeps its stored date, unshifted, because mergedText() compares it
                // with stored dates when it puts it back in place.
                out.carriedScreenshots.push_back({shot.capturedAt, compact(screenshotJson(shot))});
                break;
            case StoredImageProbe::Outcome::refused:
                storeLog().notice(where + ": screenshot " + shot.fileURL + " " + probe.cause + "; kept unshown");
                anyRefused = true;
                out.carriedScreenshots.push_back({shot.capturedAt, compact(screenshotJson(shot))});
                break;
        }
    }
    if (screenshots.empty()) {
        // A session whose every file is gone goes; one that may be readable later stays on disk.
        out.carryRecord = anyRefused;
        // The whole raw record is carried and already lists these screenshots; keeping them as
        // well would hold them twice.
        out.carriedScreenshots.clear();
        return out;
    }

    Session session;
    session.id = record.id;
    session.ownerAccountID = accountID;
    session.date = record.date + referenceDateOffset;
    session.kind = *kind;
    session.title = record.title;
    const fs::path preview = previewFile(record.id);
    // A preview is optional. A missing one is replaced without a word, a refused one is logged
    // first, and in both cases the session is shown all the same.
    const StoredImageProbe previewProbe = probe_(preview);
    if (previewProbe.outcome == StoredImageProbe::Outcome::loaded) {
        session.previewImage = ImageSource::file(preview, previewProbe.pixelWidth, previewProbe.pixelHeight);
    } else {
        if (previewProbe.outcome == StoredImageProbe::Outcome::refused)
            storeLog().notice(where + ": preview " + preview.string() + " " + previewProbe.cause);
        // The first screenshot's own source: one picture, one decode.
        session.previewImage = screenshots.front().image;
    }
    if (!session.previewImage) {
        session.previewImage = applicationIcon();
        session.isPreviewPlaceholder = true;
    }
    if (record.sourceFileURL) session.sourceFileURL = filePathOf(*record.sourceFileURL);
    if (record.shotsFolderURL) {
        if (auto folder = filePathOf(*record.shotsFolderURL)) {
            fs::path cleaned = *folder;
            // A stored folder ends in a slash: "/shots/Demo/" has an empty file name, and its
            // parent path is "/shots/Demo".
            if (cleaned.filename().empty()) cleaned = cleaned.parent_path();
            session.shotsFolderURL = cleaned;
        }
    }
    session.fullScreenScreenshots = std::move(screenshots);
    out.session = std::move(session);
    return out;
}

RecentSessionsStore::Loaded RecentSessionsStore::load(const std::string& accountID) const {
    return load(accountID, LoadOptions());
}

// Reads the list, completes it from the folders and sorts each record into one of four results:
// shown sessions, carried entries, unverified records of other owners, and stale previews. It
// changes nothing on disk itself; the caller acts on the results. Throughout, raw[i] must stay the
// stored text of records[i], so both vectors are always changed together.
RecentSessionsStore::Loaded RecentSessionsStore::load(const std::string& accountID, const LoadOptions& options) const {
    Loaded out;
    auto carried = std::make_shared<CarriedRecentEntries>();
    out.carried = carried;
    std::optional<DecodedFile> decoded;
    bool fromSessionsFile = false;
    // The list is lost when "sessions.json" is there but does not read, or is gone while its
    // backup is not: what the backup (if any) lacks is then made again from the folders.
    bool listLost = false;
    // The list comes before the backup, and the first that decodes ends the loop. If neither
    // decodes, the records start out empty and can come only from the folders.
    for (auto name : {sessionsFileName, previousFileName}) {
        ReadFile file = readStoreFile(name);
        if (name == sessionsFileName) {
            std::error_code ec;
            listLost = file.exists ? !file.decoded : fs::exists(folder_ / std::string(previousFileName), ec);
        }
        if (file.decoded) {
            decoded = std::move(file.decoded);
            fromSessionsFile = name == sessionsFileName;
            break;
        }
        if (file.exists) storeLog().error((folder_ / std::string(name)).string() + " " + file.cause);
    }
    std::vector<Record> records;
    std::vector<std::string> raw;
    if (decoded) {
        records = std::move(decoded->records);
        for (std::size_t i = 0; i < records.size(); ++i) raw.push_back(decoded->raw(i));
    }
    // Folders first, journals second: a session made again from its folder is then in the records,
    // and the second step adds its journaled screenshots to it instead of making another record
    // with the same id.
    addSessionsFromFolders(records, raw, accountID, listLost, options.deleting);
    addJournaledScreenshots(records, raw, accountID);

    std::set<Uuid> seen;
    ResolvedFolders folders;
    const auto now = VelraShotsStorage::Clock::time_point(
        std::chrono::duration_cast<VelraShotsStorage::Clock::duration>(std::chrono::duration<double>(now_())));
    // Without a cutoff expiredBefore stays empty and no session counts as past its period.
    if (auto cutoff = retentionCutoff(now, options.retentionDays))
        folders.expiredBefore = std::chrono::duration<double>(cutoff->time_since_epoch()).count();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        // Ids are collected before the owner is tested, so the records of other accounts count too
        // and their previews are not taken for stale ones below.
        if (!seen.insert(record.id).second) {
            storeLog().notice((folder_ / std::string(sessionsFileName)).string() + ": session " + record.id.toString() +
                              " is stored twice; the first record is kept");
            continue;
        }
        if (!record.ownerAccountID || *record.ownerAccountID != accountID) {
            // Another account's record, or one without an owner, is handed back as raw text for
            // the caller to keep; it is neither shown nor probed.
            out.unverified.push_back(raw[i]);
            continue;
        }
        Restored restored = restore(record, accountID, folders);
        if (restored.session) {
            if (!restored.carriedScreenshots.empty())
                carried->screenshots[record.id] = std::move(restored.carriedScreenshots);
            out.sessions.push_back(std::move(*restored.session));
        } else if (restored.carryRecord) {
            // The raw text is carried, not the decoded record, so fields unknown here are still
            // there after the next save.
            carried->records.push_back({record.date, raw[i]});
        } else {
            out.stalePreviews.push_back(previewFile(record.id));
        }
    }
    // Previews no record names any more (a session deleted from the list): only against the list
    // itself, never a backup that may be older than it.
    if (fromSessionsFile) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder_, ec)) {
            const fs::path& path = entry.path();
            if (path.extension() != ".png") continue;
            auto id = Uuid::parse(path.stem().string());
            // The name must be an id in its own spelling. A PNG file called anything else was not
            // named by previewFile() and is left where it is.
            if (id && !seen.count(*id) && id->toString() == path.stem().string()) out.stalePreviews.push_back(path);
        }
    }
    return out;
}

// Lists the screenshots that a session's journal names and the list lacks, as after a stop between
// writing a file and saving the list. A known session is completed in place; an unknown one is
// built from the journal's session record. Raw text and record are updated together.
void RecentSessionsStore::addJournaledScreenshots(std::vector<Record>& records, std::vector<std::string>& raw,
                                                  const std::string& accountID) const {
    std::error_code ec;
    const fs::path root = fs::canonical(shotsRoot_, ec);
    if (ec) return;
    for (const auto& folder : fs::directory_iterator(root, ec)) {
        struct stat st {};
        // lstat does not follow links, so a link to a folder is passed over and only real folders
        // under the root are read.
        if (::lstat(folder.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        auto journal = SessionJournal::read(folder.path());
        if (!journal || journal->entries.empty()) continue;
        auto marker = files::readText(folder.path() / std::string(VelraShotsStorage::ownerMarkerName));
        // The folder must carry this account's marker, and the journal's own record has to name
        // the same owner below. Either one missing or different leaves the folder alone.
        if (!marker || *marker != accountID) continue;
        Record session;
        try {
            session = recordFrom(Json::parse(journal->session));
        } catch (...) {
            continue;
        }
        if (session.ownerAccountID != accountID) continue;
        // As the list spells the folder: under the root as the application names it.
        const fs::path named = shotsRoot_ / folder.path().filename();
        const std::string where = (folder_ / std::string(sessionsFileName)).string() + ": session " + session.id.toString();

        auto it = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.id == session.id; });
        const bool known = it != records.end();
        Record& record = known ? *it : session;
        // The journal's record supplies the session's details only. Its screenshots are dropped
        // and added again one by one, so that each of them is checked against the disk.
        if (!known) record.screenshots.clear();
        // A session whose folder was made after it began (a full disk then) learns it here.
        if (!known || !record.shotsFolderURL) record.shotsFolderURL = fileURLText(named, true);
        std::set<Uuid> ids;
        std::set<std::string> urls;
        for (const auto& shot : record.screenshots) {
            ids.insert(shot.id);
            urls.insert(shot.fileURL);
        }
        bool added = false;
        for (const auto& entry : journal->entries) {
            const std::string url = fileURLText(named / entry.fileName, false);
            // Either match is enough: the same id, or the same file listed under another id.
            // Without the second test one file could appear twice.
            if (ids.count(entry.id) || urls.count(url)) continue;
            struct stat file {};
            // Only the file the journal wrote: a regular file of its size.
            if (::lstat((folder.path() / entry.fileName).c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
                static_cast<std::uint64_t>(file.st_size) != entry.bytes)
                continue;
            // Goes before the first later capture: with captures at 10 and 30, an entry of 20
            // lands between them. Equal times keep the listed one first.
            auto at = std::find_if(record.screenshots.begin(), record.screenshots.end(),
                                   [&](const Record::SavedScreenshot& s) { return s.capturedAt > entry.capturedAt; });
            record.screenshots.insert(at, {entry.id, url, entry.capturedAt});
            ids.insert(entry.id);
            urls.insert(url);
            added = true;
            storeLog().notice(where + ": screenshot " + url + " was written but not listed; listed now");
        }
        if (!added) continue;
        // Counted from the entries, so a stored count that did not include the added files is
        // corrected.
        record.screenshotCount = static_cast<long long>(record.screenshots.size());
        if (known) {
            // load() may carry this raw text instead of the record, so it has to include the added
            // screenshots as well.
            raw[static_cast<std::size_t>(it - records.begin())] = compact(recordJson(record));
            continue;
        }
        // Newest first, as the list is kept.
        auto at = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.date < record.date; });
        // With records dated 300, 200 and 100, one of 250 gets index 1. The index is taken and the
        // text encoded before the record is moved in, since the move empties it and the insertion
        // invalidates the iterator.
        const auto index = at - records.begin();
        raw.insert(raw.begin() + index, compact(recordJson(record)));
        records.insert(at, std::move(record));
    }
}

namespace {

// Eight bytes are just the signature. The size cap still applies to the whole file, so a larger
// one is turned down here too.
bool startsLikePNG(const fs::path& path) {
    auto read = readCapped(path, RecentSessionsStore::maximumImageFileSize, 8);
    return read.status == ReadStatus::ok && isPNG(read.bytes);
}

// The session title in a folder's name: "<title> — <date>" with a " (2)" of a collision, or the
// plain " - " of a file system that refused the dash.
std::string titleOfFolder(std::string name) {
    // Removes a collision number. In "Demo (2)" the " (" is at 4, the first character from 6 on
    // that is no digit is the final bracket at 7, and the four characters from the space on are
    // more than the three of an empty " ()". What remains is "Demo"; "Demo (new)" stays as it is.
    if (name.size() > 4 && name.back() == ')') {
        const auto open = name.rfind(" (");
        if (open != std::string::npos &&
            name.find_first_not_of("0123456789", open + 2) == name.size() - 1 && name.size() - open > 3)
            name.resize(open);
    }
    for (const char* dash : {" \u2014 ", " - "}) {
        // The last separator counts, so "Plan - A - May" gives "Plan - A". One at the very start
        // would leave an empty title and is ignored.
        const auto at = name.rfind(dash);
        if (at != std::string::npos && at > 0) return name.substr(0, at);
    }
    return name;
}

}  // namespace

// Makes records for session folders that the list does not name. With the list lost, every folder
// of the account is a candidate; with the list whole, only one that has a listing. Folders and
// files being deleted are left out, or a deletion still under way would bring its session back.
void RecentSessionsStore::addSessionsFromFolders(std::vector<Record>& records, std::vector<std::string>& raw,
                                                 const std::string& accountID, bool listLost,
                                                 const std::set<fs::path>& deleting) const {
    std::error_code ec;
    const fs::path root = fs::canonical(shotsRoot_, ec);
    if (ec) return;
    std::set<std::string> namedFolders;
    std::set<Uuid> ids;
    for (const auto& record : records) {
        ids.insert(record.id);
        if (!record.shotsFolderURL) continue;
        if (auto folder = filePathOf(*record.shotsFolderURL)) {
            if (folder->filename().empty()) folder = folder->parent_path();
            // Folders are compared by name alone, because the list spells them under the
            // configured root while the scan below runs over the resolved one.
            namedFolders.insert(folder->filename().string());
        }
    }
    const std::string where = (folder_ / std::string(sessionsFileName)).string();
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        const fs::path& folder = entry.path();
        const std::string name = folder.filename().string();
        struct stat st {};
        if (name.empty() || name[0] == '.' || namedFolders.count(name) || ::lstat(folder.c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode))
            continue;
        auto marker = files::readText(folder / std::string(VelraShotsStorage::ownerMarkerName));
        if (!marker || *marker != accountID) continue;
        const fs::path named = shotsRoot_ / name;
        // The caller may name a folder by either spelling, so both the configured and the resolved
        // path are looked up.
        if (deleting.count(named) || deleting.count(folder)) continue;

        // Who the session was: its listing's record, else its journal's, else its folder's name.
        // With the list whole, only a folder whose listing says which screenshots the list showed.
        auto listed = SessionJournal::readListed(folder);
        if (!listLost && !listed) continue;
        auto journal = SessionJournal::read(folder);
        std::optional<Record> known;
        // The listing is tried first and the journal only if that gave no usable record. A record
        // that does not decode or belongs to another owner is passed over without an error.
        for (const auto* source : {listed ? &*listed : nullptr, journal ? &*journal : nullptr}) {
            if (!source || known) continue;
            try {
                Record record = recordFrom(Json::parse(source->session));
                if (record.ownerAccountID == accountID) known = std::move(record);
            } catch (...) {
            }
        }
        Record record;
        if (known) {
            record = std::move(*known);
        } else {
            // Nothing tells who the session was, so it gets a new id, the image kind and a title
            // from the folder's name. The folder's modification time is a first date, replaced by
            // the first screenshot's below.
            record.id = Uuid::generate();
            record.kind = std::string(rawValue(RecentSessionKind::image));
            record.title = titleOfFolder(name);
            record.date = static_cast<double>(st.st_mtime) - referenceDateOffset;
        }
        // The session is in the list under another folder, or was already added from one; a second
        // record with its id would only be dropped by load().
        if (ids.count(record.id)) continue;
        record.ownerAccountID = accountID;
        record.shotsFolderURL = fileURLText(named, true);
        record.screenshots.clear();

        // True for a regular file of exactly the recorded size that is not being deleted. A link,
        // or a file that has changed in size, does not count as the screenshot the listing showed.
        auto fileIs = [&](const std::string& fileName, std::uint64_t bytes) {
            struct stat file {};
            return !deleting.count(named / fileName) && !deleting.count(folder / fileName) &&
                   ::lstat((folder / fileName).c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
                   static_cast<std::uint64_t>(file.st_size) == bytes;
        };
        if (listed) {
            // Exactly the files the list showed that are still there as they were.
            for (const auto& shot : listed->entries)
                if (fileIs(shot.fileName, shot.bytes))
                    record.screenshots.push_back({shot.id, fileURLText(named / shot.fileName, false), shot.capturedAt});
        } else {
            // A folder from before listings: its numbered PNG files, in number order (the
            // selection and window captures among them cannot be told apart).
            std::vector<std::pair<std::int64_t, fs::path>> numbered;
            for (const auto& file : fs::directory_iterator(folder, ec)) {
                const std::string fileName = file.path().filename().string();
                struct stat fileStat {};
                if (fileName.empty() || fileName[0] == '.' || ::lstat(file.path().c_str(), &fileStat) != 0 ||
                    !S_ISREG(fileStat.st_mode))
                    continue;
                auto number = screenshotNumber(file.path());
                // A number in the name is not enough, the content has to begin as a PNG file does.
                if (number && startsLikePNG(file.path())) numbered.emplace_back(*number, file.path());
            }
            // Pairs sort by number first, so 2 comes before 10, where sorting by name would turn
            // them round. Equal numbers fall back to the path.
            std::sort(numbered.begin(), numbered.end());
            for (const auto& [number, file] : numbered) {
                struct stat fileStat {};
                ::lstat(file.c_str(), &fileStat);
                Record::SavedScreenshot shot{Uuid::generate(), fileURLText(named / file.filename(), false),
                                             static_cast<double>(fileStat.st_mtime) - referenceDateOffset};
                // A journaled one keeps the id it was given.
                if (journal)
                    for (const auto& e : journal->entries)
                        if (e.fileName == file.filename().string()) {
                            // Keeping the journal's id lets addJournaledScreenshots() recognise
                            // the entry as listed already, and its capture time is better than the
                            // file's modification time.
                            shot.id = e.id;
                            shot.capturedAt = e.capturedAt;
                        }
                record.screenshots.push_back(std::move(shot));
            }
            if (!known && !record.screenshots.empty()) record.date = record.screenshots.front().capturedAt;
        }
        // A folder with nothing left to show makes no record.
        if (record.screenshots.empty()) continue;
        record.screenshotCount = static_cast<long long>(record.screenshots.size());
        if (listLost)
            storeLog().notice(where + " was lost: session " + record.id.toString() + " made again from its folder " +
                              folder.string() + " (" + std::to_string(record.screenshots.size()) + " screenshots)");
        else
            storeLog().notice(where + ": session " + record.id.toString() + " of the folder " + folder.string() +
                              " was not in the list; listed again (" + std::to_string(record.screenshots.size()) +
                              " screenshots)");
        // Noted at once, so that a second folder holding the same session is skipped later in this
        // scan.
        ids.insert(record.id);
        namedFolders.insert(name);
        // Newest first, as the list is kept.
        auto at = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.date < record.date; });
        const auto index = at - records.begin();
        raw.insert(raw.begin() + index, compact(recordJson(record)));
        records.insert(at, std::move(record));
    }
}

// Runs after the list has been written and tells each session folder's journal which screenshots
// the list now holds. Called any earlier, a failed save could leave a screenshot in neither place.
void RecentSessionsStore::forgetSavedJournalEntries(const std::vector<Record>& records) const {
    for (const auto& record : records) {
        if (!record.shotsFolderURL || !record.ownerAccountID) continue;
        auto folder = filePathOf(*record.shotsFolderURL);
        if (!folder || !files::isInside(*folder, shotsRoot_)) continue;
        if (folder->filename().empty()) folder = folder->parent_path();
        struct stat st {};
        const bool journaled = ::lstat((*folder / std::string(SessionJournal::fileName)).c_str(), &st) == 0;
        const bool listed = ::lstat((*folder / std::string(SessionJournal::listedFileName)).c_str(), &st) == 0;
        // A folder with a listing and no journal has nothing to settle, and skipping it spares the
        // reads below on later saves.
        if (!journaled && listed) continue;
        // Only ever the account's own folder.
        auto marker = files::readText(*folder / std::string(VelraShotsStorage::ownerMarkerName));
        if (!marker || *marker != *record.ownerAccountID) continue;
        std::set<Uuid> ids;
        std::set<std::string> names;
        std::vector<SessionJournal::Entry> saved;
        // Ids and names go into the sets for every listed file. The entries with sizes are
        // gathered only for a folder without a listing, and only for regular files lying directly
        // in it.
        for (const auto& shot : record.screenshots) {
            ids.insert(shot.id);
            auto file = filePathOf(shot.fileURL);
            if (!file) continue;
            names.insert(file->filename().string());
            if (listed || file->parent_path() != *folder) continue;
            struct stat shotStat {};
            if (::lstat(file->c_str(), &shotStat) == 0 && S_ISREG(shotStat.st_mode))
                saved.push_back({shot.id, file->filename().string(), shot.capturedAt,
                                 static_cast<std::uint64_t>(shotStat.st_size)});
        }
        // An entry counts as saved when the list has its id or its file name, the same two ways by
        // which addJournaledScreenshots() recognises one.
        SessionJournal::settle(
            *folder, encodeRecord(record),
            [&](const SessionJournal::Entry& e) { return ids.count(e.id) || names.count(e.fileName); }, saved);
    }
}

// ---- Records ----

SavedRecentSession RecentSessionsStore::savedRecord(const Session& session, const std::string& accountID) {
    Record record;
    record.id = session.id;
    record.ownerAccountID = accountID;
    // The way back from restore(), which adds the offset. Session and capture times must both be
    // shifted, or each save and load would move them.
    record.date = session.date - referenceDateOffset;
    record.kind = std::string(rawValue(session.kind));
    record.title = session.title;
    if (session.sourceFileURL) record.sourceFileURL = fileURLText(*session.sourceFileURL, false);
    if (session.shotsFolderURL) record.shotsFolderURL = fileURLText(*session.shotsFolderURL, true);
    for (const auto& shot : session.fullScreenScreenshots)
        if (shot.fileURL)
            record.screenshots.push_back({shot.id, fileURLText(*shot.fileURL, false), shot.capturedAt - referenceDateOffset});
    // The screenshots the record lists: one kept in memory without a file is not in it, and would
    // otherwise be counted by a record that can never show it.
    record.screenshotCount = static_cast<long long>(record.screenshots.size());
    return record;
}

std::string RecentSessionsStore::encodeRecord(const Record& record) { return compact(recordJson(record)); }

std::string RecentSessionsStore::encodeRecords(const std::vector<Record>& records) {
    Json array = Json::array();
    for (const auto& record : records) array.push_back(recordJson(record));
    return compact(array);
}

// Decodes text with the same rules as the stored files. The error may be null when the caller does
// not need the cause.
std::optional<std::vector<SavedRecentSession>> RecentSessionsStore::decodeRecords(std::string_view text,
                                                                                  std::string* error) {
    std::string cause;
    auto decoded = decodeFile(text, cause);
    if (!decoded) {
        if (error) *error = cause;
        return std::nullopt;
    }
    return std::move(decoded->records);
}

// ---- Saving ----

namespace {

// The preview as PNG bytes: a bitmap encoded, a PNG file taken as it is, any other file decoded
// and encoded.
std::optional<std::vector<std::uint8_t>> previewPNG(const ImageSource& image) {
    // A bitmap in memory is preferred to the file. An empty result means no preview could be made,
    // and save() then leaves it out without failing.
    if (const ImageRef& bitmap = image.image()) return codec::encodePNG(*bitmap);
    if (!image.file()) return std::nullopt;
    auto read = readCapped(*image.file(), RecentSessionsStore::maximumImageFileSize,
                           static_cast<std::size_t>(RecentSessionsStore::maximumImageFileSize));
    if (read.status != ReadStatus::ok) return std::nullopt;
    // A PNG file needs both its signature and a readable header to be copied unchanged; otherwise
    // the decoder has the last word.
    if (isPNG(read.bytes) && codec::probe(read.bytes.data(), read.bytes.size())) return std::move(read.bytes);
    ImageRef decoded = codec::decode(read.bytes.data(), read.bytes.size());
    if (!decoded) return std::nullopt;
    return codec::encodePNG(*decoded);
}

// The list to write: the records in order, each with its carried screenshot entries in capture
// order, and the carried records placed by date among them (newest first).
std::string mergedText(const std::vector<SavedRecentSession>& records, const CarriedRecentEntries* carried) {
    Json array = Json::array();
    std::set<Uuid> ids;
    for (const auto& record : records) {
        ids.insert(record.id);
        Json json = recordJson(record);
        if (carried) {
            auto it = carried->screenshots.find(record.id);
            if (it != carried->screenshots.end()) {
                Json& shots = json["screenshots"];
                for (const auto& entry : it->second) {
                    // The first later capture marks the place: a carried entry of 20 goes between
                    // shots of 10 and 30. Both sides are stored dates, so no offset is added.
                    auto at = std::find_if(shots.begin(), shots.end(), [&](const Json& shot) {
                        return shot["capturedAt"].get<double>() > entry.date;
                    });
                    shots.insert(at, Json::parse(entry.json));
                }
                // A record with three screenshots and two carried ones is written with a count of
                // five, matching the merged array.
                json["screenshotCount"] = record.screenshotCount + static_cast<long long>(it->second.size());
            }
        }
        array.push_back(std::move(json));
    }
    if (carried) {
        for (const auto& entry : carried->records) {
            auto id = rawRecordID(entry.json);
            // A record passed in for saving is newer than the carried one with the same id and
            // replaces it. A carried record without a readable id cannot be compared and is
            // written.
            if (id && ids.count(*id)) continue;
            // Array elements may be carried records, so a date that is missing or no number is
            // stepped over instead of being read.
            auto at = std::find_if(array.begin(), array.end(), [&](const Json& record) {
                auto date = record.find("date");
                return date != record.end() && date->is_number() && date->get<double>() < entry.date;
            });
            array.insert(at, Json::parse(entry.json));
        }
    }
    return compact(array);
}

}  // namespace

// Returns true only when the damaged file has been moved. On false it still has its old name, and
// the callers then do not write over it. keptCorruptFiles is passed on as the limit for such
// files.
bool RecentSessionsStore::moveAsideCorrupt(std::string_view name, std::string* error) const {
    const auto target = moveDamagedFileAside(folder_, name, now_(), keptCorruptFiles, error);
    if (!target) return false;
    storeLog().notice((folder_ / std::string(name)).string() + " did not decode; moved aside as " +
                      target->filename().string());
    return true;
}

// A save killed part-way leaves its temporary file behind; one whose writer is no longer running
// is removed (ours are not: our writes run one at a time and this runs between them).
void RecentSessionsStore::removeStaleTemporaryFiles() const {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        const auto marker = name.find(".tmp-");
        if (name.empty() || name[0] != '.' || marker == std::string::npos) continue;
        // The digits after ".tmp-" are the writer's process id: ".sessions.json.tmp-4312" gives
        // 4312. Text without a number gives 0 and is skipped.
        const long pid = std::strtol(name.c_str() + marker + 5, nullptr, 10);
        if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
        // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH proves that
        // it does not; a lack of permission means that it is running under another user.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        stale.push_back(entry.path());
    }
    // Removed after the scan, so the folder is not changed while it is being iterated.
    for (const auto& path : stale) fs::remove(path, ec);
}

// Writes previews, backup and list in that order. An empty cause is the sign of success
// throughout: once a step has set it, the later writes are skipped. Exceptions end up in the cause
// as well, so the caller only ever sees false and a text.
bool RecentSessionsStore::save(const SaveRequest& request, std::string* error) const noexcept {
    std::string cause;
    try {
        std::error_code ec;
        fs::create_directories(folder_, ec);
        if (ec || !fs::is_directory(folder_, ec)) {
            cause = "cannot create " + folder_.string() + (ec ? ": " + ec.message() : "");
        } else {
            removeStaleTemporaryFiles();
            for (const auto& preview : request.previews) {
                const fs::path path = previewFile(preview.sessionID);
                struct stat st {};
                // Anything already at the path stays, so a preview is made once per session and
                // not encoded again at each save. An lstat error other than absence skips it too.
                if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) continue;
                // A preview that cannot be made is skipped; the next save tries again.
                if (auto png = previewPNG(preview.image)) files::writeAtomicallyWithoutReplacing(path, *png, 0600);
            }
            // Merged before the list or its backup is touched: a carried entry that does not parse
            // throws here and leaves both as they were.
            const std::string text = mergedText(request.records, request.carried.get());
            ReadFile current = readStoreFile(sessionsFileName);
            std::string writeError;
            // Only a list that decodes becomes the backup, copied byte for byte. A damaged one is
            // moved aside instead, so it never replaces a good backup.
            if (current.decoded) {
                // A backup that does not decode is kept aside, not written over.
                ReadFile previous = readStoreFile(previousFileName);
                if (previous.exists && !previous.decoded) moveAsideCorrupt(previousFileName, &cause);
                if (cause.empty() &&
                    !files::writeAtomically(folder_ / std::string(previousFileName), current.bytes, 0600, &writeError))
                    cause = writeError;
            } else if (current.exists) {
                moveAsideCorrupt(sessionsFileName, &cause);
            }
            // Comes after the backup, so a stop between the two still leaves the old list in
            // place. If the backup or the moving aside failed, the old list is not replaced at
            // all.
            if (cause.empty() && !files::writeAtomically(folder_ / std::string(sessionsFileName), text, 0600, &writeError))
                cause = writeError;
            // What the list holds now needs no journal any more.
            if (cause.empty()) forgetSavedJournalEntries(request.records);
        }
    } catch (const std::exception& e) {
        cause = e.what();
    } catch (...) {
        cause = "unknown error";
    }
    if (cause.empty()) return true;
    logSaveFailure(cause);
    if (error) *error = cause;
    return false;
}

// Adds records of other owners to a file of their own, after those already there. Failures are
// logged and not reported, as the function returns nothing and must not throw.
void RecentSessionsStore::writeUnverified(const std::vector<std::string>& records) const noexcept {
    try {
        std::error_code ec;
        fs::create_directories(folder_, ec);
        removeStaleTemporaryFiles();
        ReadFile existing = readStoreFile(unverifiedFileName);
        std::vector<std::string> merged;
        if (existing.decoded) {
            for (std::size_t i = 0; i < existing.decoded->records.size(); ++i) merged.push_back(existing.decoded->raw(i));
        } else if (existing.exists && !moveAsideCorrupt(unverifiedFileName, nullptr)) {
            return;  // never replaced while it cannot be kept
        }
        const std::size_t before = merged.size();
        std::set<Uuid> ids;
        // Ids already in the file come first, so the stored version of a record wins over one
        // passed in later.
        for (const auto& raw : merged)
            if (auto id = rawRecordID(raw)) ids.insert(*id);
        for (const auto& raw : records) {
            auto id = rawRecordID(raw);
            // A record that is already there is skipped; one without a readable id is added each
            // time, since dropping it could lose it.
            if (id && !ids.insert(*id).second) continue;
            merged.push_back(raw);
        }
        // Nothing new was added, so the file is not written again.
        if (existing.decoded && merged.size() == before) return;
        std::string text = "[";
        // The records are joined as text, not parsed again: "{a}" and "{b}" become "[{a},{b}]",
        // with a comma before each but the first.
        for (std::size_t i = 0; i < merged.size(); ++i) text += (i ? "," : "") + merged[i];
        text += "]";
        std::string error;
        if (!files::writeAtomically(folder_ / std::string(unverifiedFileName), text, 0600, &error))
            storeLog().error((folder_ / std::string(unverifiedFileName)).string() + " could not be written: " + error);
    } catch (...) {
        storeLog().error((folder_ / std::string(unverifiedFileName)).string() + " could not be written");
    }
}

ImageSource RecentSessionsStore::applicationIcon() {
    // A static local is set up once, on the first call, and later calls share the decoded picture.
    // A resource that is not found gives an empty source, which is kept just the same.
    static const ImageSource icon = [] {
        GBytes* bytes =
            g_resource_lookup_data(velra_get_resource(), kApplicationIconResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        if (!bytes) return ImageSource();
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
        ImageRef image = codec::decode(data, size);
        // Released only after decoding, because the data pointer belongs to the bytes object.
        g_bytes_unref(bytes);
        return ImageSource::bitmap(image);
    }();
    return icon;
}

}  // namespace velra
