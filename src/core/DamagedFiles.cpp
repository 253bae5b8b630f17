/*
 * Sets a damaged file aside under a timestamped name in its own folder, then prunes older copies.
 * The folder listing is the only record of earlier copies: their names are parsed back into a
 * stamp and a number, which give both the next free number and the age order. The listing is read
 * once before the rename to choose a name and again after it to prune.
 */
#include "core/DamagedFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <tuple>
#include <vector>

namespace velra {

namespace fs = std::filesystem;

// Fixed-width fields, largest unit first, make plain string order the same as time order, which
// the sort of copies relies on.
std::string utcFileStamp(double secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

namespace {

// One copy set aside earlier: its stamp and the number a later copy within the same second got.
struct Copy {
    std::string stamp;
    long number;
    fs::path path;
};

std::vector<Copy> copiesIn(const fs::path& folder, const std::string& prefix, const std::string& extension) {
    std::vector<Copy> copies;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The strict size test leaves at least one character between prefix and extension, so the
        // two can't overlap.
        if (name.size() <= prefix.size() + extension.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
        long number = 1;
        // "20240131T094500Z-3" splits into that stamp and 3; without a numeric suffix the number
        // stays 1.
        if (const auto dash = middle.rfind('-'); dash != std::string::npos && dash + 1 < middle.size() &&
                                                 middle.find_first_not_of("0123456789", dash + 1) == std::string::npos) {
            number = std::strtol(middle.c_str() + dash + 1, nullptr, 10);
            middle.resize(dash);
        }
        copies.push_back({middle, number, entry.path()});
    }
    // Oldest first.
    std::sort(copies.begin(), copies.end(),
              [](const Copy& a, const Copy& b) { return std::tie(a.stamp, a.number) < std::tie(b.stamp, b.number); });
    return copies;
}

}  // namespace

std::optional<fs::path> moveDamagedFileAside(const fs::path& folder, std::string_view name, double secondsSince1970,
                                             int keep, std::string* error) {
    const fs::path file = folder / std::string(name);
    const std::string stem = file.stem().string(), extension = file.extension().string();
    const std::string prefix = stem + ".corrupt-";
    const std::string stamp = utcFileStamp(secondsSince1970);
    // Numbered above every copy of the same second, so that the newest is always the last in order.
    long number = 1;
    // With the plain name and "-3" present, the next is "-4", not the vacant "-2".
    for (const auto& copy : copiesIn(folder, prefix, extension))
        if (copy.stamp == stamp) number = std::max(number, copy.number + 1);
    fs::path target;
    std::error_code ec;
    for (int attempt = 0; attempt < 1000; ++attempt, ++number) {
        target = folder / (prefix + stamp + (number == 1 ? "" : "-" + std::to_string(number)) + extension);
        // symlink_status doesn't follow links, so a dangling link also counts as taken; rename
        // would replace it.
        if (!fs::exists(fs::symlink_status(target, ec))) break;
    }
    if (std::rename(file.c_str(), target.c_str()) != 0) {
        if (error) *error = "cannot move " + file.string() + " aside: " + std::strerror(errno);
        return std::nullopt;
    }
    const auto copies = copiesIn(folder, prefix, extension);
    // Adding on the left avoids unsigned wraparound when there are fewer copies than `keep`. Five
    // copies with `keep` 3 lose indices 0 and 1.
    for (std::size_t i = 0; i + std::size_t(std::max(keep, 0)) < copies.size(); ++i) fs::remove(copies[i].path, ec);
    return target;
}

}  // namespace velra
