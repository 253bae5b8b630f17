#pragma once
// Update versions are dotted numbers ("1.26", "1.27.1"). Only a version strictly above the one
// running counts as an update; anything that does not parse is never one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velra::updates {

struct UpdateVersion {
    std::vector<unsigned long> parts;

    // One to eight dot-separated runs of digits, nothing else; none otherwise.
    static std::optional<UpdateVersion> parse(std::string_view text);
    // Missing trailing parts count as 0, so "1.26" == "1.26.0".
    int compare(const UpdateVersion& other) const;
};

// True only when both parse and `candidate` is above `current`.
bool isNewerVersion(std::string_view candidate, std::string_view current);

// The version this build is.
std::string runningVersion();

}  // namespace velra::updates
