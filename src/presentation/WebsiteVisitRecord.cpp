#include "presentation/WebsiteVisitRecord.h"

#include <chrono>

#include "core/Text.h"
#include "core/Url.h"
#include "core/UserDefaults.h"

namespace velra {

void recordWebsiteVisit(const std::optional<std::string>& url, UserDefaults& defaults) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    recordWebsiteVisit(url, defaults, std::chrono::duration<double>(now).count());
}

void recordWebsiteVisit(const std::optional<std::string>& url, UserDefaults& defaults, double secondsSince1970) {
    if (!url) return;
    const auto parsed = Url::parse(*url);
    if (!parsed) return;
    const std::string scheme = parsed->scheme();
    if (scheme != "http" && scheme != "https") return;
    const std::string host = text::lowercased(parsed->host());
    if (host.empty()) return;

    nlohmann::json visits = nlohmann::json::object();
    if (auto stored = defaults.object(kWebsiteDataLastVisitsKey); stored && stored->is_object()) {
        bool allNumbers = true;
        for (const auto& [key, value] : stored->items()) allNumbers = allNumbers && value.is_number();
        if (allNumbers) visits = std::move(*stored);
    }
    visits[host] = secondsSince1970;
    defaults.set(kWebsiteDataLastVisitsKey, std::move(visits));
}

}  // namespace velra
