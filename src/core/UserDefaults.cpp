#include "core/UserDefaults.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "core/BackgroundWork.h"
#include "core/DamagedFiles.h"
#include "core/Files.h"
#include "core/JsonNesting.h"
#include "core/Log.h"

namespace velra {

namespace {

std::unique_ptr<UserDefaults>& sharedStore() {
    static std::unique_ptr<UserDefaults> store;
    return store;
}

std::string serialised(const nlohmann::json& value, int indent = -1) {
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Equal as stored: 3 and 3.0 compare equal as JSON but are written and read back differently.
bool sameStoredValue(const nlohmann::json& a, const nlohmann::json& b) {
    return a == b && serialised(a) == serialised(b);
}

bool writeDefaultsFile(const std::filesystem::path& file, const std::string& text, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const bool written = files::writeAtomically(file, text, 0600, error);
    // The copy never holds what the file no longer does (a token log out forgot): one that could
    // not be written goes.
    const auto backup = UserDefaults::backupFile(file);
    std::string backupError;
    if (!files::writeAtomically(backup, text, 0600, &backupError)) {
        std::filesystem::remove(backup, ec);
        Logger::general().error("Cannot save the last good copy of the defaults " + backup.string() + ": " +
                                backupError);
    }
    return written;
}

// The text of a regular file of at most `limit` bytes that parses as a JSON object; none else.
std::optional<nlohmann::json> readObjectFile(const std::filesystem::path& file, std::uintmax_t limit, int nesting) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return std::nullopt;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > limit) return std::nullopt;
    auto text = files::readText(file);
    if (!text) return std::nullopt;
    auto parsed = parseJsonWithin(*text, nesting);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// What a damaged file still says: its top-level members read one by one from the start, each kept
// once its value is whole and parses, until the first that is not (a file cut short, garbage where
// a member should be). Members that would take the store past `cap` are left out; the rest go on.
// Later members of a name replace earlier ones, as a parse of the whole file would.
struct Salvaged {
    nlohmann::json values = nlohmann::json::object();
    std::vector<std::string> leftOut;  // names left out for their size
};

Salvaged salvageMembers(std::string_view text, std::size_t cap, int nesting) {
    Salvaged out;
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    };
    // The end of the string token starting at `at` (just past its closing quote), or npos.
    auto stringEnd = [&](std::size_t from) {
        for (std::size_t i = from + 1; i < text.size(); ++i) {
            if (text[i] == '\\') ++i;
            else if (text[i] == '"') return i + 1;
        }
        return std::string_view::npos;
    };
    // The end of the value starting at `from`, when it is whole: a string or container closed, a
    // scalar followed by something (one at the very end may be cut short: "tru", "12" of "125").
    auto valueEnd = [&](std::size_t from) -> std::size_t {
        if (from >= text.size()) return std::string_view::npos;
        const char c = text[from];
        if (c == '"') return stringEnd(from);
        if (c == '{' || c == '[') {
            int depth = 0;
            for (std::size_t i = from; i < text.size(); ++i) {
                if (text[i] == '"') {
                    i = stringEnd(i);
                    if (i == std::string_view::npos) return i;
                    --i;
                } else if (text[i] == '{' || text[i] == '[') {
                    if (++depth > nesting) return std::string_view::npos;
                } else if ((text[i] == '}' || text[i] == ']') && --depth == 0) {
                    return i + 1;
                }
            }
            return std::string_view::npos;
        }
        std::size_t i = from;
        auto ends = [](char c) { return c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (i < text.size() && !ends(text[i])) ++i;
        return i < text.size() ? i : std::string_view::npos;
    };
    skipSpace();
    if (at >= text.size() || text[at] != '{') return out;
    ++at;
    std::size_t size = 2;
    while (true) {
        skipSpace();
        if (at >= text.size() || text[at] != '"') return out;
        const std::size_t keyEnd = stringEnd(at);
        if (keyEnd == std::string_view::npos) return out;
        const nlohmann::json key = parseJsonWithin(text.substr(at, keyEnd - at), 1);
        if (!key.is_string()) return out;
        at = keyEnd;
        skipSpace();
        if (at >= text.size() || text[at] != ':') return out;
        ++at;
        skipSpace();
        const std::size_t end = valueEnd(at);
        if (end == std::string_view::npos) return out;
        nlohmann::json value = parseJsonWithin(text.substr(at, end - at), nesting - 1);
        if (value.is_discarded()) return out;
        const std::string& name = key.get_ref<const std::string&>();
        const std::size_t memberSize = serialised(key).size() + serialised(value, 2).size() + 8;
        if (size + memberSize > cap) {
            out.leftOut.push_back(name);
        } else {
            size += memberSize;
            out.values[name] = std::move(value);
        }
        at = end;
        skipSpace();
        if (at >= text.size() || text[at] != ',') return out;
        ++at;
    }
}

// At most `limit` bytes from the start of a regular file.
std::optional<std::string> readPrefix(const std::filesystem::path& file, std::uintmax_t limit, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "it cannot be opened";
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(limit), '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        if (error) *error = "it cannot be read";
        return std::nullopt;
    }
    return text;
}

}  // namespace

// One snapshot on its way to the file. `ok` and `error` are set on the worker and read on the main
// thread only after the queue handed the write back or went idle.
struct UserDefaults::Write {
    std::uint64_t number = 0;
    std::string text;
    bool ok = false;
    std::string error;
};

UserDefaults::UserDefaults(std::filesystem::path file, FileWriter writer)
    : file_(std::move(file)),
      writer_(writer ? std::move(writer) : FileWriter(writeDefaultsFile)),
      queue_(std::make_unique<SerialWorkQueue>()) {
    load();
}

UserDefaults::~UserDefaults() { flush(); }

UserDefaults& UserDefaults::standard() {
    auto& store = sharedStore();
    if (!store) {
        // Made first so it is still there when the store writes its last change at exit.
        Logger::general();
        store = std::make_unique<UserDefaults>(files::configHome() / "velra" / "defaults.json");
    }
    return *store;
}

void UserDefaults::resetStandardForTesting() {
    auto& store = sharedStore();
    if (store) store->flush();
    store.reset();
}

void UserDefaults::load() {
    values_ = nlohmann::json::object();
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file_, ec))) return;
    std::string problem;
    std::optional<std::string> text;  // what a damaged file holds, to salvage
    const auto status = std::filesystem::status(file_, ec);
    if (!std::filesystem::is_regular_file(status)) {
        // Never opened: a FIFO would block the launch.
        problem = "is not a regular file";
    } else if (std::filesystem::file_size(file_, ec) > kMaximumFileSize && !ec) {
        problem = "is larger than " + std::to_string(kMaximumFileSize) + " bytes";
        text = readPrefix(file_, kMaximumSalvagedBytes, nullptr);
    } else {
        std::string error;
        text = files::readText(file_, &error);
        auto parsed = text ? parseJsonWithin(*text, kMaximumNesting) : nlohmann::json(nlohmann::json::value_t::discarded);
        if (!text)
            problem = "cannot be read (" + error + ")";
        else if (parsed.is_discarded() || !parsed.is_object())
            problem = "is not a JSON object";
        else
            values_ = std::move(parsed);
    }
    if (problem.empty()) return;
    // The last good copy, written with the file, holds every setting the file last held.
    auto good = readObjectFile(backupFile(file_), kMaximumFileSize, kMaximumNesting);
    Salvaged salvaged;
    if (!good && text) salvaged = salvageMembers(*text, kMaximumFileSize, kMaximumNesting);
    // Kept beside the new file rather than replaced by the next change.
    std::string error;
    const auto aside = moveDamagedFileAside(file_.parent_path(), file_.filename().string(),
                                            double(g_get_real_time()) / 1e6, kKeptDamagedFiles, &error);
    damageAtLoad_ = Damage{good.has_value(), aside};
    std::string kept = "reading it as empty";
    if (good) {
        kept = "started from its last good copy " + backupFile(file_).filename().string();
    } else if (!salvaged.values.empty()) {
        kept = "kept the " + std::to_string(salvaged.values.size()) + " settings that still read";
        if (!salvaged.leftOut.empty()) kept += " (" + std::to_string(salvaged.leftOut.size()) + " left out for their size)";
    }
    Logger::general().error("The defaults file " + file_.string() + " " + problem + "; " +
                            (aside ? "moved aside as " + aside->filename().string() : error) + "; " + kept);
    if (good) {
        values_ = std::move(*good);
    } else {
        if (salvaged.values.empty()) return;
        values_ = std::move(salvaged.values);
    }
    // The file holds them again at once: with the damaged one aside, a launch that ends before
    // any change would otherwise find nothing.
    if (aside) save();
}

void UserDefaults::changed() {
    Scheduler& scheduler = Scheduler::main();
    if (!dirty_) {
        dirty_ = true;
        dirtySince_ = scheduler.now();
    }
    // Every change restarts the quiet time, up to the longest wait counted from the first one.
    const double delay = std::clamp(dirtySince_ + kLongestSaveDelay - scheduler.now(), 0.0, kSaveDelay);
    pendingSave_ = scheduler.schedule(delay, [this] { save(); });
}

void UserDefaults::save() {
    pendingSave_.cancel();
    dirty_ = false;
    auto write = std::make_shared<Write>();
    write->number = ++writesGiven_;
    write->text = serialised(values_, 2) + "\n";
    lastWrite_ = write;
    if (write->text.size() > kMaximumFileSize) {
        // It would read as damaged at the next launch: the file keeps what it last held.
        write->error = "the defaults would be larger than " + std::to_string(kMaximumFileSize) + " bytes";
        report(*write);
        return;
    }
    // One worker in order: the newest snapshot is always the last one written.
    queue_->run(
        [write, writer = writer_, file = file_] {
            write->ok = writer(file, write->text, &write->error);
            write->text.clear();
            return true;
        },
        [this, write, alive = lifetime_.token()](bool) {
            if (alive) report(*write);
        });
}

void UserDefaults::report(const Write& write) {
    // A flush may have reported a newer write before this answer came through the loop.
    if (write.number <= writesReported_) return;
    writesReported_ = write.number;
    if (write.ok) {
        lastError_.clear();
    } else {
        lastError_ = write.error;
        Logger::general().error("Cannot save the defaults: " + write.error);
    }
}

void UserDefaults::flush() {
    if (dirty_) save();
    queue_->waitUntilIdle();
    if (lastWrite_) report(*lastWrite_);
}

std::filesystem::path UserDefaults::backupFile(const std::filesystem::path& file) {
    return file.parent_path() / (file.stem().string() + ".backup.json");
}

bool UserDefaults::hasObject(const std::string& key) const { return values_.contains(key); }

std::optional<nlohmann::json> UserDefaults::object(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<std::int64_t> UserDefaults::integerValue(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (it->is_number_integer()) {
        // An unsigned value beyond int64 would wrap; treat it as not an integer we can give.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return it->get<std::int64_t>();
    }
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

namespace {
constexpr const char* kDataMember = "$data";
constexpr const char* kDateMember = "$date";

// The one member of a typed value's object, when `value` is such an object.
const nlohmann::json* typedMember(const nlohmann::json& value, const char* member) {
    if (!value.is_object() || value.size() != 1) return nullptr;
    auto it = value.find(member);
    return it == value.end() ? nullptr : &*it;
}
}  // namespace

nlohmann::json UserDefaults::dataObject(const std::vector<std::uint8_t>& bytes) {
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    nlohmann::json object{{kDataMember, std::string(encoded)}};
    g_free(encoded);
    return object;
}

nlohmann::json UserDefaults::dateObject(double secondsSince1970) { return {{kDateMember, secondsSince1970}}; }

std::optional<std::vector<std::uint8_t>> UserDefaults::dataValue(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    const nlohmann::json* member = typedMember(*it, kDataMember);
    if (!member || !member->is_string()) return std::nullopt;
    const auto& text = member->get_ref<const std::string&>();
    // GLib's decoder skips characters outside the alphabet; only well-formed text is data.
    const bool wellFormed = text.size() % 4 == 0 && std::all_of(text.begin(), text.end(), [](char c) {
        return g_ascii_isalnum(c) || c == '+' || c == '/' || c == '=';
    });
    if (!wellFormed) return std::nullopt;
    gsize length = 0;
    guchar* decoded = g_base64_decode(text.c_str(), &length);
    std::vector<std::uint8_t> bytes(decoded, decoded + length);
    g_free(decoded);
    return bytes;
}

std::optional<double> UserDefaults::dateValue(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    const nlohmann::json* member = typedMember(*it, kDateMember);
    if (!member || !member->is_number()) return std::nullopt;
    const double seconds = member->get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

void UserDefaults::setData(const std::string& key, const std::vector<std::uint8_t>& bytes) {
    set(key, dataObject(bytes));
}

void UserDefaults::setDate(const std::string& key, double secondsSince1970) {
    set(key, dateObject(secondsSince1970));
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
    // A null value means "no object", as removing the key does; storing null would blur the two.
    if (value.is_null()) {
        remove(key);
        return;
    }
    auto it = values_.find(key);
    if (it != values_.end() && sameStoredValue(*it, value)) return;
    values_[key] = std::move(value);
    changed();
}

void UserDefaults::remove(const std::string& key) {
    if (values_.erase(key) == 0) return;
    changed();
}

}  // namespace velra
