#pragma once
// The user-defaults store: one JSON object in $XDG_CONFIG_HOME/velra/defaults.json, typed values
// by key, written atomically with mode 0600 after every change. A file that does not parse is read
// as empty and left untouched until the next write replaces it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velra {

class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);

    // The process's store in the XDG config dir (read on first use).
    static UserDefaults& standard();
    // Forget the shared store so the next standard() reads the (new) config dir again. Tests only.
    static void resetStandardForTesting();

    // "no object for key" is distinct from any value, false and 0 included.
    bool hasObject(const std::string& key) const;
    std::optional<nlohmann::json> object(const std::string& key) const;

    // Strictly typed reads: nullopt when absent or of another type.
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::int64_t> integerValue(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;  // any number
    std::optional<std::string> stringValue(const std::string& key) const;

    // Convenience reads with the usual fallbacks (false / 0 / empty).
    bool boolForKey(const std::string& key) const { return boolValue(key).value_or(false); }

    void set(const std::string& key, nlohmann::json value);
    void setBool(const std::string& key, bool v) { set(key, v); }
    void setInteger(const std::string& key, std::int64_t v) { set(key, v); }
    void setDouble(const std::string& key, double v) { set(key, v); }
    void setString(const std::string& key, const std::string& v) { set(key, v); }
    void remove(const std::string& key);

    const std::filesystem::path& file() const { return file_; }
    // The last write error, empty after a successful write.
    const std::string& lastError() const { return lastError_; }

private:
    void load();
    void save();

    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
    std::string lastError_;
};

}  // namespace velra
