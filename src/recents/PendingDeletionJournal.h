#pragma once
// Deletions still inside their undo window, written beside the account's recents store as
// "deletions.pending.json". The store already leaves a confirmed screenshot or session out while its
// file or folder waits for the window to run out; a process that ends first (a kill, a crash) would
// leave that file in place and unlisted for good. The next load reads the journal and carries such
// deletions out.
//
// Each entry names the items to trash as they were when the deletion was confirmed (device and inode,
// and a file's size and modification time): an item since replaced by another at the same path is
// never touched.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Uuid.h"

namespace velra {

struct PendingDeletionEntry {
    struct Item {
        std::filesystem::path path;
        bool isFolder = false;  // a session folder; else a screenshot file
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        // A file's size and modification time (nanoseconds since 1970), as inode numbers are reused
        // at once; none for a folder, whose time changes with what it holds.
        std::uint64_t size = 0;
        std::int64_t modified = 0;
        bool operator==(const Item&) const = default;
    };
    Uuid id;  // the pending record's
    std::string accountID;
    Uuid sessionID;
    std::optional<Uuid> screenshotID;  // none: the whole session
    std::vector<Item> items;
    bool operator==(const PendingDeletionEntry&) const = default;

    // The item at `path` as it is now (not following a final link); none when nothing is there.
    static std::optional<Item> itemAt(const std::filesystem::path& path, bool isFolder);
    // Whether `now` (from itemAt) is the item `was` recorded.
    static bool isSameItem(const Item& was, const Item& now);
};

class PendingDeletionJournal {
public:
    static constexpr std::string_view fileName = "deletions.pending.json";
    static constexpr std::uintmax_t maximumFileSize = 1u << 20;

    // `folder`: the account's RecentSessions folder.
    explicit PendingDeletionJournal(std::filesystem::path folder);

    // The entries written last; none when there is no journal. A journal that does not read is
    // moved aside (its items then stay where they are) and reads as empty.
    std::vector<PendingDeletionEntry> read() const;
    // Replaces the journal atomically; with no entries the file is removed. False with `error`
    // when that failed. Runs off the main thread (it waits for the disk).
    bool write(const std::vector<PendingDeletionEntry>& entries, std::string* error = nullptr) const;

    static std::string encode(const std::vector<PendingDeletionEntry>& entries);
    static std::optional<std::vector<PendingDeletionEntry>> decode(std::string_view text);

private:
    std::filesystem::path folder_;
};

}  // namespace velra
