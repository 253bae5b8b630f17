// Starts the real executable under the test display and looks at what it shows.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/X11ErrorTrap.h"
#include "core/UserDefaults.h"

namespace {

const char* executable() {
    const char* exe = std::getenv("VELRA_EXECUTABLE");
    return exe ? exe : "build/velra";
}

struct Child {
    pid_t pid = -1;
    int status = -1;
    bool exited = false;

    bool waitExit(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) return exited = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    ~Child() {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
};

// Runs the executable with `args`; the environment is ours, with `unsetDisplay` removing DISPLAY.
std::string runAndCapture(const std::vector<std::string>& args, bool unsetDisplay, int* exitStatus) {
    velra::UserDefaults::standard().flush();  // the child reads what the test set
    std::vector<gchar*> argv{const_cast<gchar*>(executable())};
    for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    gchar** envp = g_get_environ();
    if (unsetDisplay) envp = g_environ_unsetenv(envp, "DISPLAY");
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const bool ok = g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                                 &status, &error);
    g_strfreev(envp);
    EXPECT_TRUE(ok) << (error ? error->message : "");
    if (error) g_error_free(error);
    *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string result = out ? out : "";
    g_free(out);
    return result;
}

// A session bus of the test's own, so instances of parallel tests do not find each other.
struct PrivateBus {
    GPid pid = 0;
    std::string address;
    PrivateBus() {
        const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
        gint out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                      nullptr, &pid, nullptr, &out, nullptr, &error)) {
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

// Spawned without fork-then-setenv (not safe in a threaded process), with its output discarded so
// nothing it leaves behind holds the test runner's pipe open.
Child start(const std::string& busAddress) {
    velra::UserDefaults::standard().flush();  // the child reads what the test set
    Child c;
    gchar* argv[] = {const_cast<gchar*>(executable()), nullptr};
    gchar** envp = g_environ_setenv(g_get_environ(), "DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), TRUE);
    GPid pid = 0;
    GError* error = nullptr;
    if (g_spawn_async(nullptr, argv, envp,
                      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                               G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, &pid, &error))
        c.pid = pid;
    if (error) g_error_free(error);
    g_strfreev(envp);
    return c;
}

struct Geometry {
    Window window;
    int x, y, width, height;
};

// The mapped top-level window whose _NET_WM_PID is `pid`.
std::optional<Geometry> findWindow(Display* dpy, pid_t pid) {
    // Windows of other tests on the shared display may go between the listing and the reads.
    velra::x11::ErrorTrap trap(dpy);
    Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Geometry> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type;
        int format;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                Success &&
            data && n == 1) {
            XWindowAttributes attrs;
            if (*reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid) &&
                XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable)
                found = Geometry{children[i], attrs.x, attrs.y, attrs.width, attrs.height};
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

std::optional<Geometry> waitForWindow(Display* dpy, pid_t pid) {
    for (int i = 0; i < 300; ++i) {
        if (auto g = findWindow(dpy, pid)) {
            // Let the first placement settle.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return findWindow(dpy, pid);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

void sendClose(Display* dpy, Window w) {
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

struct DisplayFixture : ::testing::Test {
    Display* dpy = XOpenDisplay(nullptr);
    PrivateBus bus;
    void SetUp() override {
        ASSERT_NE(dpy, nullptr) << "display tests need an X server (tools/run-tests starts one)";
        ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    }
    Child start() { return ::start(bus.address); }
    ~DisplayFixture() override {
        if (dpy) XCloseDisplay(dpy);
    }
};

}  // namespace

using LaunchDisplay = DisplayFixture;

TEST_F(LaunchDisplay, PermissionStatusModeAnswersWithAndWithoutADisplay) {
    int status = -1;
    EXPECT_EQ(runAndCapture({"--velra-permission-status"}, false, &status), R"({"screen":true,"input":true})");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(runAndCapture({"--velra-permission-status"}, true, &status), R"({"screen":false,"input":false})");
    EXPECT_EQ(status, 0);
}

TEST_F(LaunchDisplay, FirstRunShowsOneCentredBorderlessWindowAndClosingEndsWithStatusZero) {
    Child app = start();
    auto g = waitForWindow(dpy, app.pid);
    ASSERT_TRUE(g) << "no window appeared";
    EXPECT_EQ(g->width, 420);
    EXPECT_EQ(g->height, 232);
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)), screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    EXPECT_NEAR(g->x, (screenW - 420) / 2, 1);
    EXPECT_NEAR(g->y, (screenH - 232) / 2, 1);

    sendClose(dpy, g->window);
    ASSERT_TRUE(app.waitExit(10)) << "the application did not quit when its window closed";
    ASSERT_TRUE(WIFEXITED(app.status));
    EXPECT_EQ(WEXITSTATUS(app.status), 0);
}

TEST_F(LaunchDisplay, AfterTheHomeTheWindowStarts260High) {
    velra::UserDefaults::standard().setBool("velra.didEnterHome", true);
    Child app = start();
    auto g = waitForWindow(dpy, app.pid);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 420);
    EXPECT_EQ(g->height, 260);
    sendClose(dpy, g->window);
    EXPECT_TRUE(app.waitExit(10));
}

TEST_F(LaunchDisplay, TerminationLeavesNoEmptySessionFolder) {
    const auto root = std::filesystem::path(std::getenv("XDG_PICTURES_DIR")) / "My Velra Shots";
    Child app = start();
    auto g = waitForWindow(dpy, app.pid);
    ASSERT_TRUE(g);
    std::filesystem::create_directories(root / "Empty — 1 Jan 2026, 9.00 AM");
    std::filesystem::create_directories(root / "Kept");
    { std::ofstream(root / "Kept" / "shot.png") << "x"; }
    sendClose(dpy, g->window);
    ASSERT_TRUE(app.waitExit(10));
    EXPECT_TRUE(WIFEXITED(app.status) && WEXITSTATUS(app.status) == 0) << "status " << app.status;
    EXPECT_FALSE(std::filesystem::exists(root / "Empty — 1 Jan 2026, 9.00 AM"));
    EXPECT_TRUE(std::filesystem::exists(root / "Kept" / "shot.png"));
}

// Logging out sends SIGTERM; a terminal sends SIGINT or SIGHUP. Each ends like a quit.
TEST_F(LaunchDisplay, TerminationSignalsQuitCleanly) {
    const auto root = std::filesystem::path(std::getenv("XDG_PICTURES_DIR")) / "My Velra Shots";
    for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signum));
        // The launch writes the account's tip default; the write must not be lost to the signal.
        auto& defaults = velra::UserDefaults::standard();
        defaults.remove("velra.duplicateRecommendation.eligible.ACCOUNT-1");
        defaults.setString("velra.activeAccountID", "ACCOUNT-1");
        Child app = start();
        ASSERT_TRUE(waitForWindow(dpy, app.pid));
        std::filesystem::create_directories(root / "Empty — 1 Jan 2026, 9.00 AM");
        ASSERT_EQ(kill(app.pid, signum), 0);
        ASSERT_TRUE(app.waitExit(10));
        ASSERT_TRUE(WIFEXITED(app.status)) << "ended by the signal instead of quitting";
        EXPECT_EQ(WEXITSTATUS(app.status), 0);
        EXPECT_FALSE(std::filesystem::exists(root / "Empty — 1 Jan 2026, 9.00 AM"));
        velra::UserDefaults written(defaults.file());
        EXPECT_EQ(written.boolValue("velra.duplicateRecommendation.eligible.ACCOUNT-1"), false);
    }
}

TEST_F(LaunchDisplay, ASecondLaunchHandsOverToTheRunningInstance) {
    Child first = start();
    auto g = waitForWindow(dpy, first.pid);
    ASSERT_TRUE(g);
    Child second = start();
    EXPECT_TRUE(second.waitExit(10)) << "the second launch should activate the first and end";
    EXPECT_EQ(WEXITSTATUS(second.status), 0);
    EXPECT_FALSE(findWindow(dpy, second.pid));
    auto still = findWindow(dpy, first.pid);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->window, g->window);
    sendClose(dpy, g->window);
    EXPECT_TRUE(first.waitExit(10));
}
