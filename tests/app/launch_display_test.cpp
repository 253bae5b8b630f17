// Starts the real executable under the test display and looks at what it shows.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Launch.h"
#include "core/UserDefaults.h"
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

using LaunchDisplay = DisplayFixture;

TEST_F(LaunchDisplay, PermissionStatusModeAnswersWithAndWithoutADisplay) {
    int status = -1;
    EXPECT_EQ(runAndCapture({"--velra-permission-status"}, false, &status), R"({"screen":true,"input":true})");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(runAndCapture({"--velra-permission-status"}, true, &status), R"({"screen":false,"input":false})");
    EXPECT_EQ(status, 0);
}

// The mappings of a running process that belong to an OpenGL driver: Mesa's GLX and EGL vendor
// libraries, its drivers and the LLVM a software rasteriser compiles with. (The vendor-neutral
// dispatch libraries, libGL, libEGL and the like, are linked by the web engine and load either way.)
std::vector<std::string> glMappingsOf(pid_t pid) {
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
        auto g = waitForWindow(dpy, app.pid);
        ASSERT_TRUE(g) << "no window appeared";
        EXPECT_EQ(g->height, c.height);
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

}  // namespace velra::testing
