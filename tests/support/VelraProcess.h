#pragma once
// Starting build/velra as a child of a display test, on a session bus of the test's own, and
// finding its windows on the display: what the tests that look at the real executable share.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/UserDefaults.h"
#include "platform/X11ErrorTrap.h"

namespace velra::testing {

inline const char* executable() {
    const char* exe = std::getenv("VELRA_EXECUTABLE");
    return exe ? exe : "build/velra";
}

// Polls (without a main loop: the application runs in another process) until `done` holds (true)
// or `seconds` pass (false).
inline bool waitUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return true;
}

// A started executable; killed when it goes unless it has exited. Moving hands the process over.
struct Child {
    pid_t pid = -1;
    int status = -1;
    bool exited = false;

    Child() = default;
    Child(Child&& other) noexcept { *this = std::move(other); }
    Child& operator=(Child&& other) noexcept {
        if (this == &other) return *this;
        end();
        pid = std::exchange(other.pid, -1);
        status = other.status;
        exited = other.exited;
        return *this;
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool waitExit(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) return exited = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    ~Child() { end(); }

private:
    void end() {
        if (pid > 0 && !exited && waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            // Ended by a signal before the test let it go: a crash, unless the test sent it.
            if (WIFSIGNALED(status))
                std::cerr << "the started program (pid " << pid << ") had ended by signal " << WTERMSIG(status) << "\n";
        }
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
};

// A session bus of the test's own, so instances of parallel tests do not find each other.
struct PrivateBus {
    GPid pid = 0;
    std::string address;
    PrivateBus() {
        const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
        gint out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                      nullptr, nullptr, &pid, nullptr, &out, nullptr, &error)) {
            if (error) g_error_free(error);
            return;
        }
        // The daemon prints its address at once; never wait on it for long.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pollfd p{out, POLLIN, 0};
        char c;
        while (std::chrono::steady_clock::now() < deadline && poll(&p, 1, 200) >= 0) {
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            if (read(out, &c, 1) != 1 || c == '\n') break;
            address += c;
        }
        close(out);
    }
    ~PrivateBus() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

inline constexpr const char* kReturningAccountID = "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13";

// The defaults of a user who has entered the home before and completed the set-up.
inline void setReturningUser() {
    auto& d = velra::UserDefaults::standard();
    d.setBool("velra.didEnterHome", true);
    d.setString("velra.activeAccountID", kReturningAccountID);
    d.setString("velra.homeUserName", "Ada Lovelace");
    d.setBool("velra.permissionSetupCompleted", true);
}

struct LaunchOptions {
    std::vector<std::string> arguments;
    // Variables set for the child on top of the test's own, and the test's own it must not inherit.
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> unset;
    // Where the child's standard output and error go; nowhere when none.
    std::optional<std::filesystem::path> output;
    // What to run instead of the application (a test binary running one of its own tests apart).
    std::optional<std::string> program;
};

// Spawned without fork-then-setenv (not safe in a threaded process). Without an output file its
// output is discarded, so nothing it leaves behind holds the test runner's pipe open.
inline Child start(const std::string& busAddress, const LaunchOptions& options = {}) {
    velra::UserDefaults::standard().flush();  // the child reads what the test set
    Child c;
    std::vector<gchar*> argv{const_cast<gchar*>(options.program ? options.program->c_str() : executable())};
    for (const auto& a : options.arguments) argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    gchar** envp = g_environ_setenv(g_get_environ(), "DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), TRUE);
    for (const auto& [name, value] : options.environment)
        envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    for (const auto& name : options.unset) envp = g_environ_unsetenv(envp, name.c_str());
    int fd = -1;
    if (options.output) fd = open(options.output->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    GSpawnFlags flags = G_SPAWN_DO_NOT_REAP_CHILD;
    if (fd < 0) flags = static_cast<GSpawnFlags>(flags | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    GPid pid = 0;
    GError* error = nullptr;
    if (g_spawn_async_with_pipes_and_fds(nullptr, argv.data(), envp, flags, nullptr, nullptr, -1, fd, fd, nullptr,
                                         nullptr, 0, &pid, nullptr, nullptr, nullptr, &error))
        c.pid = pid;
    if (error) g_error_free(error);
    if (fd >= 0) close(fd);
    g_strfreev(envp);
    return c;
}

// The arguments a running process was started with (its own name first).
inline std::vector<std::string> commandLineOf(pid_t pid) {
    std::vector<std::string> arguments;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(in, argument, '\0')) arguments.push_back(argument);
    return arguments;
}

// The mappings of a running process that belong to an OpenGL driver: Mesa's GLX and EGL vendor
// libraries, its drivers and the LLVM a software rasteriser compiles with. (The vendor-neutral
// dispatch libraries, libGL, libEGL and the like, are linked by the web engine and load either way.)
inline std::vector<std::string> glMappingsOf(pid_t pid) {
    std::vector<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        const std::string name = std::filesystem::path(path).filename().string();
        if (name.rfind("libGLX_", 0) == 0 || name.rfind("libEGL_", 0) == 0 || name.rfind("libLLVM", 0) == 0 ||
            name.rfind("libglapi", 0) == 0 || name.rfind("libgallium", 0) == 0 ||
            name.find("_dri.so") != std::string::npos || path.find("/dri/") != std::string::npos)
            if (std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
    }
    return found;
}

// The running processes of `exe` whose HOME is `home` (other tests' copies have homes of their own).
inline std::vector<pid_t> processesOf(const std::filesystem::path& exe, const std::filesystem::path& home) {
    std::vector<pid_t> found;
    std::error_code ec;
    const auto wanted = std::filesystem::weakly_canonical(exe, ec);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path() / "exe", linkError) != wanted || linkError) continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(in, variable, '\0'))
            if (variable == "HOME=" + home.string()) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
    }
    return found;
}

struct Geometry {
    Window window;
    int x, y, width, height;
};

// The part of a window that it shows: less the room it names around its content for a shadow of its
// own (_GTK_FRAME_EXTENTS, where a compositor draws one).
inline Geometry shownPartOf(Display* dpy, Geometry g) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, g.window, XInternAtom(dpy, "_GTK_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                           &type, &format, &n, &after, &data) == Success &&
        data && format == 32 && n == 4) {
        const auto* room = reinterpret_cast<const unsigned long*>(data);  // left, right, top, bottom
        g = Geometry{g.window, g.x + int(room[0]), g.y + int(room[2]), g.width - int(room[0] + room[1]),
                     g.height - int(room[2] + room[3])};
    }
    if (data) XFree(data);
    return g;
}

// The first viewable top-level window for which `matches` holds.
inline std::optional<Geometry> topLevelWindow(Display* dpy,
                                              const std::function<bool(Window, const XWindowAttributes&)>& matches) {
    // Windows of other tests on the shared display may go between the listing and the reads.
    velra::x11::ErrorTrap trap(dpy);
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Geometry> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable) continue;
        if (matches(children[i], attrs)) {
            found = Geometry{children[i], attrs.x, attrs.y, attrs.width, attrs.height};
            continue;
        }
        // Under a window manager the client is a child of its frame: looked for one level down.
        Window frameRoot, frameParent, *clients = nullptr;
        unsigned clientCount = 0;
        if (!XQueryTree(dpy, children[i], &frameRoot, &frameParent, &clients, &clientCount)) continue;
        for (unsigned j = 0; j < clientCount && !found; ++j) {
            XWindowAttributes client;
            Window child;
            int x = 0, y = 0;
            if (XGetWindowAttributes(dpy, clients[j], &client) && client.map_state == IsViewable &&
                matches(clients[j], client) && XTranslateCoordinates(dpy, clients[j], root, 0, 0, &x, &y, &child))
                found = Geometry{clients[j], x, y, client.width, client.height};
        }
        if (clients) XFree(clients);
    }
    if (children) XFree(children);
    return found;
}

// The mapped top-level window whose _NET_WM_PID is `pid`.
// Whether `w` says (_NET_WM_PID) that process `pid` made it.
inline bool windowOfProcess(Display* dpy, Window w, pid_t pid) {
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool same = XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                                         &data) == Success &&
                      data && n == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
    if (data) XFree(data);
    return same;
}

// The process's window that the window manager knows: not an override-redirect one, such as the
// one-point window off the monitors that hosts a web page rendered offscreen, which can lie below
// the main window in the stacking order.
inline std::optional<Geometry> findWindow(Display* dpy, pid_t pid) {
    return topLevelWindow(dpy, [&](Window w, const XWindowAttributes& attrs) {
        return !attrs.override_redirect && windowOfProcess(dpy, w, pid);
    });
}

// A top-level window titled `title`, if one is shown.
inline std::optional<Geometry> windowTitled(Display* dpy, const std::string& title) {
    return topLevelWindow(dpy, [&](Window w, const XWindowAttributes&) {
        char* name = nullptr;
        const bool same = XFetchName(dpy, w, &name) && name && title == name;
        if (name) XFree(name);
        return same;
    });
}

// A window's title as the toolkit sets it (_NET_WM_NAME, UTF-8: WM_NAME cannot hold a curly
// apostrophe), else its WM_NAME.
inline std::string windowTitle(Display* dpy, Window w) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &n, &after, &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<const char*>(data), n);
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

// The top-level window of `pid` titled `title` (the main window is "Velra"), if one is shown.
inline std::optional<Geometry> findWindowTitled(Display* dpy, pid_t pid, const std::string& title) {
    return topLevelWindow(dpy, [&](Window w, const XWindowAttributes&) {
        return windowOfProcess(dpy, w, pid) && windowTitle(dpy, w) == title;
    });
}

// Waits for the window of `pid` (the one titled `title`, when given) and for its placement to
// settle (the same geometry twice, 300 ms apart). A loaded machine can take half a minute to start
// the executable, so the deadline is long.
inline std::optional<Geometry> waitForWindow(Display* dpy, pid_t pid, double seconds = 60,
                                             const std::optional<std::string>& title = std::nullopt) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::optional<Geometry> last;
    while (std::chrono::steady_clock::now() < deadline) {
        auto g = title ? findWindowTitled(dpy, pid, *title) : findWindow(dpy, pid);
        if (g && last && g->window == last->window && g->x == last->x && g->y == last->y &&
            g->width == last->width && g->height == last->height)
            return g;
        last = g;
        std::this_thread::sleep_for(std::chrono::milliseconds(g ? 300 : 50));
    }
    return last;
}

inline void sendClose(Display* dpy, Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}

}  // namespace velra::testing
