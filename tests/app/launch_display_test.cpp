// Starts the real executable under the test display and looks at what it shows.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gio.h>
#include <glib.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Launch.h"
#include "core/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "support/VelraProcess.h"

namespace velra::testing {

namespace {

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

struct DisplayFixture : ::testing::Test {
    Display* dpy = XOpenDisplay(nullptr);
    PrivateBus bus;
    void SetUp() override {
        ASSERT_NE(dpy, nullptr) << "display tests need an X server (tools/run-tests starts one)";
        ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    }
    Child start() { return velra::testing::start(bus.address); }
    ~DisplayFixture() override {
        if (dpy) XCloseDisplay(dpy);
    }
};

}  // namespace

struct LaunchDisplay : DisplayFixture {
    void expectTheRunningInstance(Child& launch);
};

TEST_F(LaunchDisplay, PermissionStatusModeAnswersWithAndWithoutADisplay) {
    int status = -1;
    EXPECT_EQ(runAndCapture({"--velra-permission-status"}, false, &status), R"({"screen":true,"input":true})");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(runAndCapture({"--velra-permission-status"}, true, &status), R"({"screen":false,"input":false})");
    EXPECT_EQ(status, 0);
}

// Where OpenGL is a software rasteriser Velra draws with cairo, and the driver it asked for the
// renderer's name stays out of its own process (tens of MiB of LLVM for nothing): told so by the
// variable, found without it, and chosen by the user.
TEST_F(LaunchDisplay, DrawingWithCairoLeavesNoOpenGLDriverInTheProcess) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<std::string> unset;
    };
    const Case cases[] = {
        {"software rasteriser named by LIBGL_ALWAYS_SOFTWARE", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, {"GSK_RENDERER"}},
        {"nothing named (a probe where the machine has a graphics device)", {}, {"LIBGL_ALWAYS_SOFTWARE", "GSK_RENDERER"}},
        {"cairo chosen by the user", {{"GSK_RENDERER", "cairo"}}, {"LIBGL_ALWAYS_SOFTWARE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchOptions options;
        options.environment = c.environment;
        options.unset = c.unset;
        Child app = velra::testing::start(bus.address, options);
        ASSERT_TRUE(waitForWindow(dpy, app.pid)) << "no window appeared";
        std::string mapped;
        for (const auto& path : glMappingsOf(app.pid)) mapped += "\n  " + path;
        EXPECT_TRUE(mapped.empty()) << "mapped:" << mapped;
        ASSERT_EQ(kill(app.pid, SIGTERM), 0);
        ASSERT_TRUE(app.waitExit(30));
    }
}

// The probe option prints the renderer string of the display (Xvfb's is Mesa's software one) and
// fails without a display, so that the launch falls back to cairo.
TEST_F(LaunchDisplay, TheRendererProbeNamesTheDisplaysOpenGLRenderer) {
    int status = -1;
    const std::string name = runAndCapture({kGLRendererProbeOption}, false, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(isSoftwareGLRenderer(name)) << name;
    EXPECT_EQ(name.find('\n'), name.size() - 1) << "one line: " << name;
    EXPECT_EQ(runAndCapture({kGLRendererProbeOption}, true, &status), "");
    EXPECT_EQ(status, 1);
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
    ASSERT_TRUE(app.waitExit(30)) << "the application did not quit when its window closed";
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
    EXPECT_TRUE(app.waitExit(30));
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
    ASSERT_TRUE(app.waitExit(30));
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
        ASSERT_TRUE(app.waitExit(30));
        ASSERT_TRUE(WIFEXITED(app.status)) << "ended by the signal instead of quitting";
        EXPECT_EQ(WEXITSTATUS(app.status), 0);
        EXPECT_FALSE(std::filesystem::exists(root / "Empty — 1 Jan 2026, 9.00 AM"));
        velra::UserDefaults written(defaults.file());
        EXPECT_EQ(written.boolValue("velra.duplicateRecommendation.eligible.ACCOUNT-1"), false);
    }
}

// A defaults file that no longer reads (cut off by a full disk, or too large to read at launch) is kept
// beside a fresh one instead of being replaced by the first change; the user meets the first run.
// The damaged file is kept aside whole; the launch starts with what still reads in it (the
// entries before the damage), afresh only where nothing does.
TEST_F(LaunchDisplay, ADamagedDefaultsFileIsKeptAsideAndTheLaunchKeepsWhatStillReads) {
    namespace fs = std::filesystem;
    const fs::path file = velra::UserDefaults::standard().file();
    const std::string signedIn = R"({"velra.didEnterHome": true, "velra.activeAccountID": "ACCOUNT-1"})";
    const struct {
        const char* name;
        std::string text;
        std::uintmax_t size;  // the file grown to this with NUL bytes
        int height;           // 232: a first run; 260: after the home
    } cases[] = {
        {"cut off", signedIn.substr(0, signedIn.size() / 2), 0, 260},
        {"cut off before anything", signedIn.substr(0, 12), 0, 232},
        {"200 MB", signedIn, std::uintmax_t(200) << 20, 260},
        {"200 MB of nothing", "{", std::uintmax_t(200) << 20, 232},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        { std::ofstream(file) << c.text; }
        if (c.size) fs::resize_file(file, c.size);
        const auto written = fs::file_size(file);

        Child app = start();
        auto g = waitForWindow(dpy, app.pid, 60, "Velra");
        ASSERT_TRUE(g) << "no window appeared";
        EXPECT_EQ(g->height, c.height);
        EXPECT_TRUE(waitUntil(
            [&] { return findWindowTitled(dpy, app.pid, "Velra\u2019s settings file was damaged").has_value(); }, 30))
            << "the user was not told";
        sendClose(dpy, g->window);
        ASSERT_TRUE(app.waitExit(30));

        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().rfind("defaults.corrupt-", 0) == 0) copies.push_back(entry.path());
        ASSERT_EQ(copies.size(), 1u) << "the damaged file was not kept";
        EXPECT_EQ(fs::file_size(copies[0]), written);
        if (!c.size) {
            std::ifstream in(copies[0]);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text);
        }
        // What the run wrote is a file of its own that reads again.
        if (fs::exists(file)) {
            std::ifstream in(file);
            const auto now = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
            EXPECT_TRUE(now.is_object()) << "the new defaults file does not read";
        }
    }
    fs::remove_all(file.parent_path());
}

TEST_F(LaunchDisplay, ASecondLaunchHandsOverToTheRunningInstance) {
    Child first = start();
    auto g = waitForWindow(dpy, first.pid);
    ASSERT_TRUE(g);
    Child second = start();
    EXPECT_TRUE(second.waitExit(30)) << "the second launch should activate the first and end";
    EXPECT_EQ(WEXITSTATUS(second.status), 0);
    EXPECT_FALSE(findWindow(dpy, second.pid));
    auto still = findWindow(dpy, first.pid);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->window, g->window);
    sendClose(dpy, g->window);
    EXPECT_TRUE(first.waitExit(30));
}

namespace {

// Whether process `pid` has a connection on the session bus at `address`.
bool onTheBus(const std::string& address, pid_t pid) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) return false;
    auto call = [&](const char* method, GVariant* parameters) {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    };
    bool found = false;
    if (GVariant* names = call("ListNames", nullptr)) {
        GVariantIter* iter = nullptr;
        const char* name = nullptr;
        g_variant_get(names, "(as)", &iter);
        while (!found && g_variant_iter_next(iter, "&s", &name)) {
            if (name[0] != ':') continue;
            if (GVariant* owner = call("GetConnectionUnixProcessID", g_variant_new("(s)", name))) {
                guint32 owned = 0;
                g_variant_get(owner, "(u)", &owned);
                found = pid_t(owned) == pid;
                g_variant_unref(owner);
            }
        }
        g_variant_iter_free(iter);
        g_variant_unref(names);
    }
    g_object_unref(bus);
    return found;
}

// A running instance as a second launch sees it on the bus: it holds the application's name and
// answers the actions' description, but never answers an activation; closing it is its end.
class SilentInstance {
public:
    explicit SilentInstance(const std::string& address) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this, address] {
            g_main_context_push_thread_default(context_);
            serve(address);
            g_main_loop_run(loop_);
            if (bus_) g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            for (auto* invocation : waiting_) g_object_unref(invocation);
            if (bus_) g_object_unref(bus_);
            g_main_context_pop_thread_default(context_);
        });
        for (int i = 0; i < 500 && !ready_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~SilentInstance() { end(); }
    bool ready() const { return ready_; }
    int activations() const { return activations_; }
    // Its connection closes, unanswered calls and all.
    void end() {
        if (!thread_.joinable()) return;
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

private:
    void serve(const std::string& address) {
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!bus_) return;
        static const char* xml =
            "<node><interface name='org.gtk.Actions'><method name='DescribeAll'>"
            "<arg type='a{s(bgav)}' direction='out'/></method></interface>"
            "<interface name='org.gtk.Application'><method name='Activate'><arg type='a{sv}' direction='in'/>"
            "</method><method name='Open'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='a{sv}' direction='in'/></method></interface></node>";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const char*, const char*, const char* interface, const char*, GVariant*,
                GDBusMethodInvocation* invocation, gpointer self) {
                auto* instance = static_cast<SilentInstance*>(self);
                if (std::strcmp(interface, "org.gtk.Actions") == 0) {
                    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{s(bgav)})", nullptr));
                    return;
                }
                ++instance->activations_;
                instance->waiting_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
            },
            nullptr, nullptr, {}};
        for (int i = 0; node->interfaces[i]; ++i)
            g_dbus_connection_register_object(bus_, "/com/lomex/velra", node->interfaces[i], &vtable, this, nullptr,
                                              nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "com.lomex.velra", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            nullptr);
        if (!reply) return;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        ready_ = result == 1;
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::vector<GDBusMethodInvocation*> waiting_;
    std::atomic<bool> ready_{false};
    std::atomic<int> activations_{0};
    std::thread thread_;
};

}  // namespace

// `launch` shows its window and is the running instance: a later launch hands over to it and ends.
void LaunchDisplay::expectTheRunningInstance(Child& launch) {
    auto mine = waitForWindow(dpy, launch.pid);
    ASSERT_TRUE(mine) << "the launch showed no window";
    EXPECT_FALSE(launch.waitExit(0.1));
    Child later = start();
    EXPECT_TRUE(later.waitExit(60)) << "the later launch should hand over and end";
    EXPECT_EQ(WEXITSTATUS(later.status), 0);
    EXPECT_FALSE(findWindow(dpy, later.pid));
    sendClose(dpy, mine->window);
    EXPECT_TRUE(launch.waitExit(30));
    EXPECT_TRUE(WIFEXITED(launch.status) && WEXITSTATUS(launch.status) == 0);
}

// An instance that has taken the second launch's activation but ends before answering it (killed
// a moment after the launch): the second launch becomes the running instance.
TEST_F(LaunchDisplay, ALaunchWhoseActivationIsNeverAnsweredBecomesTheRunningInstance) {
    SilentInstance running(bus.address);
    ASSERT_TRUE(running.ready());
    Child second = start();
    ASSERT_TRUE(waitUntil([&] { return running.activations() == 1; }, 60)) << "no activation came";
    EXPECT_FALSE(second.waitExit(1.0)) << "it ended without an answer";
    running.end();

    expectTheRunningInstance(second);
}

// The running instance is stopped, so that it cannot answer, while a second launch hands it its
// activation, and is killed then (as a crash or a kill at that moment does): the second launch does
// not end without a window but becomes the running instance, which a third launch hands over to.
TEST_F(LaunchDisplay, ASecondLaunchWhoseHandOffIsNotAnsweredBecomesTheRunningInstance) {
    Child first = start();
    auto g = waitForWindow(dpy, first.pid);
    ASSERT_TRUE(g);
    ::kill(first.pid, SIGSTOP);
    Child second = start();
    ASSERT_TRUE(waitUntil([&] { return onTheBus(bus.address, second.pid); }, 60)) << "the second launch never asked";
    // Its questions to the stopped instance wait; then that instance goes.
    EXPECT_FALSE(second.waitExit(1.0)) << "it ended without an answer";
    ::kill(first.pid, SIGKILL);
    ASSERT_TRUE(first.waitExit(10));

    expectTheRunningInstance(second);
}

}  // namespace velra::testing
