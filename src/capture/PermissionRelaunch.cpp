/*
 * Hands the reopening of the application to shell scripts that outlive the process, since a
 * process cannot start itself again after it has ended. The watcher and the restart script both go
 * through launchScript and poll the process id. A marker file tells the watcher whether an end
 * should lead to a reopening, and gMarker remembers its path so that a shutdown or a planned
 * restart can delete it.
 */
#include "capture/PermissionRelaunch.h"

#include <gio/gio.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/UserDefaults.h"
#include "core/Uuid.h"

namespace velra {

namespace fs = std::filesystem;

namespace {

// Set once a watcher has started. It can outlive its file, because the script deletes the marker
// itself when it finishes.
std::optional<fs::path> gMarker;
std::optional<std::string> gExecutableOverride;
std::optional<std::string> gShellOverride;

// In a session of its own, so the script outlives a terminal that closes with us.
void detachFromSession(gpointer) { setsid(); }

bool launchScript(const char* script, const char* name, std::initializer_list<std::string> arguments,
                  bool silenceOutput, std::string* error) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        silenceOutput
            ? static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)
            : G_SUBPROCESS_FLAGS_NONE);
    // The setup function runs in the child between fork and exec, so it must stay limited to
    // async-signal-safe calls such as setsid.
    g_subprocess_launcher_set_child_setup(launcher, detachFromSession, nullptr, nullptr);
    const std::string shell = gShellOverride.value_or("/bin/sh");
    // After "-c" and the script, the next word becomes $0 and the arguments start at $1. The array
    // only borrows its strings, so they must live until the spawn returns.
    std::vector<const char*> argv{shell.c_str(), "-c", script, name};
    for (const auto& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* failure = nullptr;
    // GSubprocess reaps the script when it ends; nobody waits for it.
    GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv.data(), &failure);
    g_object_unref(launcher);
    if (!child) {
        if (error) *error = failure ? failure->message : "unknown error";
        if (failure) g_error_free(failure);
        return false;
    }
    g_object_unref(child);
    // True means that the shell started, not that the executable has been reopened.
    return true;
}

// The watcher reopens Velra when it ends for a permission, never after a quit the user asked for:
// every orderly quit passes the application's shutdown, and the marker goes with it.
void removeMarkerAtShutdown() {
    // Remembers the connected application, so arming again adds no second handler. Without a
    // default application nothing is recorded, and a later call tries again.
    static GApplication* hooked = nullptr;
    GApplication* app = g_application_get_default();
    if (!app || app == hooked) return;
    g_signal_connect(app, "shutdown", G_CALLBACK(+[](GApplication*, gpointer) { removePermissionRelaunchMarker(); }),
                     nullptr);
    hooked = app;
}

}  // namespace

std::string relaunchExecutable() {
    if (gExecutableOverride) return *gExecutableOverride;
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

void setRelaunchExecutableForTesting(std::optional<std::string> path) { gExecutableOverride = std::move(path); }
void setRelaunchShellForTesting(std::optional<std::string> path) { gShellOverride = std::move(path); }

std::optional<fs::path> permissionRelaunchMarkerURL() { return gMarker; }

void removePermissionRelaunchMarker() {
    // Deleting the file also ends a running watcher: it looks for the marker every 0.25 s and
    // reopens nothing without it.
    if (gMarker) {
        std::error_code ec;
        fs::remove(*gMarker, ec);
    }
    gMarker.reset();
}

bool startPermissionRelaunchWatcher(long pid, const std::string& executable, const fs::path& marker,
                                    std::string* error) {
    // The script gives up after 1200 rounds of 0.25 s, about five minutes, and then deletes the
    // marker.
    return launchScript(kPermissionWatcherScript, kPermissionWatcherName,
                        {std::to_string(pid), executable, marker.string()}, true, error);
}

bool startRelaunchWhenGoneScript(const char* name, long pid, const std::string& executable, std::string* error) {
    // This script has no time limit. Its output is not silenced, so the reopened application
    // inherits our output streams.
    return launchScript(kRelaunchWhenGoneScript, name, {std::to_string(pid), executable}, false, error);
}

bool startPermissionRestartScript(long pid, const std::string& executable, std::string* error) {
    return startRelaunchWhenGoneScript(kPermissionRestartName, pid, executable, error);
}

void terminateApplication(const std::function<void()>& terminate) {
    if (terminate) {
        terminate();
    } else if (GApplication* app = g_application_get_default()) {
        g_application_quit(app);
    }
}

void armPermissionRelaunchWatcher() {
    removePermissionRelaunchMarker();
    const fs::path marker = fs::path(g_get_tmp_dir()) / ("velra-permission-" + Uuid::generate().toString());
    {
        // The file must exist before the script starts, or its first test would end it at once.
        std::ofstream file(marker, std::ios::binary | std::ios::trunc);
        if (!file) return;
    }
    std::string error;
    if (!startPermissionRelaunchWatcher(static_cast<long>(getpid()), relaunchExecutable(), marker, &error)) {
        std::error_code ec;
        fs::remove(marker, ec);
        Logger::permissions().error("Could not prepare permission relaunch: " + error);
        return;
    }
    gMarker = marker;
    removeMarkerAtShutdown();
}

void relaunchToFinishPermissionSetup(std::function<void()> terminate) {
    // A marker left here could let an armed watcher open a second instance beside the restarted
    // one.
    removePermissionRelaunchMarker();
    auto& defaults = UserDefaults::standard();
    defaults.setBool("velra.permissionRestartPending", true);
    // The restarted instance reads the mark from the file, whatever way this one ends.
    defaults.flush();
    if (!startPermissionRestartScript(static_cast<long>(getpid()), relaunchExecutable())) {
        defaults.setBool("velra.permissionRestartPending", false);
        return;
    }
    terminateApplication(terminate);
}

}  // namespace velra
