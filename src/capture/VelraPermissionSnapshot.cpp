/*
 * Carries the two permission answers between processes as a small JSON object. The child side runs
 * both preflights and prints the result; the parent side starts an executable with the status
 * option, collects its standard output and decodes it. Failures to find, start, finish or decode
 * all reach the caller as an empty optional, so it cannot tell them apart. The parent's wait is
 * asynchronous, and a timer on the main scheduler bounds it.
 */
#include "capture/VelraPermissionSnapshot.h"

#include <gio/gio.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "capture/PermissionPreflight.h"
#include "core/JsonNesting.h"
#include "core/Scheduler.h"

namespace velra {

std::string VelraPermissionSnapshot::toJSON() const {
    // The ordered variant keeps insertion order; the plain json type would sort the keys and put
    // "input" first.
    nlohmann::ordered_json j;
    j["screen"] = screen;
    j["input"] = input;
    return j.dump();
}

std::optional<VelraPermissionSnapshot> VelraPermissionSnapshot::fromJSON(std::string_view bytes) {
    auto j = parseJsonWithin(bytes);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto screen = j.find("screen");
    auto input = j.find("input");
    // The type checks must come before get<bool>(), which throws on a non-Boolean:
    // {"screen":1,"input":true} gives nullopt here.
    if (screen == j.end() || input == j.end() || !screen->is_boolean() || !input->is_boolean()) return std::nullopt;
    return VelraPermissionSnapshot{screen->get<bool>(), input->get<bool>()};
}

void writePermissionStatus() {
    VelraPermissionSnapshot snapshot;
    snapshot.screen = preflightScreenCaptureAccess();
    snapshot.input = preflightListenEventAccess();
    const std::string out = snapshot.toJSON();
    // One write, nothing else; a short write is not retried (the reader sees undecodable output).
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, out.data(), out.size());
}

namespace {
// The outer optional says whether an override is set, the inner one is the path it yields.
std::optional<std::optional<std::string>> gProbeExecutableOverride;
}

std::optional<std::string> permissionProbeExecutable() {
    if (gProbeExecutableOverride) return *gProbeExecutableOverride;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return std::nullopt;
    return self.string();
}

void setPermissionProbeExecutableForTesting(std::optional<std::string> path) {
    gProbeExecutableOverride = std::move(path);
}

void resetPermissionProbeExecutableForTesting() { gProbeExecutableOverride.reset(); }

namespace {

// Owns the child reference that g_subprocess_new returned, from launch until probeFinished has run
// the callback.
struct ProbeRun {
    GSubprocess* child = nullptr;
    std::function<void(std::optional<VelraPermissionSnapshot>)> done;
    ~ProbeRun() {
        if (child) g_object_unref(child);
    }
};

void probeFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ProbeRun> run(static_cast<ProbeRun*>(data));
    GBytes* out = nullptr;
    GError* error = nullptr;
    const bool ok = g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &out, nullptr, &error);
    std::optional<VelraPermissionSnapshot> snapshot;
    // A successful communicate only means the pipe was read, so the exit is checked too. The exit
    // status may be queried only after a normal exit; a child ended by the timeout's SIGTERM fails
    // the first test and yields no snapshot.
    if (ok && g_subprocess_get_if_exited(run->child) && g_subprocess_get_exit_status(run->child) == 0 && out) {
        gsize size = 0;
        auto* bytes = static_cast<const char*>(g_bytes_get_data(out, &size));
        snapshot = VelraPermissionSnapshot::fromJSON(std::string_view(bytes ? bytes : "", size));
    }
    if (out) g_bytes_unref(out);
    if (error) g_error_free(error);
    run->done(snapshot);
}

}  // namespace

void launchPermissionStatusProbe(const std::string& executable,
                                 std::function<void(std::optional<VelraPermissionSnapshot>)> done) {
    GError* error = nullptr;
    GSubprocess* child = g_subprocess_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error,
        executable.c_str(), kPermissionStatusOption, nullptr);
    // A failed start calls done before this function returns, so callers must be ready for a
    // synchronous answer.
    if (!child) {
        if (error) g_error_free(error);
        done(std::nullopt);
        return;
    }
    // The time limit is never cancelled: once the child has ended, the signal goes nowhere.
    g_object_ref(child);
    Scheduler::main().post(kPermissionProbeTimeout, [child] {
        // GIO clears the identifier once the child has exited; either way the timer drops the
        // extra reference taken for it above.
        if (!g_subprocess_get_identifier(child)) {
            g_object_unref(child);
            return;
        }
        g_subprocess_send_signal(child, SIGTERM);
        g_object_unref(child);
    });
    auto* run = new ProbeRun{child, std::move(done)};
    g_subprocess_communicate_async(child, nullptr, nullptr, probeFinished, run);
}

void readFreshPermissionStatus(std::function<void(std::optional<VelraPermissionSnapshot>)> done) {
    auto executable = permissionProbeExecutable();
    if (!executable) {
        done(std::nullopt);
        return;
    }
    launchPermissionStatusProbe(*executable, std::move(done));
}

}  // namespace velra
