#pragma once
// A session folder's journal, the hidden ".velra-session" beside the owner marker: the session's
// stored record and the full-screen screenshots filed into the folder that the recents list has
// not saved yet. Each entry is written (and flushed) before its PNG takes its name, so a process
// killed at any moment leaves either no screenshot or one the next launch can list; the recents
// store moves the entries it has saved into the folder's listing (".velra-listed", the same form),
// and the journal goes with its last one. The listing says which of the folder's files the list
// shows (the full-screen screenshots, not the selection and window captures beside them) and as
// what session, so a list that is lost can be made again from the folders.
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
    static constexpr std::string_view listedFileName = ".velra-listed";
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

    // The folder's listing: the screenshots the list has saved, with the session as it saved it.
    static std::optional<SessionJournal> readListed(const std::filesystem::path& folder);
    // Moves the journal's entries that `saved` holds for into the listing, which takes `session`
    // as the session's record; a listing made now also takes `alsoListed` (the screenshots saved
    // before folders had listings). The listing is written before the journal lets them go.
    static void settle(const std::filesystem::path& folder, std::string_view session,
                       const std::function<bool(const Entry&)>& saved, const std::vector<Entry>& alsoListed = {});
};

}  // namespace velra
