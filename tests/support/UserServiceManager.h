#pragma once
// A stand-in for the user's systemd service manager on a test desktop's session bus, which runs
// with --systemd-activation as a systemd session's bus does (tools/headless-gnome): it owns
// org.freedesktop.systemd1, hears the bus ask for a unit (the service file's SystemdService=), and
// starts that unit's ExecStart from the user's unit folders in a cgroup named after the unit below
// the user manager's app.slice, where systemd would run it. A unit it cannot find is reported back
// to the bus as failed, so the activation fails at once instead of at the bus's time-out.

#include <gio/gio.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/VelraProcess.h"

namespace velra::testing {

class UserServiceManager {
public:
    // `unitFolders`: where the user manager looks ($XDG_DATA_HOME/systemd/user and so on);
    // `options`: the manager's environment and where the units' output goes.
    UserServiceManager(const std::string& busAddress, std::vector<std::filesystem::path> unitFolders,
                       LaunchOptions options)
        : address_(busAddress), folders_(std::move(unitFolders)), options_(std::move(options)) {
        bus_ = g_dbus_connection_new_for_address_sync(
            busAddress.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!bus_) return;
        subscription_ = g_dbus_connection_signal_subscribe(
            bus_, "org.freedesktop.DBus", "org.freedesktop.systemd1.Activator", "ActivationRequest",
            "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
               gpointer self) {
                const char* unit = nullptr;
                if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) g_variant_get(parameters, "(&s)", &unit);
                if (unit) static_cast<UserServiceManager*>(self)->startUnit(unit);
            },
            this, nullptr);
        GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.systemd1", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!r) return;
        guint32 reply = 0;
        g_variant_get(r, "(u)", &reply);
        g_variant_unref(r);
        ok_ = reply == 1;  // the primary owner
    }
    ~UserServiceManager() {
        if (bus_) {
            if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        if (child.pid > 0) {
            ::kill(child.pid, SIGTERM);
            child.waitExit(30);
        }
        std::error_code ec;
        for (const auto& dir : cgroups_) std::filesystem::remove(dir, ec);  // empty once its processes end
    }
    UserServiceManager(const UserServiceManager&) = delete;
    UserServiceManager& operator=(const UserServiceManager&) = delete;

    bool ok() const { return ok_; }
    // The units started, in order, and the process of the last.
    std::vector<std::string> started;
    Child child;

    // The cgroup a unit of the user manager runs in, as /proc/<pid>/cgroup names it.
    static std::string cgroupPathOf(const std::string& unit) {
        return "/user.slice/user-" + std::to_string(getuid()) + ".slice/user@" + std::to_string(getuid()) +
               ".service/app.slice/" + unit;
    }

private:
    void startUnit(const std::string& unit) {
        std::optional<std::vector<std::string>> command;
        for (const auto& folder : folders_)
            if ((command = execStartOf(folder / unit))) break;
        if (!command || command->empty()) {
            fail(unit, "org.freedesktop.systemd1.NoSuchUnit", "Unit " + unit + " not found.");
            return;
        }
        // Moved into the unit's cgroup before it runs the program, in every hierarchy that can tell
        // a systemd unit.
        std::string script;
        for (const char* root : {"/sys/fs/cgroup/systemd", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
            std::error_code ec;
            if (!std::filesystem::exists(std::string(root) + "/cgroup.procs", ec)) continue;
            const auto dir = std::filesystem::path(root) / cgroupPathOf(unit).substr(1);
            std::filesystem::create_directories(dir, ec);
            if (ec) continue;
            cgroups_.push_back(dir);
            script += "echo $$ > '" + (dir / "cgroup.procs").string() + "' || exit 97; ";
        }
        script += "exec \"$0\" \"$@\"";
        LaunchOptions options = options_;
        options.program = "/bin/sh";
        options.arguments = {"-c", script};
        options.arguments.insert(options.arguments.end(), command->begin(), command->end());
        child = start(address_, options);
        if (child.pid <= 0) {
            fail(unit, "org.freedesktop.systemd1.SpawnFailed", "The unit's program could not be started.");
            return;
        }
        started.push_back(unit);
    }

    // ExecStart= of a unit file, split as systemd splits it (quotes; %% for %). None without one.
    static std::optional<std::vector<std::string>> execStartOf(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("ExecStart=", 0) != 0) continue;
            std::string value = line.substr(10);
            for (std::size_t at = 0; (at = value.find("%%", at)) != std::string::npos; ++at) value.erase(at, 1);
            gint argc = 0;
            gchar** argv = nullptr;
            if (!g_shell_parse_argv(value.c_str(), &argc, &argv, nullptr)) return std::nullopt;
            std::vector<std::string> out(argv, argv + argc);
            g_strfreev(argv);
            return out;
        }
        return std::nullopt;
    }

    void fail(const std::string& unit, const char* error, const std::string& message) {
        g_dbus_connection_emit_signal(bus_, "org.freedesktop.DBus", "/org/freedesktop/systemd1",
                                      "org.freedesktop.systemd1.Activator", "ActivationFailure",
                                      g_variant_new("(sss)", unit.c_str(), error, message.c_str()), nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

    std::string address_;
    std::vector<std::filesystem::path> folders_;
    LaunchOptions options_;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    bool ok_ = false;
    std::vector<std::filesystem::path> cgroups_;
};

}  // namespace velra::testing
