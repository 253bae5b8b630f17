#pragma once
// When the user last visited each site in a presentation, for the privacy panel's browsing data:
// user default "velra.websiteDataLastVisits", a dictionary from lower-case site to seconds since
// 1970. A site is the registrable domain of the host ("news.example.co.uk" → "example.co.uk"), or
// the host itself where there is none (addresses, "localhost"), so it matches the browsing data
// records the same way its subdomains do. Pages can invent hosts without end: the record keeps
// only the most recently visited kMaxRecordedWebsites sites.

#include <cstddef>
#include <optional>
#include <string>

namespace velra {

class UserDefaults;

inline constexpr const char* kWebsiteDataLastVisitsKey = "velra.websiteDataLastVisits";
inline constexpr std::size_t kMaxRecordedWebsites = 500;

// Records a visit of `url` now. Only http and https addresses with a host count; a stored record
// that is not a dictionary of numbers is replaced by one holding only the new entry.
void recordWebsiteVisit(const std::optional<std::string>& url, UserDefaults& defaults);
void recordWebsiteVisit(const std::optional<std::string>& url, UserDefaults& defaults, double secondsSince1970);

}  // namespace velra
