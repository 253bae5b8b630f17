// The real executable's command line where there is no display at all: --help and --version
// answer, an unknown option is refused, and a launch says it cannot open a display and ends with
// status 1 instead of crashing.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/VelraProcess.h"

namespace velra::testing {
namespace {

struct Finished {
    int status = -1;  // the wait status
    std::string out, err;
};

// Runs the executable to its end with `args`, without DISPLAY and WAYLAND_DISPLAY (plus `environment`).
Finished runWithoutDisplay(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    std::vector<gchar*> argv{const_cast<gchar*>(executable())};
    for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    gchar** envp = g_get_environ();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND"}) envp = g_environ_unsetenv(envp, name);
    for (const auto& [name, value] : environment) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    gchar *out = nullptr, *err = nullptr;
    Finished run;
    GError* error = nullptr;
    const bool ok = g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &run.status, &error);
    g_strfreev(envp);
    EXPECT_TRUE(ok) << (error ? error->message : "");
    if (error) g_error_free(error);
    run.out = out ? out : "";
    run.err = err ? err : "";
    g_free(out);
    g_free(err);
    return run;
}

bool exitedWith(const Finished& run, int code) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == code; }

TEST(CommandLine, VersionAndHelpAnswerWithoutADisplay) {
    const Finished version = runWithoutDisplay({"--version"});
    EXPECT_TRUE(exitedWith(version, 0)) << "status " << version.status << "\n" << version.err;
    EXPECT_EQ(version.out, std::string("Velra ") + VELRA_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        const Finished run = runWithoutDisplay({help});
        EXPECT_TRUE(exitedWith(run, 0)) << "status " << run.status << "\n" << run.err;
        EXPECT_NE(run.out.find("velra [OPTION…] [URL…]"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("--velra-permission-status"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLine, WithoutADisplayALaunchSaysSoAndEndsWithStatusOne) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {"no display at all", {}, {}, "velra: cannot open a display: neither WAYLAND_DISPLAY nor DISPLAY is set"},
        {"a sign-in link", {}, {"com.lomex.velra://login-callback?code=1"}, "velra: cannot open a display"},
        // A display number nobody serves, with the X11 back end asked for by name.
        {"an X display that is not there", {{"DISPLAY", ":4093"}, {"GDK_BACKEND", "x11"}}, {},
         "velra: cannot open a display (DISPLAY=:4093)"},
        {"a Wayland socket that is not there", {{"WAYLAND_DISPLAY", "wayland-nobody"}}, {},
         "velra: cannot open a display (WAYLAND_DISPLAY=wayland-nobody)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished run = runWithoutDisplay(c.args, c.environment);
        ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0)
                                           << "\n" << run.err;
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(CommandLine, AnUnknownOptionIsRefusedWithoutStartingAnything) {
    const Finished run = runWithoutDisplay({"--no-such-option"});
    EXPECT_TRUE(exitedWith(run, 1)) << "status " << run.status;
    EXPECT_NE(run.err.find("Unknown option --no-such-option"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot open a display"), std::string::npos) << "the display was tried: " << run.err;
}

// The lone option is the permission probe's child, as before: it answers without the application.
TEST(CommandLine, ThePermissionStatusOptionAloneStillAnswersWithJSON) {
    const Finished run = runWithoutDisplay({"--velra-permission-status"});
    EXPECT_TRUE(exitedWith(run, 0)) << "status " << run.status;
    EXPECT_EQ(run.out, R"({"screen":false,"input":false})");
}

}  // namespace
}  // namespace velra::testing
