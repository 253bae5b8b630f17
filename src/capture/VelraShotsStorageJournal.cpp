/*
 * Keeps a session folder's pending and already listed screenshots in two JSON files of one form,
 * which share a parser and a writer. A change holds one process-wide mutex while it reads the
 * whole file, edits the entries in memory and writes the file anew. An entry comes in through
 * record, may get another file name through rename, and leaves through settle, which puts it in
 * the listing first, or through forget. The two public readers take no lock, so the locked methods
 * can call them, and they give none for a file they cannot read or parse.
 */
#include "capture/VelraShotsStorageJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/Files.h"
#include "core/JsonNesting.h"

namespace velra {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// One lock serves the journals and listings of all folders. It is not recursive, so a method
// holding it must not call another that takes it.
std::mutex& journalLock() {
    static std::mutex lock;
    return lock;
}

// The file as it is, without following a link at its name; none when missing or unreadable.
std::optional<std::string> readJournalText(const fs::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a FIFO; the
    // S_ISREG test then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Checked on the open descriptor, so the answer is about the very file read below even if the
    // name is replaced meanwhile. The size is tested before memory is set aside for it; exactly 4
    // MiB still passes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uintmax_t>(st.st_size) > SessionJournal::maximumFileSize) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    // One read may return fewer bytes than asked for, so it continues from where the last one
    // stopped.
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts off the zero filler when the file ended sooner than its size promised.
    text.resize(done);
    return text;
}

// A wrong outer form (no session object, no screenshots array) refuses the whole text, but a
// malformed entry is only skipped. The next change written then leaves that entry out of the file
// too.
std::optional<SessionJournal> parse(const std::string& text) {
    if (!jsonNestingWithin(text, 16)) return std::nullopt;
    // The last argument turns exceptions off: bad text gives a discarded value, tested next.
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    SessionJournal journal;
    auto session = json.find("session");
    if (session == json.end() || !session->is_object()) return std::nullopt;
    journal.session = session->dump();
    auto shots = json.find("screenshots");
    if (shots == json.end() || !shots->is_array()) return std::nullopt;
    for (const Json& shot : *shots) {
        if (!shot.is_object()) continue;
        auto id = shot.find("id");
        auto file = shot.find("file");
        auto capturedAt = shot.find("capturedAt");
        auto bytes = shot.find("bytes");
        // The parser stores a whole number without a sign as unsigned, so a size of 1024 passes
        // while -1 and 1024.0 do not.
        if (id == shot.end() || !id->is_string() || file == shot.end() || !file->is_string() ||
            capturedAt == shot.end() || !capturedAt->is_number() || bytes == shot.end() ||
            !bytes->is_number_unsigned())
            continue;
        auto uuid = Uuid::parse(id->get<std::string>());
        const std::string name = file->get<std::string>();
        // Only a plain name in the folder itself.
        if (!uuid || name.empty() || name[0] == '.' || name.find('/') != std::string::npos) continue;
        journal.entries.push_back({*uuid, name, capturedAt->get<double>(), bytes->get<std::uint64_t>()});
    }
    return journal;
}

bool write(const fs::path& folder, const SessionJournal& journal, bool flushFolder = true,
           std::string_view name = SessionJournal::fileName) {
    const fs::path path = folder / std::string(name);
    // No entries means no file. Removing one that is already missing is not an error, so that
    // counts as success.
    if (journal.entries.empty()) {
        std::error_code ec;
        fs::remove(path, ec);
        return !ec;
    }
    Json json = Json::object();
    Json session = Json::parse(journal.session, nullptr, false);
    // parse refuses a file whose session is not an object, which would lose its entries as well,
    // so an unusable record is written as an empty object.
    json["session"] = session.is_object() ? session : Json::object();
    Json shots = Json::array();
    for (const auto& entry : journal.entries) {
        Json shot = Json::object();
        shot["id"] = entry.id.toString();
        shot["file"] = entry.fileName;
        shot["capturedAt"] = entry.capturedAt;
        shot["bytes"] = entry.bytes;
        shots.push_back(std::move(shot));
    }
    json["screenshots"] = std::move(shots);
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // by default dump would throw on them.
    return files::writeAtomically(path, json.dump(-1, ' ', false, Json::error_handler_t::replace), 0600, nullptr,
                                  flushFolder);
}

}  // namespace

std::optional<SessionJournal> SessionJournal::read(const fs::path& folder) {
    auto text = readJournalText(folder / std::string(fileName));
    if (!text) return std::nullopt;
    return parse(*text);
}

// Without a readable journal it starts from an empty one. The given session record replaces the
// stored one each time, even when the entry itself is unchanged.
bool SessionJournal::record(const fs::path& folder, std::string_view session, const Entry& entry, bool flushFolder) {
    std::lock_guard lock(journalLock());
    SessionJournal journal = read(folder).value_or(SessionJournal{});
    journal.session = std::string(session);
    // One new entry can push out two: with (A, one.png) and (B, two.png) stored, recording (A,
    // two.png) leaves just that one.
    std::erase_if(journal.entries,
                  [&](const Entry& e) { return e.id == entry.id || e.fileName == entry.fileName; });
    journal.entries.push_back(entry);
    return write(folder, journal, flushFolder);
}

bool SessionJournal::rename(const fs::path& folder, const std::string& from, const std::string& to) {
    // With equal names the erase below would remove the very entry being renamed.
    if (from == to) return true;
    std::lock_guard lock(journalLock());
    auto journal = read(folder);
    if (!journal) return false;
    auto it = std::find_if(journal->entries.begin(), journal->entries.end(),
                           [&](const Entry& e) { return e.fileName == from; });
    if (it == journal->entries.end()) return false;
    // Whatever the journal said of the new name before is stale now.
    std::erase_if(journal->entries, [&](const Entry& e) { return e.fileName == to; });
    // Erasing shifts the elements and invalidates the iterator, so the entry is looked up again.
    // It is still there because the two names differ.
    it = std::find_if(journal->entries.begin(), journal->entries.end(),
                      [&](const Entry& e) { return e.fileName == from; });
    it->fileName = to;
    return write(folder, *journal);
}

std::optional<SessionJournal> SessionJournal::readListed(const fs::path& folder) {
    auto text = readJournalText(folder / std::string(listedFileName));
    if (!text) return std::nullopt;
    return parse(*text);
}

// `saved` runs under the lock, so it must not call a method that changes a journal. It is asked
// again when the journal is trimmed and must answer the same: an entry it accepted only then would
// leave the journal without being listed.
void SessionJournal::settle(const fs::path& folder, std::string_view session, const std::function<bool(const Entry&)>& saved,
                            const std::vector<Entry>& alsoListed) {
    std::lock_guard lock(journalLock());
    auto journal = read(folder);
    auto listed = readListed(folder);
    const bool made = !listed;
    SessionJournal listing = listed.value_or(SessionJournal{});
    // The stored session is a compact dump, so the given text is put in that form before
    // comparing: {"a": 1} and {"a":1} count as equal. Key order still matters, as ordered_json
    // keeps it.
    bool changed = made || listing.session != Json::parse(session, nullptr, false).dump();
    listing.session = std::string(session);
    auto add = [&](const Entry& entry) {
        auto same = [&](const Entry& e) { return e.id == entry.id || e.fileName == entry.fileName; };
        auto it = std::find_if(listing.entries.begin(), listing.entries.end(), same);
        // An identical entry leaves `changed` alone, so settling the same state again does not
        // rewrite the listing.
        if (it != listing.entries.end() && it->id == entry.id && it->fileName == entry.fileName &&
            it->bytes == entry.bytes && it->capturedAt == entry.capturedAt)
            return;
        std::erase_if(listing.entries, same);
        listing.entries.push_back(entry);
        changed = true;
    };
    // These go in before the journal's entries, so a journal entry with the same id or file name
    // replaces them.
    if (made)
        for (const auto& entry : alsoListed) add(entry);
    std::vector<Entry> moved;
    if (journal)
        for (const auto& entry : journal->entries)
            if (saved(entry)) moved.push_back(entry);
    for (const auto& entry : moved) add(entry);
    // Nothing to keep: no listing is made for a folder the list shows nothing of. Its name is made
    // durable by the journal's write below (the same folder, flushed after), or matters little:
    // the list itself holds the same.
    if (changed && !listing.entries.empty() &&
        !write(folder, listing, /*flushFolder=*/false, listedFileName))
        return;  // the journal keeps them until a listing can be written
    // A stop between the two writes leaves an entry in both files; the next settle finds it
    // already listed and just takes it out of the journal.
    if (moved.empty()) return;
    std::erase_if(journal->entries, saved);
    write(folder, *journal);
}

void SessionJournal::forget(const fs::path& folder, const std::function<bool(const Entry&)>& drops) {
    std::lock_guard lock(journalLock());
    auto journal = read(folder);
    if (!journal) return;
    const std::size_t before = journal->entries.size();
    std::erase_if(journal->entries, drops);
    // Writes only when something was dropped; when that was the last entry, the write removes the
    // file.
    if (journal->entries.size() != before) write(folder, *journal);
}

}  // namespace velra
