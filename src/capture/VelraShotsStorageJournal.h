#pragma once
// A session folder's journal, the hidden ".velra-session" beside the owner marker: the session's
// stored record and the full-screen screenshots filed into the folder that the recents list has
// not saved yet. Each entry is written (and flushed) before its PNG takes its name, so a process
// killed at any moment leaves either no screenshot or one the next launch can list; the recents
// store drops the entries it has saved, and the journal with its last one.
//
// Safe on any thread: every change reads, edits and replaces the file under one lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Uuid.h"

namespace velra {

struct SessionJournal {
    static constexpr std::string_view fileName = ".velra-session";
    // Journals above this size are not read.
    static constexpr std::uintmax_t maximumFileSize = 4u << 20;

    struct Entry {
        Uuid id;               // the screenshot's id in the list
        std::string fileName;  // in the journal's folder
        double capturedAt = 0;  // as the list stores it (seconds since 2001)
        std::uint64_t bytes = 0;  // the file's size: a file of another size under the name is not this one
    };

    std::string session;  // the session's record as the list stores it (a compact JSON object)
    std::vector<Entry> entries;

    // None when the folder has no journal or it cannot be read.
    static std::optional<SessionJournal> read(const std::filesystem::path& folder);
    // Adds the entry with the session's record, replacing an entry of the same id or file name;
    // the journal is on the disk when it returns true. `flushFolder` false: its contents are, and
    // it has its name, but the name's durability waits for the caller's fsync of the folder.
    static bool record(const std::filesystem::path& folder, std::string_view session, const Entry& entry,
                       bool flushFolder = true);
    // Gives the entry of `from` the file name `to` (its file was renamed); false when the journal
    // could not be written.
    static bool rename(const std::filesystem::path& folder, const std::string& from, const std::string& to);
    // Drops the entries `drops` holds for; the journal goes with its last entry.
    static void forget(const std::filesystem::path& folder, const std::function<bool(const Entry&)>& drops);
};

}  // namespace velra
