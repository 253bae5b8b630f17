/*
 * Opens an X connection on demand, takes pointer and keyboard grabs on it, and lets the GLib main
 * loop call a reader when its socket has input. open() has to succeed first: until then the grabs
 * return false and watch() stores the reader without a source. A flag per grab records success, so
 * ungrab() releases just what was obtained.
 */
#include "platform/X11InputGrab.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <glib-unix.h>

#include <cstdlib>

namespace velra::x11 {

InputGrab::~InputGrab() {
    // The source goes first: it holds a raw pointer to this object and polls the descriptor that
    // XCloseDisplay closes.
    unwatch();
    ungrab();
    if (!display_) return;
    if (cursor_) XFreeCursor(display_, cursor_);
    XCloseDisplay(display_);
}

bool InputGrab::open() {
    if (display_) return true;
    const char* name = std::getenv("DISPLAY");
    if (name && *name) display_ = XOpenDisplay(name);
    return display_ != nullptr;
}

unsigned long InputGrab::crosshair() {
    if (!cursor_ && display_) cursor_ = XCreateFontCursor(display_, XC_crosshair);
    return cursor_;
}

bool InputGrab::grabPointer(unsigned long window, long eventMask) {
    if (!display_) return false;
    const int result = XGrabPointer(display_, window, False, static_cast<unsigned>(eventMask), GrabModeAsync,
                                    GrabModeAsync, None, crosshair(), CurrentTime);
    pointer_ = result == GrabSuccess;
    return pointer_;
}

bool InputGrab::grabKeyboard(unsigned long window) {
    if (!display_) return false;
    keyboard_ = XGrabKeyboard(display_, window, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    return keyboard_;
}

void InputGrab::ungrab() {
    if (!display_) return;
    if (pointer_) XUngrabPointer(display_, CurrentTime);
    if (keyboard_) XUngrabKeyboard(display_, CurrentTime);
    // Synced: once this returns, other clients can grab (a flush alone may still be in the queue).
    if (pointer_ || keyboard_) XSync(display_, False);
    pointer_ = keyboard_ = false;
}

namespace {
gboolean onReadable(gint, GIOCondition, gpointer self) {
    static_cast<InputGrab*>(self)->dispatchReadable();
    // If the reader destroyed the object, unwatch() has already removed this source, and this
    // return value does not revive it.
    return G_SOURCE_CONTINUE;
}
}  // namespace

void InputGrab::dispatchReadable() {
    if (!readable_) return;
    // The reader may end the grab and its owner: it runs on a copy and nothing here follows it.
    const auto readable = readable_;
    readable();
}

void InputGrab::watch(std::function<void()> readable) {
    readable_ = std::move(readable);
    // A second call swaps the reader but keeps the one source. Polling sees only the socket:
    // events already in Xlib's queue do not wake it.
    if (!source_ && display_)
        source_ = g_unix_fd_add(ConnectionNumber(display_), G_IO_IN, onReadable, this);
}

void InputGrab::unwatch() {
    if (source_) g_source_remove(source_);
    source_ = 0;
    readable_ = nullptr;
}

}  // namespace velra::x11
