#pragma once
// The display tests of this folder inject input and grab the pointer, so they get an X server of
// their own rather than the one the other display tests share: Xvfb picks a free display and
// tells us which. One server per test process, ending with it.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace velra::testing {

class PrivateXServer : public ::testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
        g_subprocess_launcher_take_fd(launcher, fds[1], 3);
        // The server ends with this process, after every connection (the shared capture backend's
        // among them) has closed.
        g_subprocess_launcher_set_child_setup(
            launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
        GError* error = nullptr;
        server_ = g_subprocess_launcher_spawn(launcher, &error, "Xvfb", "-displayfd", "3", "-screen", "0",
                                              "1280x800x24", "-noreset", "-nolisten", "tcp", "+extension", "RECORD",
                                              "+extension", "XTEST", nullptr);
        g_object_unref(launcher);
        ASSERT_TRUE(server_) << (error ? error->message : "Xvfb did not start");
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }

private:
    GSubprocess* server_ = nullptr;
};

inline ::testing::Environment* const gPrivateXServer = ::testing::AddGlobalTestEnvironment(new PrivateXServer);

}  // namespace velra::testing
