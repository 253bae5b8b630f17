/*
 * Turns pending deletions into a JSON array and back, and identifies the items on disk that they
 * name. write() replaces the file with what encode() gives, while read() checks the file's type
 * and size before decode() sees its text. Decoding is all or nothing: one malformed entry rejects
 * the whole journal, which read() then moves aside and reports as empty. itemAt() and isSameItem()
 * let a caller compare a recorded item with what its path holds now.
 */
#include "recents/PendingDeletionJournal.h"

#include <glib.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/DamagedFiles.h"
#include "core/Files.h"
#include "core/JsonNesting.h"
#include "core/Log.h"
#include "core/Url.h"

namespace velra {

namespace fs = std::filesystem;

std::optional<PendingDeletionEntry::Item> PendingDeletionEntry::itemAt(const fs::path& path, bool isFolder) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    Item item{path, isFolder, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    // A folder's size and time stay zero on both sides, so isSameItem() can compare all the fields
    // without a special case.
    if (!isFolder) {
        item.size = std::uint64_t(st.st_size);
        // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020. Two writes
        // within the same second can thus still differ.
        item.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return item;
}

// The path is not compared, so the caller must have looked `now` up at the recorded path.
bool PendingDeletionEntry::isSameItem(const Item& was, const Item& now) {
    return was.isFolder == now.isFolder && was.device == now.device && was.inode == now.inode &&
           was.size == now.size && was.modified == now.modified;
}

PendingDeletionJournal::PendingDeletionJournal(fs::path folder) : folder_(std::move(folder)) {}

std::string PendingDeletionJournal::encode(const std::vector<PendingDeletionEntry>& entries) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& entry : entries) {
        nlohmann::json items = nlohmann::json::array();
        // Paths as file URLs: percent-encoding carries names that are not UTF-8.
        for (const auto& item : entry.items)
            items.push_back({{"url", Url::fromFilePath(item.path.string()).string()},
                             {"folder", item.isFolder},
                             {"device", item.device},
                             {"inode", item.inode},
                             {"size", item.size},
                             {"modified", item.modified}});
        nlohmann::json e = {{"id", entry.id.toString()},
                            {"account", entry.accountID},
                            {"session", entry.sessionID.toString()},
                            {"items", std::move(items)}};
        // The key is left out for a whole session, and decode() reads its absence that way.
        if (entry.screenshotID) e["screenshot"] = entry.screenshotID->toString();
        out.push_back(std::move(e));
    }
    return out.dump();
}

std::optional<std::vector<PendingDeletionEntry>> PendingDeletionJournal::decode(std::string_view text) {
    // Checked before parsing, so deep nesting never reaches the parser. The format itself needs
    // four levels: the array, an entry, its items and an item.
    if (!jsonNestingWithin(text, 8)) return std::nullopt;
    // With exceptions off, bad JSON yields a discarded value, which the array test below turns
    // away.
    const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) return std::nullopt;
    auto uuid = [](const nlohmann::json& object, const char* key) -> std::optional<Uuid> {
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? Uuid::parse(it->get<std::string>()) : std::nullopt;
    };
    std::vector<PendingDeletionEntry> entries;
    for (const auto& e : parsed) {
        if (!e.is_object()) return std::nullopt;
        PendingDeletionEntry entry;
        const auto id = uuid(e, "id"), session = uuid(e, "session");
        const auto account = e.find("account"), items = e.find("items");
        if (!id || !session || account == e.end() || !account->is_string() || items == e.end() || !items->is_array())
            return std::nullopt;
        entry.id = *id;
        entry.sessionID = *session;
        entry.accountID = account->get<std::string>();
        // A screenshot key that is present but malformed rejects the journal. Taken as absent, it
        // would turn the deletion of one screenshot into that of the whole session.
        if (e.contains("screenshot")) {
            entry.screenshotID = uuid(e, "screenshot");
            if (!entry.screenshotID) return std::nullopt;
        }
        for (const auto& i : *items) {
            // Looks for the key first, as indexing a const object by a missing key is undefined.
            // The test below calls this only after is_object() has passed.
            const auto number = [&](const char* key) { return i.contains(key) && i[key].is_number_integer(); };
            if (!i.is_object() || !i.contains("url") || !i["url"].is_string() || !i.contains("folder") ||
                !i["folder"].is_boolean() || !number("device") || !number("inode") || !number("size") ||
                !number("modified"))
                return std::nullopt;
            const auto url = Url::parse(i["url"].get<std::string>());
            if (!url || url->scheme() != "file") return std::nullopt;
            const fs::path path = url->filePath();
            // A relative path would depend on the process's working directory and could name
            // another item.
            if (!path.is_absolute()) return std::nullopt;
            entry.items.push_back({path, i["folder"].get<bool>(), i["device"].get<std::uint64_t>(),
                                   i["inode"].get<std::uint64_t>(), i["size"].get<std::uint64_t>(),
                                   i["modified"].get<std::int64_t>()});
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<PendingDeletionEntry> PendingDeletionJournal::read() const {
    const fs::path file = folder_ / std::string(fileName);
    std::error_code ec;
    // Does not follow a link: a link under the journal's name exists but is not a regular file, so
    // it is moved aside unread.
    const auto status = fs::symlink_status(file, ec);
    if (!fs::exists(status)) return {};
    std::optional<std::string> text;
    // The limit is 1048576 bytes, tested before reading so that an oversized file is never loaded.
    // If the size cannot be had, ec is set and the text stays empty.
    if (fs::is_regular_file(status) && fs::file_size(file, ec) <= maximumFileSize && !ec) text = files::readText(file);
    if (text)
        if (auto entries = decode(*text)) return std::move(*entries);
    // Nothing it names is touched; the copy shows what was pending.
    std::string error;
    const auto aside = moveDamagedFileAside(folder_, fileName, double(g_get_real_time()) / 1e6, 3, &error);
    Logger::general().error(file.string() + " does not read; " +
                            (aside ? "moved aside as " + aside->filename().string() : error));
    return {};
}

bool PendingDeletionJournal::write(const std::vector<PendingDeletionEntry>& entries, std::string* error) const {
    const fs::path file = folder_ / std::string(fileName);
    std::error_code ec;
    if (entries.empty()) {
        // Removing a file that is not there sets no error, so clearing an absent journal succeeds.
        fs::remove(file, ec);
        if (ec && error) *error = ec.message();
        return !ec;
    }
    fs::create_directories(folder_, ec);
    // Mode 0600 lets only the file's owner read or write the paths and account it lists.
    return files::writeAtomically(file, encode(entries), 0600, error);
}

}  // namespace velra
