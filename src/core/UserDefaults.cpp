#include "core/UserDefaults.h"

#include <memory>
#include <system_error>

#include "core/Files.h"
#include "core/Log.h"

namespace velra {

namespace {
std::unique_ptr<UserDefaults>& sharedStore() {
    static std::unique_ptr<UserDefaults> store;
    return store;
}
}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

UserDefaults& UserDefaults::standard() {
    auto& store = sharedStore();
    if (!store) store = std::make_unique<UserDefaults>(files::configHome() / "velra" / "defaults.json");
    return *store;
}

void UserDefaults::resetStandardForTesting() { sharedStore().reset(); }

void UserDefaults::load() {
    values_ = nlohmann::json::object();
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    std::string error;
    auto text = files::readText(file_, &error);
    if (!text) {
        Logger::general().error("Cannot read the defaults: " + error);
        return;
    }
    auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        // Keep the damaged file as it is: the next change replaces it, nothing earlier does.
        Logger::general().error("The defaults file " + file_.string() + " is not a JSON object; reading it as empty");
        return;
    }
    values_ = std::move(parsed);
}

void UserDefaults::save() {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    std::string error;
    if (files::writeAtomically(file_, values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", 0600, &error)) {
        lastError_.clear();
    } else {
        lastError_ = error;
        Logger::general().error("Cannot save the defaults: " + error);
    }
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

void UserDefaults::set(const std::string& key, nlohmann::json value) {
    // A null value means "no object", as removing the key does; storing null would blur the two.
    if (value.is_null()) {
        remove(key);
        return;
    }
    values_[key] = std::move(value);
    save();
}

void UserDefaults::remove(const std::string& key) {
    if (values_.erase(key) == 0) return;
    save();
}

}  // namespace velra
