#pragma once
// Reopening Velra. Small /bin/sh scripts watch our process: "velra-privacy-relaunch" reopens the
// application when it ends while the relaunch marker (an empty file in the temporary folder) still
// exists; "velra-permission-relaunch" (the restart that finishes permission set-up) and
// "velra-account-relaunch" (after log out and account deletion) wait for it to end and reopen it.
// "Reopen" starts our own executable detached, in a session of its own.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velra {

// The scripts exactly as passed after "-c": $1 the process id, $2 the executable, $3 the marker.
inline constexpr const char* kPermissionWatcherScript =
    "n=0; while [ -f \"$3\" ] && kill -0 \"$1\" 2>/dev/null; do sleep 0.25; n=$((n+1)); [ \"$n\" -lt 1200 ] || "
    "break; done; if [ -f \"$3\" ] && ! kill -0 \"$1\" 2>/dev/null; then /usr/bin/setsid -f \"$2\"; fi; /bin/rm -f "
    "\"$3\"";
inline constexpr const char* kRelaunchWhenGoneScript =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.05; done; /usr/bin/setsid -f \"$2\"";
inline constexpr const char* kPermissionRestartScript = kRelaunchWhenGoneScript;
inline constexpr const char* kPermissionWatcherName = "velra-privacy-relaunch";
inline constexpr const char* kPermissionRestartName = "velra-permission-relaunch";
inline constexpr const char* kAccountRelaunchName = "velra-account-relaunch";

// The current marker, if one was armed and not removed since.
std::optional<std::filesystem::path> permissionRelaunchMarkerURL();

// Removes the marker file, if one is recorded (errors ignored), and forgets it.
void removePermissionRelaunchMarker();

// Makes a new marker and starts the watcher on our process. Stops silently when the marker cannot
// be made; logs and removes the marker when the watcher cannot start. The application's shutdown
// removes the marker, so only an end that is no quit (a kill, a crash) reopens Velra. Callers arm
// it only where a grant takes effect after a relaunch (grantTakesEffectAfterRelaunch).
void armPermissionRelaunchWatcher();

// Marks the restart as pending, starts the restart script and asks the application to quit
// (`terminate`, else the default GApplication's quit). When the script cannot start, the pending
// mark is taken back and the application keeps running.
void relaunchToFinishPermissionSetup(std::function<void()> terminate = {});

// Asks the application to quit: `terminate` when given, else the default GApplication's quit.
void terminateApplication(const std::function<void()>& terminate = {});

// The executable the scripts reopen: our own unless a test set another.
std::string relaunchExecutable();
void setRelaunchExecutableForTesting(std::optional<std::string> path);
// The shell the scripts run in ("/bin/sh"); a test points it elsewhere to make launches fail.
void setRelaunchShellForTesting(std::optional<std::string> path);

// The two launches, for any process id (tests watch a process of their own).
bool startPermissionRelaunchWatcher(long pid, const std::string& executable, const std::filesystem::path& marker,
                                    std::string* error = nullptr);
bool startPermissionRestartScript(long pid, const std::string& executable, std::string* error = nullptr);
// The script that waits for `pid` to end and then reopens `executable`, under the process name
// `name` (kPermissionRestartName, kAccountRelaunchName).
bool startRelaunchWhenGoneScript(const char* name, long pid, const std::string& executable, std::string* error = nullptr);

}  // namespace velra
