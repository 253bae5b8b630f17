/*
 * Parses dotted version numbers and compares them part by part as numbers, so 1.27 is newer than
 * 1.9.
 */
#include "updates/engine/UpdateVersion.h"

#include <algorithm>
#include <charconv>

namespace velra::updates {

std::optional<UpdateVersion> UpdateVersion::parse(std::string_view text) {
    UpdateVersion version;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        // Rejects an empty text, "1." and "1..2", as well as a ninth part. Nine digits reach at
        // most 999999999, which fits even a 32-bit unsigned long.
        if (part.empty() || part.size() > 9 || version.parts.size() == 8) return std::nullopt;
        unsigned long value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // from_chars stops at the first non-digit, so "27b" converts to 27 and is refused only by
        // the end check.
        if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
        version.parts.push_back(value);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return version;
}

int UpdateVersion::compare(const UpdateVersion& other) const {
    const std::size_t n = std::max(parts.size(), other.parts.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Missing parts count as zero, which makes 1.27 equal to 1.27.0.
        const unsigned long a = i < parts.size() ? parts[i] : 0;
        const unsigned long b = i < other.parts.size() ? other.parts[i] : 0;
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

bool isNewerVersion(std::string_view candidate, std::string_view current) {
    const auto a = UpdateVersion::parse(candidate);
    const auto b = UpdateVersion::parse(current);
    // An unreadable version on either side gives false, so it never counts as an update.
    return a && b && a->compare(*b) > 0;
}

std::string runningVersion() {
#ifdef VELRA_VERSION
    return VELRA_VERSION;
#else
    return "0";
#endif
}

}  // namespace velra::updates
