#pragma once
// When the user last visited each host in a presentation, for the privacy panel's browsing data:
// user default "velra.websiteDataLastVisits", a dictionary from lower-case host to seconds since 1970.

#include <optional>
#include <string>

namespace velra {

class UserDefaults;

inline constexpr const char* kWebsiteDataLastVisitsKey = "velra.websiteDataLastVisits";

// Records a visit of `url` now. Only http and https addresses with a host count; a stored record
// that is not a dictionary of numbers is replaced by one holding only the new entry.
void recordWebsiteVisit(const std::optional<std::string>& url, UserDefaults& defaults);
void recordWebsiteVisit(const std::optional<std::string>& url, UserDefaults& defaults, double secondsSince1970);

}  // namespace velra
