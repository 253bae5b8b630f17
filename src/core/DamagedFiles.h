#pragma once
// Stored files that no longer read are kept, not replaced: each is moved aside beside itself as
// "<stem>.corrupt-<UTC time><extension>" before anything writes a new one, and only the newest few
// such copies of each file stay.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velra {

// "20240131T094500Z" for a time in seconds since 1970.
std::string utcFileStamp(double secondsSince1970);

// Moves `folder`/`name` (whatever it is: a file, a link, a folder) aside as
// "<stem>.corrupt-<stamp><extension>" (with "-2", "-3"... when that name is taken), then removes the
// oldest such copies beyond `keep` (files only). The new name, or none with `error` when nothing was moved.
std::optional<std::filesystem::path> moveDamagedFileAside(const std::filesystem::path& folder, std::string_view name,
                                                          double secondsSince1970, int keep,
                                                          std::string* error = nullptr);

}  // namespace velra
