#pragma once
// An Xvfb of this test process's own. Display tests run in parallel; those that move the pointer,
// inject keys or take the focus must not have another test's windows come between. Xvfb picks a
// free display number itself (-displayfd), so parallel starts cannot race for one.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velra::testing {

// The display tests' X screen as Xvfb takes it ("<width>x<height>x<depth>"): the test command's
// (VELRA_TEST_SCREEN, for a run on a laptop's screen), else a common desktop's.
inline std::string testScreen() {
    const char* screen = std::getenv("VELRA_TEST_SCREEN");
    return screen && *screen ? screen : "1920x1080x24";
}

// That screen's size in pixels. Tests that lay out, point or picture against the whole screen take
// it from here rather than from a size of their own.
struct ScreenSize {
    int width = 1920, height = 1080;
};
inline ScreenSize testScreenSize() {
    ScreenSize size;
    if (std::sscanf(testScreen().c_str(), "%dx%d", &size.width, &size.height) != 2) size = ScreenSize{};
    return size;
}

class PrivateDisplay {
public:
    struct Options {
        // RECORD (the input listening that the capture needs) and XTEST (injected input). Xvfb
        // switches the two together: a server without RECORD takes no injected input either.
        bool testExtensions = true;
        // The screen's size and depth, as Xvfb takes it.
        std::string screen = testScreen();
    };

    PrivateDisplay() : PrivateDisplay(Options{}) {}
    explicit PrivateDisplay(Options options) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // A test that crashes or is killed at its timeout runs no destructor: the server must
            // not outlive it, holding the test's output open and ctest waiting on it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(0);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const char* toggle = options.testExtensions ? "+extension" : "-extension";
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", options.screen.c_str(), "-nolisten", "tcp",
                   toggle, "XTEST", toggle, "RECORD", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        ok_ = true;
    }
    ~PrivateDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    bool ok() const { return ok_; }
    // The server goes at once, as if it crashed; its clients' connections hang up.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

// The display the test process's GTK runs on, started by whichever helper asks first. GTK keeps the
// display it was initialised on: a second server would take DISPLAY, and pictures of the screen
// would then be taken of an empty one.
inline PrivateDisplay& processDisplay() {
    static PrivateDisplay display;
    return display;
}

}  // namespace velra::testing
