#pragma once
// The two permission flags, their JSON form (the only output of "--velra-permission-status"),
// and the probe that asks a fresh copy of our own executable for them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velra {

struct VelraPermissionSnapshot {
    bool screen = false;
    bool input = false;
    bool operator==(const VelraPermissionSnapshot&) const = default;

    // {"screen":true,"input":false}: keys in this order, compact, no trailing newline.
    std::string toJSON() const;
    // Strict: both members present and Boolean; other members are ignored.
    static std::optional<VelraPermissionSnapshot> fromJSON(std::string_view bytes);
};

inline constexpr const char* kPermissionStatusOption = "--velra-permission-status";

// The permission-status mode: writes the preflight answers as JSON to standard output in one write.
void writePermissionStatus();

// How long a probe child may run before it is terminated.
inline constexpr double kPermissionProbeTimeout = 3.0;

// The executable the probe starts: our own (/proc/self/exe) unless a test set another.
std::optional<std::string> permissionProbeExecutable();
// nullopt stands for "no executable"; reset restores /proc/self/exe.
void setPermissionProbeExecutableForTesting(std::optional<std::string> path);
void resetPermissionProbeExecutableForTesting();

// Starts the executable with the option and hands back its answer once, on the main loop: none when
// it cannot start, exits non-zero, is still running after 3.0 s (then terminated) or prints
// something that does not decode.
void launchPermissionStatusProbe(const std::string& executable,
                                 std::function<void(std::optional<VelraPermissionSnapshot>)> done);
void readFreshPermissionStatus(std::function<void(std::optional<VelraPermissionSnapshot>)> done);

}  // namespace velra
