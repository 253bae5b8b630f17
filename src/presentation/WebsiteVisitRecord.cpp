/*
 * Reduces a visited address to its site and stamps that site with a time in a dictionary held in
 * user defaults. The overload without a time reads the system clock and passes on to the other,
 * which reads the stored dictionary, changes it and writes it back whole.
 */
#include "presentation/WebsiteVisitRecord.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "core/Text.h"
#include "core/Url.h"
#include "core/UserDefaults.h"

namespace velra {

namespace {

// The registrable domain of a lower-case host, or the host when it has none.
std::string siteOf(const std::string& host) {
    GError* error = nullptr;
    const char* base = soup_tld_get_base_domain(host.c_str(), &error);
    if (!base) {
        g_clear_error(&error);
        return host;
    }
    // The result points into `host`, so it is copied into the returned string.
    return base;
}

// Drops the oldest visits until `cap` sites remain; `kept` goes last whatever its time says.
void dropOldestVisits(nlohmann::json& visits, const std::string& kept, std::size_t cap) {
    if (visits.size() <= cap) return;
    std::vector<std::pair<double, std::string>> byAge;
    byAge.reserve(visits.size());
    for (const auto& [site, time] : visits.items())
        if (site != kept) byAge.emplace_back(time.get<double>(), site);
    // At least 1 here, so `excess - 1` cannot wrap. With 501 sites and a cap of 500 it is 1, and
    // nth_element brings the single oldest entry to the front.
    const std::size_t excess = visits.size() - cap;
    std::nth_element(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(excess - 1), byAge.end());
    for (std::size_t i = 0; i < excess; ++i) visits.erase(byAge[i].second);
}

}  // namespace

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
    const std::string site = siteOf(host);

    nlohmann::json visits = nlohmann::json::object();
    if (auto stored = defaults.object(kWebsiteDataLastVisitsKey); stored && stored->is_object()) {
        // One value that is not a number rejects the whole record, since get<double>() in
        // dropOldestVisits would throw on it.
        bool allNumbers = true;
        for (const auto& [key, value] : stored->items()) allNumbers = allNumbers && value.is_number();
        if (allNumbers) visits = std::move(*stored);
    }
    // Stamped before trimming, so the new site counts towards the cap.
    visits[site] = secondsSince1970;
    dropOldestVisits(visits, site, kMaxRecordedWebsites);
    defaults.set(kWebsiteDataLastVisitsKey, std::move(visits));
}

}  // namespace velra
