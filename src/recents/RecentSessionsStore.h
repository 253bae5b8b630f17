#pragma once
// One account's recent sessions on disk: "sessions.json" (the list), "sessions.previous.json" (the
// list before the last save), "sessions.unverified.json" (records of no or another account) and one
// "<SESSION ID>.png" preview per session, all in one folder.
//
// Loading reads only image headers: a screenshot or preview whose file is a regular file inside
// its root, within the size cap and with a PNG or JPEG header becomes a file source, decoded when
// something draws it. Stored paths are not trusted: nothing outside the shots root, no link out of
// it, no FIFO or device is ever opened. Whatever cannot be read now (an unreadable file, a missing
// root, a session folder that is away, a kind this version does not know) is carried into the next
// save unchanged; only files that are gone from a folder that is there drop out, and a session whose
// whole folder is away drops out only once the retention period has ended it.
//
// The class does file work synchronously and never throws; the home runs its saves and the
// quarantine write on one worker, in order.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capture/SessionRecords.h"
#include "core/Uuid.h"

namespace velra {

// One session as the store keeps it: JSON keys in field order, dates in seconds since 2001, URLs
// as file URL text (folders end in "/"), absent optionals left out.
struct SavedRecentSession {
    struct SavedScreenshot {
        Uuid id;
        std::string fileURL;
        double capturedAt = 0;
    };
    Uuid id;
    std::optional<std::string> ownerAccountID;
    double date = 0;
    std::string kind;  // as stored: "Image", "Figma", "URL", or a kind of a newer version
    std::string title;
    std::optional<std::string> sourceFileURL;
    std::optional<std::string> shotsFolderURL;
    long long screenshotCount = 0;             // every screenshot, those without a file included
    std::vector<SavedScreenshot> screenshots;  // those with a file, in capture order
};

// What reading one stored image file found.
struct StoredImageProbe {
    enum class Outcome {
        loaded,   // a regular file whose PNG or JPEG header reads
        gone,     // nothing at that path
        refused,  // there, but not readable as a picture now (kept for a later run)
        away,     // its whole session folder is not there now (moved for a moment, on a drive not yet
                  // mounted): kept for a later run until the retention period ends the session
    };
    Outcome outcome = Outcome::refused;
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::string cause;  // why it was refused or gone, for the log
};

// Entries a load found but could not show; the next save writes them back as they were.
struct CarriedRecentEntries {
    struct Entry {
        double date = 0;   // the stored date (seconds since 2001), for the entry's place in order
        std::string json;  // the entry as stored, compact
    };
    std::vector<Entry> records;  // whole records
    std::map<Uuid, std::vector<Entry>> screenshots;  // screenshot entries of sessions that are shown
    bool empty() const { return records.empty() && screenshots.empty(); }
};

class RecentSessionsStore {
public:
    using Session = RecentPresentationSession;
    using Screenshot = SessionScreenshot;
    using Record = SavedRecentSession;
    // Seconds since 1970.
    using Clock = std::function<double()>;
    // Reads one image file's header (the path has passed the root checks already).
    using Probe = std::function<StoredImageProbe(const std::filesystem::path&)>;

    static constexpr std::string_view sessionsFileName = "sessions.json";
    static constexpr std::string_view previousFileName = "sessions.previous.json";
    static constexpr std::string_view unverifiedFileName = "sessions.unverified.json";
    // Seconds between 1970 and 2001, the stored dates' epoch.
    static constexpr double referenceDateOffset = 978307200;
    // Store files above this size are not read; nesting deeper than this is refused unparsed.
    static constexpr std::uintmax_t maximumStoreFileSize = 32u << 20;
    static constexpr int maximumNesting = 16;
    // Image files above this size are not probed.
    static constexpr std::uintmax_t maximumImageFileSize = 256u << 20;
    // Corrupt store files moved aside that are kept per file.
    static constexpr int keptCorruptFiles = 3;

    RecentSessionsStore(std::filesystem::path folder, std::filesystem::path shotsRoot, Clock now = {},
                        Probe probe = {});

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path previewFile(const Uuid& sessionID) const;

    // ---- Loading ----

    struct LoadOptions {
        // The retention period in days (0: until deleted). A session whose folder is away is kept
        // until its date is older than that.
        int retentionDays = 0;
        // Files and session folders whose deletion is still to be carried out: never listed again.
        std::set<std::filesystem::path> deleting;
    };

    struct Loaded {
        std::vector<Session> sessions;     // shown, in file order
        std::shared_ptr<const CarriedRecentEntries> carried;
        std::vector<std::string> unverified;  // records of no or another account, compact JSON
        // Previews of sessions that are gone for good (their files gone, or no record left).
        std::vector<std::filesystem::path> stalePreviews;
    };
    // "sessions.json", else "sessions.previous.json"; the records of `accountID` rebuilt, with the
    // screenshots the session folders' journals name that the list lacks (a save that a kill
    // stopped), and the account's session folders whose listed screenshots are there but which
    // no record names (a session an earlier version dropped while its folder was away). Nothing is
    // written (the quarantine and the stale previews are the caller's to see to, off the main
    // thread).
    Loaded load(const std::string& accountID, const LoadOptions& options) const;
    Loaded load(const std::string& accountID) const;

    // What rebuilding one record gave: a session to show or none, and what to carry.
    struct Restored {
        std::optional<Session> session;
        bool carryRecord = false;                 // keep the whole record, unshown
        std::vector<CarriedRecentEntries::Entry> carriedScreenshots;  // entries of a shown session
    };
    Restored restore(const Record& record, const std::string& accountID) const;

    // ---- Saving (off the main thread) ----

    struct Preview {
        Uuid sessionID;
        ImageSource image;
    };
    struct SaveRequest {
        std::vector<Record> records;  // in list order
        std::shared_ptr<const CarriedRecentEntries> carried;
        std::vector<Preview> previews;  // written only where no preview file exists
    };
    // The store as the request says; false with `error` when the list was not written. Never
    // throws.
    bool save(const SaveRequest& request, std::string* error = nullptr) const noexcept;
    // Merges `records` into the quarantine file (the first record of an id wins).
    void writeUnverified(const std::vector<std::string>& records) const noexcept;

    // ---- Records ----

    // The record the save writes for an in-memory session (screenshots with a file only; its
    // "screenshotCount" counts those).
    static Record savedRecord(const Session& session, const std::string& accountID);
    static std::string encodeRecords(const std::vector<Record>& records);
    // One record as a compact JSON object.
    static std::string encodeRecord(const Record& record);
    // The whole text as an array of records; none (with `error`) when any part does not decode.
    static std::optional<std::vector<Record>> decodeRecords(std::string_view text, std::string* error = nullptr);

    // The real probe: opens without following a final link and without blocking, and reads only
    // the header of a regular file within maximumImageFileSize.
    static StoredImageProbe probeImageFile(const std::filesystem::path& path);

    // The application's own icon, the preview of last resort.
    static ImageSource applicationIcon();

private:
    struct ReadFile;
    // The root and the session folders as resolved on disk, looked up once per load.
    struct ResolvedFolders;
    ReadFile readStoreFile(std::string_view name) const;
    Restored restore(const Record& record, const std::string& accountID, ResolvedFolders& folders) const;
    // `sessionDate`: the session's date (seconds since 1970); a shots folder made after it cannot
    // hold its files, so a file missing there is not gone.
    StoredImageProbe probeScreenshot(const std::string& fileURL, double sessionDate, std::filesystem::path& file,
                                     ResolvedFolders& folders) const;
    // Adds what the journals of `accountID`'s session folders name to `decoded` (records as in
    // the list, their raw elements alongside).
    void addJournaledScreenshots(std::vector<Record>& records, std::vector<std::string>& raw,
                                 const std::string& accountID) const;
    // Adds a session for each of `accountID`'s session folders that no record names and whose
    // listing names screenshots that are there; when both list files are lost (`listLost`), also
    // from a folder's journal, or its name and numbered PNG files when it has neither. Folders of
    // other accounts, and those in `deleting`, are never looked into.
    void addSessionsFromFolders(std::vector<Record>& records, std::vector<std::string>& raw,
                                const std::string& accountID, bool listLost,
                                const std::set<std::filesystem::path>& deleting) const;
    // Moves into the saved sessions' folder listings what the list now holds, out of their journals.
    void forgetSavedJournalEntries(const std::vector<Record>& records) const;
    bool moveAsideCorrupt(std::string_view name, std::string* error) const;
    void removeStaleTemporaryFiles() const;

    std::filesystem::path folder_;
    std::filesystem::path shotsRoot_;
    Clock now_;
    Probe probe_;
};

}  // namespace velra
