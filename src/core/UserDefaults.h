#pragma once
// The user-defaults store: one JSON object in $XDG_CONFIG_HOME/velra/defaults.json, typed values
// by key. Changes take effect in memory at once; the file follows a moment later, written
// atomically with mode 0600 on a worker thread, so a burst of changes costs one write and the main
// thread never waits for the disk. Every write also puts the same text, as the last good copy, in
// "defaults.backup.json" beside it. A file that cannot be read as a JSON object of at most
// kMaximumFileSize bytes is damaged: it is moved aside as "defaults.corrupt-<UTC time>.json" (the
// newest kKeptDamagedFiles are kept) and the store starts from the last good copy; where that does
// not read either, with what still reads in the damaged file: each top-level member whose value is
// whole, from the start up to the damage (a file cut short keeps the members before the cut),
// leaving out members that would take it past the cap; empty only when nothing reads. Either way
// the file is written back at once, and damageAtLoad says what happened, for the user to be told.
// The cap keeps the read at launch short; a change that would write more than it is not written.
//
// Besides JSON's own values the store keeps two typed values, each written as an object with one
// member, so they never pass for a string or a number:
//   data: {"$data": "<standard base64 of the bytes>"}
//   date: {"$date": <seconds since 1970-01-01 UTC>}
// Reading a key as data or as a date yields none for anything else, and the other typed reads
// (string, number) yield none for them.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Scheduler.h"
#include "core/Task.h"

namespace velra {

class SerialWorkQueue;

class UserDefaults {
public:
    // Quiet time after the last change before the file is written.
    static constexpr double kSaveDelay = 1.0;
    // Longest a change waits while others keep coming, so constant churn still reaches the disk.
    static constexpr double kLongestSaveDelay = 5.0;
    // A file nested deeper than this is read as damaged (our values nest a few levels at most).
    static constexpr int kMaximumNesting = 64;
    // A larger file is damaged: ours hold a few kilobytes, and parsing one this size takes a few
    // tens of milliseconds.
    static constexpr std::uintmax_t kMaximumFileSize = 1u << 20;
    // Of a damaged file larger than the cap, this much is read for the settings it still holds.
    static constexpr std::uintmax_t kMaximumSalvagedBytes = 16u << 20;
    static constexpr int kKeptDamagedFiles = 3;

    // Puts `text` in the file (and its last good copy); runs on the worker. False with `error` set
    // when the file could not be written.
    using FileWriter = std::function<bool(const std::filesystem::path& file, const std::string& text, std::string* error)>;

    // `writer` replaces the atomic file write (tests); empty for the real one.
    explicit UserDefaults(std::filesystem::path file, FileWriter writer = {});
    // Writes what is still pending and waits for it.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process's store in the XDG config dir (read on first use).
    static UserDefaults& standard();
    // Writes the shared store out and forgets it, so the next standard() reads the (new) config
    // dir again. Tests only.
    static void resetStandardForTesting();

    // "no object for key" is distinct from any value, false and 0 included.
    bool hasObject(const std::string& key) const;
    std::optional<nlohmann::json> object(const std::string& key) const;

    // Strictly typed reads: nullopt when absent or of another type.
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::int64_t> integerValue(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;  // any number
    std::optional<std::string> stringValue(const std::string& key) const;
    std::optional<std::vector<std::uint8_t>> dataValue(const std::string& key) const;
    std::optional<double> dateValue(const std::string& key) const;  // seconds since 1970

    // Convenience reads with the usual fallbacks (false / 0 / empty).
    bool boolForKey(const std::string& key) const { return boolValue(key).value_or(false); }

    // Reads see a change at once; the file gets it after kSaveDelay. Storing what is already
    // there (the same JSON, number types included) changes nothing and writes nothing.
    void set(const std::string& key, nlohmann::json value);
    void setBool(const std::string& key, bool v) { set(key, v); }
    void setInteger(const std::string& key, std::int64_t v) { set(key, v); }
    void setDouble(const std::string& key, double v) { set(key, v); }
    void setString(const std::string& key, const std::string& v) { set(key, v); }
    void setData(const std::string& key, const std::vector<std::uint8_t>& bytes);
    void setDate(const std::string& key, double secondsSince1970);
    // The stored forms of the typed values.
    static nlohmann::json dataObject(const std::vector<std::uint8_t>& bytes);
    static nlohmann::json dateObject(double secondsSince1970);
    void remove(const std::string& key);

    // Writes any pending change now and returns once every write given so far is on disk: for
    // quitting, and before another process reads the file. Blocks the calling thread.
    void flush();

    const std::filesystem::path& file() const { return file_; }
    // The last good copy beside `file`: "<name>.backup.json".
    static std::filesystem::path backupFile(const std::filesystem::path& file);

    // What the load found when the file was damaged.
    struct Damage {
        bool restoredFromBackup = false;  // else what still read in the damaged file, if anything
        std::optional<std::filesystem::path> setAside;  // where the damaged file went
    };
    const std::optional<Damage>& damageAtLoad() const { return damageAtLoad_; }
    // The damage, once: the user is told of it once.
    std::optional<Damage> takeDamageAtLoad() { return std::exchange(damageAtLoad_, std::nullopt); }
    // The error of the last finished write, empty when it succeeded (or none has finished yet).
    const std::string& lastError() const { return lastError_; }

private:
    struct Write;

    void load();
    void changed();
    void save();
    void report(const Write& write);

    std::filesystem::path file_;
    FileWriter writer_;
    nlohmann::json values_ = nlohmann::json::object();
    std::string lastError_;
    std::optional<Damage> damageAtLoad_;

    bool dirty_ = false;        // memory holds changes no write has been given yet
    double dirtySince_ = 0;     // Scheduler::main() time of the first of them
    StepHandle pendingSave_;
    std::uint64_t writesGiven_ = 0;
    std::uint64_t writesReported_ = 0;
    std::shared_ptr<Write> lastWrite_;
    std::unique_ptr<SerialWorkQueue> queue_;
    Lifetime lifetime_;
};

}  // namespace velra
