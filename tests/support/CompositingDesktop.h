#pragma once
// A desktop on the test's own display: a window manager (openbox) and a compositing manager
// (xcompmgr, which paints the root grey and draws no shadows of its own, or picom with its own
// defaults: no shadows, no fading), so that windows are framed by a manager and what they leave
// transparent shows what lies beneath. The compositor can be stopped mid-test, as when it crashes
// or the user turns it off.

#include <X11/Xlib.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/VelraProcess.h"

namespace velra::testing {

class CompositingDesktop {
public:
    enum class Compositor { none, xcompmgr, picom };
    static const char* nameOf(Compositor c) {
        return c == Compositor::none ? "none" : c == Compositor::xcompmgr ? "xcompmgr" : "picom";
    }

    // On the display named by $DISPLAY; `dpy` is the test's connection to it. Without
    // `withCompositor`, the window manager alone.
    explicit CompositingDesktop(Display* dpy, bool withCompositor = true)
        : CompositingDesktop(dpy, withCompositor ? Compositor::xcompmgr : Compositor::none) {}
    CompositingDesktop(Display* dpy, Compositor compositor) : dpy_(dpy), kind_(compositor) {
        if (!dpy_) return;
        manager_ = spawn({"openbox"});
        const Atom wmCheck = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
        const bool managed = waitUntil([&] { return hasProperty(DefaultRootWindow(dpy_), wmCheck); }, 15);
        if (kind_ == Compositor::none) {
            ok_ = managed && manager_ > 0;
            return;
        }
        compositor_ = spawn(command());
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
        if (compositor_ <= 0) compositor_ = spawn(command());
        return compositor_ > 0 && waitUntil([&] { return compositing(); }, 15);
    }

private:
    // picom without a configuration file of its own, drawing with XRender (the display has no GL).
    std::vector<std::string> command() const {
        if (kind_ == Compositor::picom) return {"picom", "--backend", "xrender", "--config", "/dev/null"};
        return {"xcompmgr"};
    }
    static GPid spawn(const std::vector<std::string>& command) {
        std::vector<gchar*> argv;
        for (const auto& word : command) argv.push_back(const_cast<gchar*>(word.c_str()));
        argv.push_back(nullptr);
        GPid pid = 0;
        GError* error = nullptr;
        const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                    G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
        // Gone with the test, even one that crashes.
        const auto dieWithParent = [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); };
        if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, dieWithParent, nullptr, &pid, &error))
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
    Compositor kind_ = Compositor::xcompmgr;
    GPid manager_ = 0, compositor_ = 0;
    bool ok_ = false;
};

}  // namespace velra::testing
