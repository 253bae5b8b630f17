/*
 * Finds out what the X server allows by trying it: each probe rules out Wayland, opens a
 * short-lived connection and makes a small real request. Errors arrive asynchronously and are
 * counted in the shared gErrors, so a probe zeroes it first and calls XSync before reading it.
 */
#include "platform/X11Session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/record.h>

#include <cstdlib>
#include <cstring>

namespace velra::x11 {

namespace {

int gErrors = 0;
// Xlib's default handler ends the process on an error; this one lets a refused request become a
// plain false.
int countError(Display*, XErrorEvent*) {
    ++gErrors;
    return 0;
}

// Opens the display named by $DISPLAY with a private error handler for the scope.
class ProbeConnection {
public:
    ProbeConnection() {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) return;
        display_ = XOpenDisplay(name);
        if (display_) previous_ = XSetErrorHandler(countError);
    }
    ~ProbeConnection() {
        if (!display_) return;
        // Brings in late errors while countError is still installed; the handler is process-wide
        // and must be put back.
        XSync(display_, False);
        XSetErrorHandler(previous_);
        XCloseDisplay(display_);
    }
    Display* get() const { return display_; }

private:
    Display* display_ = nullptr;
    XErrorHandler previous_ = nullptr;
};

}  // namespace

bool isWaylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    // The session type wins even when DISPLAY is set, as it is under XWayland. Without it,
    // WAYLAND_DISPLAY counts only if DISPLAY is unset or empty.
    if (type && std::strcmp(type, "wayland") == 0) return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (!display || !*display) && wayland && *wayland;
}

bool canCaptureScreen() {
    if (isWaylandSession()) return false;
    ProbeConnection c;
    if (!c.get()) return false;
    gErrors = 0;
    XImage* image = XGetImage(c.get(), DefaultRootWindow(c.get()), 0, 0, 1, 1, AllPlanes, ZPixmap);
    XSync(c.get(), False);
    const bool ok = image != nullptr && gErrors == 0;
    if (image) XDestroyImage(image);
    return ok;
}

bool canRecordInput() {
    if (isWaylandSession()) return false;
    ProbeConnection c;
    if (!c.get()) return false;
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(c.get(), &major, &minor)) return false;
    gErrors = 0;
    XRecordClientSpec clients = XRecordAllClients;
    XRecordRange* range = XRecordAllocRange();
    if (!range) return false;
    range->device_events.first = KeyPress;
    range->device_events.last = KeyRelease;
    // The context is created but never enabled, so no keys are recorded.
    XRecordContext context = XRecordCreateContext(c.get(), 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(c.get(), False);
    const bool ok = context != 0 && gErrors == 0;
    if (context) XRecordFreeContext(c.get(), context);
    return ok;
}

}  // namespace velra::x11
