#pragma once
// A desktop on the test's own display: a window manager (openbox) and a compositing manager
// (xcompmgr, which paints the root grey and draws no shadows of its own), so that windows are
// framed by a manager and what they leave transparent shows what lies beneath. The compositor
// can be stopped mid-test, as when it crashes or the user turns it off.

#include <X11/Xlib.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <string>

#include "support/VelraProcess.h"

namespace velra::testing {

class CompositingDesktop {
public:
    // On the display named by $DISPLAY; `dpy` is the test's connection to it. Without
    // `withCompositor`, the window manager alone.
    explicit CompositingDesktop(Display* dpy, bool withCompositor = true) : dpy_(dpy) {
        if (!dpy_) return;
        manager_ = spawn("openbox");
        const Atom wmCheck = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
        const bool managed = waitUntil([&] { return hasProperty(DefaultRootWindow(dpy_), wmCheck); }, 15);
        if (!withCompositor) {
            ok_ = managed && manager_ > 0;
            return;
        }
        compositor_ = spawn("xcompmgr");
        ok_ = managed && manager_ > 0 && compositor_ > 0 && waitUntil([&] { return compositing(); }, 15);
    }
    ~CompositingDesktop() {
        end(compositor_);
        end(manager_);
    }
    CompositingDesktop(const CompositingDesktop&) = delete;
    CompositingDesktop& operator=(const CompositingDesktop&) = delete;

    bool ok() const { return ok_; }
    // A compositing manager holds the screen's selection.
    bool compositing() const {
        return XGetSelectionOwner(dpy_, XInternAtom(dpy_, "_NET_WM_CM_S0", False)) != None;
    }
    // The compositor goes; whether the screen is uncomposited afterwards.
    bool stopCompositor() {
        end(compositor_);
        return waitUntil([&] { return !compositing(); }, 10);
    }
    // The compositor freezes (SIGSTOP) and thaws: meanwhile the screen keeps its last frame, as
    // with a compositor starved of time.
    void pauseCompositor() {
        if (compositor_ > 0) kill(compositor_, SIGSTOP);
    }
    void resumeCompositor() {
        if (compositor_ > 0) kill(compositor_, SIGCONT);
    }
    // A compositor again; whether it took the screen.
    bool startCompositor() {
        if (compositor_ <= 0) compositor_ = spawn("xcompmgr");
        return compositor_ > 0 && waitUntil([&] { return compositing(); }, 15);
    }

private:
    static GPid spawn(const char* program) {
        const gchar* argv[] = {program, nullptr};
        GPid pid = 0;
        GError* error = nullptr;
        const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                    G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
        // Gone with the test, even one that crashes.
        const auto dieWithParent = [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); };
        if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, flags, dieWithParent, nullptr, &pid, &error))
            pid = 0;
        if (error) g_error_free(error);
        return pid;
    }
    static void end(GPid& pid) {
        if (pid <= 0) return;
        kill(pid, SIGCONT);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = 0;
    }
    bool hasProperty(Window w, Atom property) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(dpy_, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data);
        if (data) XFree(data);
        return type != None;
    }

    Display* dpy_;
    GPid manager_ = 0, compositor_ = 0;
    bool ok_ = false;
};

}  // namespace velra::testing
