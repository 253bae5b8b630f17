#pragma once
// Screenshot folders under Pictures: "My Velra Shots/<session folder>/", one folder per
// presentation session, claimed by the signed-in account through a hidden ".velra-owner" file.
// Every operation reads the disk afresh and reports failure only through its result.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velra {

class VelraShotsStorage {
public:
    using Clock = std::chrono::system_clock;

    // What the storage takes from the system; tests replace parts of it.
    struct Environment {
        // The folder the root lives in; empty: the XDG Pictures folder, read on every call.
        std::filesystem::path picturesFolder;
        // The current time (the retention cutoff).
        std::function<Clock::time_point()> now;
        // A session folder's age for the retention purge: its creation time when the file system
        // records one, else its modification time; none when neither can be read.
        std::function<std::optional<Clock::time_point>(const std::filesystem::path&)> folderDate;
        // Moves a folder with files to the Trash.
        std::function<bool(const std::filesystem::path&)> moveToTrash;
    };

    static constexpr std::string_view rootFolderName = "My Velra Shots";
    static constexpr std::string_view ownerMarkerName = ".velra-owner";
    // In a root Velra made: when it made it (seconds since 1970, as a decimal text).
    static constexpr std::string_view rootMarkerName = ".velra-root";

    static VelraShotsStorage& shared();

    VelraShotsStorage();
    explicit VelraShotsStorage(Environment environment);

    // <Pictures>/My Velra Shots (not created).
    std::filesystem::path rootFolderURL() const;
    // Creates the root when missing and, when that works, prunes empty session folders.
    std::optional<std::filesystem::path> prepareRootFolder();
    // The same at launch, with writes that a process ended part-way left behind dealt with first
    // (recoverInterruptedWrites).
    std::optional<std::filesystem::path> prepareRootFolderAtLaunch();
    // Half-written files of processes that are gone, in every session folder: a screenshot
    // written to its end takes its name (or the folder's next number when that is taken), its
    // journal entry following it; anything else is removed.
    void recoverInterruptedWrites();
    // Removes session folders that hold no visible files (owners are not looked at).
    void pruneEmptySessionFolders();
    // Removes a session folder outright when it holds no visible entries.
    void removeFolderIfEmpty(const std::optional<std::filesystem::path>& folder);

    // Makes "<clean title> — <d MMM yyyy, h.mm a>" (with " (2)", " (3)"... on a collision) and claims
    // it for the signed-in account. None without an account or when anything fails.
    std::optional<std::filesystem::path> createSessionFolder(std::string_view title, Clock::time_point date);
    // The same for `account` (off the main thread, with the id read on it).
    std::optional<std::filesystem::path> createSessionFolder(std::string_view title, Clock::time_point date,
                                                             const std::optional<std::string>& account);
    // True when the folder's marker holds `accountID`, or had no readable marker and now does.
    bool claimFolderOwnership(const std::filesystem::path& folder, const std::string& accountID);
    bool isDirectChildOfRoot(const std::filesystem::path& url) const;
    // Creates a direct child of the root when missing; false for anything else.
    bool ensureFolderInRoot(const std::filesystem::path& folder);
    // "<short title> – Screenshot <n>.<ext>", n one above the highest number in the folder. Neither
    // created nor tested; none when the folder is not a session folder or no number is left.
    std::optional<std::filesystem::path> nextScreenshotURL(const std::filesystem::path& folder,
                                                           std::string_view title, std::string_view extension);
    // Writes `data` as the folder's next screenshot, under the number nextScreenshotURL gives or,
    // when that name is taken by the time of the write, the next free one: an existing file is never
    // replaced. The path written (spelled as `folder` is), or none. Safe off the main thread.
    // `beforeNaming`, when given, hears the name before anything of the file is on the disk and
    // each other name before the file takes it; false gives up.
    using BeforeNaming = std::function<bool(const std::string& fileName)>;
    std::optional<std::filesystem::path> writeNextScreenshot(const std::filesystem::path& folder,
                                                             std::string_view title, std::string_view extension,
                                                             std::span<const std::uint8_t> data,
                                                             std::string* error = nullptr,
                                                             const BeforeNaming& beforeNaming = {});

    // writeNextScreenshot with the writing left to `write`, which gets the folder as it is on disk
    // and the names to try, the first of them already told to `beforeNaming`, and gives the path
    // written (in that folder).
    using WriteUnderFreeName = std::function<std::optional<std::filesystem::path>(
        const std::filesystem::path& onDisk, const std::function<std::optional<std::string>(int attempt)>& nameAt)>;
    std::optional<std::filesystem::path> writeNextScreenshotWith(const std::filesystem::path& folder,
                                                                 std::string_view title, std::string_view extension,
                                                                 const WriteUnderFreeName& write,
                                                                 std::string* error = nullptr,
                                                                 const BeforeNaming& beforeNaming = {});

    // A session folder a writer works in: no prune removes it meanwhile, however empty it looks.
    struct Usage;
    class FolderUse {
    public:
        FolderUse(std::shared_ptr<Usage> usage, std::string name);
        ~FolderUse();
        FolderUse(const FolderUse&) = delete;
        FolderUse& operator=(const FolderUse&) = delete;

    private:
        std::shared_ptr<Usage> usage_;
        std::string name_;
    };
    FolderUse useFolder(const std::filesystem::path& folder);
    // True when there was nothing to delete or the owned folder went to the Trash (with files) or
    // was removed (without).
    bool deleteSessionFolder(const std::optional<std::filesystem::path>& folder);
    // Removes the signed-in account's session folders older than `days` calendar days.
    void purgeExpiredSessionFolders(int days);
    // The same for the folders of `accountID` (off the main thread, with the id read on it).
    void purgeExpiredSessionFolders(int days, const std::string& accountID);

    // The session folder's date part, "d MMM yyyy, h.mm a" in English, local time.
    static std::string formattedSessionDate(Clock::time_point date);

    // The root as it is on disk: the Pictures folder with its links resolved and the root in it a
    // real folder. None when the root is missing or is itself a link: nothing is ever made, written
    // or removed through one.
    std::optional<std::filesystem::path> resolvedRootFolder() const;

    struct Usage {
        std::mutex lock;
        std::multiset<std::string> inUse;  // session folder names
    };

private:
    // Makes the root when it is missing (marking when), with its intermediate folders; whether a
    // root is there.
    bool makeRoot();
    bool rootIsLink() const;
    // The session folder a caller names, inside the resolved root; none unless it is a direct child
    // of the root and a real folder there (not a link).
    std::optional<std::filesystem::path> sessionFolderOnDisk(const std::filesystem::path& folder) const;
    std::optional<std::int64_t> nextScreenshotNumber(const std::filesystem::path& folder);
    // Removes or trashes a session folder that the caller has checked; false when left alone.
    bool removeSessionFolder(const std::filesystem::path& folder);
    void removeEmptyFolder(const std::filesystem::path& onDisk);

    Environment environment_;
    std::shared_ptr<Usage> usage_;
};

// The retention purge's cutoff: `days` calendar days before `now` in local time (a change of
// daylight-saving time does not shift it); none for 0 days or less, or a date the calendar cannot
// give. What is older than it has expired.
std::optional<VelraShotsStorage::Clock::time_point> retentionCutoff(VelraShotsStorage::Clock::time_point now, int days);

// When Velra made the shots root at `root`, in seconds since 1970: its marker, else the folder's
// birth time where the file system keeps one; none when neither can be read.
std::optional<double> shotsRootMadeAt(const std::filesystem::path& root);

// A title made safe for a file or folder name: separators (/, :, line breaks, tabs) and control and
// format characters split it, the pieces are joined with single spaces and (unless
// `collapsesWhiteSpace` is false, as for export names) runs of white space become one, spaces and
// full stops are trimmed from both ends; at most `graphemeLimit` characters and 200 bytes, so that
// a name built from it fits the file system; `fallback` when nothing is left.
std::string sanitizedFileTitle(std::string_view title, std::size_t graphemeLimit, std::string_view fallback,
                               bool collapsesWhiteSpace = true);
// Folder-safe title: separators and control characters become spaces, runs of white space one
// space, spaces and full stops trimmed; never empty; at most 64 characters and short enough in
// bytes that a folder name built from it fits the file system.
std::string sanitizedSessionTitle(std::string_view title);
// The title's first words within 22 characters (or its first 22 characters), byte-capped likewise.
std::string shortScreenshotBaseName(std::string_view title);
// A name for a file system that refuses some characters in names (a FUSE FAT mount refused the
// dashes with EPERM; FAT refuses "*?<>|\\ and, without Unicode names, anything not ASCII): level 0
// the name as it is, 1 with the em and en dashes as plain hyphens, 2 with every other character
// outside ASCII, and those FAT refuses, as "_".
std::string plainFileName(std::string_view name, int level);
// The level of plainFileName a session folder's name was made at, for the names of its files.
int plainNameLevelOf(const std::string& folderName);
// Whether a call's errno says the file system refused the name itself.
bool isRefusedName(int err);
// The number after the last "Screenshot " in a file name (without its extension), if any.
std::optional<std::int64_t> screenshotNumber(const std::filesystem::path& fileURL);
// Whether the folder's marker holds the signed-in account id exactly (never writes).
bool isOwnedByActiveAccount(const std::filesystem::path& folder);
// True when `prefix` is a prefix of `components` (equal lists included).
bool hasPathComponentPrefix(const std::vector<std::string>& prefix, const std::vector<std::string>& components);
// The signed-in account id ("velra.activeAccountID"), if any.
std::optional<std::string> activeAccountID();

// Shows an existing file or folder in the file manager: items inside the shots root through the
// file manager's D-Bus interface (the root itself as a folder, anything else selected); when that
// is refused or anything lies elsewhere, the folder holding it (or the folder itself) is opened.
void revealInFinder(const std::filesystem::path& url);

}  // namespace velra
