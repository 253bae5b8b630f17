#pragma once
// The headless Wayland desktop tools/run-tests starts for the *_wayland_test.cpp tests (sway, its
// portals on a D-Bus session of their own, see tools/headless-wayland): what a test needs to start
// the real executable there, find its windows in the compositor's tree, type with wtype and take
// pictures with grim.

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/Image.h"
#include "support/TestEnvironment.h"
#include "support/VelraProcess.h"

namespace velra::testing {

class WaylandDesktop {
public:
    struct View {
        long pid = 0;
        std::string title, appId;
        int x = 0, y = 0, width = 0, height = 0;
        bool focused = false, fullscreen = false;
    };

    WaylandDesktop() {
        for (auto [field, name] : {std::pair{&runtime_, "VELRA_TEST_WAYLAND_RUNTIME_DIR"},
                                   std::pair{&display_, "VELRA_TEST_WAYLAND_DISPLAY"},
                                   std::pair{&bus_, "VELRA_TEST_WAYLAND_BUS"}, std::pair{&ipc_, "VELRA_TEST_SWAYSOCK"}})
            if (const char* v = std::getenv(name)) *field = v;
    }
    bool ok() const { return !runtime_.empty() && !display_.empty() && !bus_.empty() && !ipc_.empty(); }
    const std::string& busAddress() const { return bus_; }
    std::string socketPath() const { return runtime_ + "/" + display_; }

    // How a process is started as a client of this desktop: its compositor and portal bus, and
    // none of the test's X11 display.
    LaunchOptions launchOptions(std::vector<std::string> arguments = {}) const {
        LaunchOptions o;
        o.arguments = std::move(arguments);
        o.environment = {{"WAYLAND_DISPLAY", display_},      {"XDG_RUNTIME_DIR", runtime_},
                         {"XDG_CURRENT_DESKTOP", "sway"},    {"XDG_SESSION_TYPE", "wayland"},
                         {"GTK_A11Y", "none"},               {"NO_AT_BRIDGE", "1"}};
        o.unset = {"DISPLAY", "GDK_BACKEND"};
        return o;
    }

    // Runs a tool on this desktop (wtype, grim, swaymsg) to its end; its standard output.
    std::optional<std::string> run(std::vector<std::string> argv) const {
        std::vector<gchar*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        gchar** envp = g_get_environ();
        envp = g_environ_setenv(envp, "WAYLAND_DISPLAY", display_.c_str(), TRUE);
        envp = g_environ_setenv(envp, "XDG_RUNTIME_DIR", runtime_.c_str(), TRUE);
        envp = g_environ_setenv(envp, "SWAYSOCK", ipc_.c_str(), TRUE);
        gchar* out = nullptr;
        gint status = -1;
        const bool ran = g_spawn_sync(nullptr, args.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
                                      &status, nullptr);
        g_strfreev(envp);
        std::optional<std::string> result;
        if (ran && g_spawn_check_wait_status(status, nullptr)) result = out ? out : "";
        g_free(out);
        return result;
    }
    // A process on this desktop that runs until the returned child goes (a key holder, say).
    Child startTool(std::vector<std::string> argv) const {
        Child c;
        std::vector<gchar*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        gchar** envp = g_get_environ();
        envp = g_environ_setenv(envp, "WAYLAND_DISPLAY", display_.c_str(), TRUE);
        envp = g_environ_setenv(envp, "XDG_RUNTIME_DIR", runtime_.c_str(), TRUE);
        GPid pid = 0;
        if (g_spawn_async(nullptr, args.data(), envp,
                          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                   G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, &pid, nullptr))
            c.pid = pid;
        g_strfreev(envp);
        return c;
    }

    // The compositor's windows now.
    std::vector<View> views() const {
        std::vector<View> out;
        auto tree = run({"swaymsg", "-t", "get_tree", "-r"});
        if (!tree) return out;
        const auto json = nlohmann::json::parse(*tree, nullptr, false);
        if (json.is_discarded()) return out;
        walk(json, out);
        return out;
    }
    // The window of `pid` titled `title` (any title when empty).
    std::optional<View> view(long pid, const std::string& title = "") const {
        for (const auto& v : views())
            if (v.pid == pid && (title.empty() || v.title == title)) return v;
        return std::nullopt;
    }

    // What the desktop shows in a rectangle (grim), saved as test-artifacts/wayland/<name>.png.
    ImageRef picture(int x, int y, int width, int height, const std::string& name) const {
        const auto dir = artifactsDir() / "wayland";
        std::filesystem::create_directories(dir);
        const auto file = dir / (name + ".png");
        const std::string geometry =
            std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
        if (!run({"grim", "-g", geometry, file.string()})) return nullptr;
        return codec::decodeFile(file);
    }

private:
    static void walk(const nlohmann::json& node, std::vector<View>& out) {
        if (node.contains("pid") && node["pid"].is_number()) {
            View v;
            v.pid = node["pid"].get<long>();
            if (node.contains("name") && node["name"].is_string()) v.title = node["name"].get<std::string>();
            if (node.contains("app_id") && node["app_id"].is_string()) v.appId = node["app_id"].get<std::string>();
            const auto& r = node["rect"];
            v.x = r.value("x", 0);
            v.y = r.value("y", 0);
            v.width = r.value("width", 0);
            v.height = r.value("height", 0);
            v.focused = node.value("focused", false);
            v.fullscreen = node.value("fullscreen_mode", 0) != 0;
            out.push_back(v);
        }
        for (const char* key : {"nodes", "floating_nodes"})
            if (node.contains(key))
                for (const auto& child : node[key]) walk(child, out);
    }

    std::string runtime_, display_, bus_, ipc_;
};

}  // namespace velra::testing
