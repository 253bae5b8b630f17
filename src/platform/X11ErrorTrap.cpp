/*
 * Keeps one handler installed in Xlib while traps exist and gives each error to the innermost trap
 * on its connection, or else to the handler found before the first trap.
 */
#include "platform/X11ErrorTrap.h"

#include <X11/Xlib.h>

namespace velra::x11 {

namespace {
ErrorTrap* gInnermost = nullptr;
XErrorHandler gPrevious = nullptr;
}  // namespace

struct ErrorTrapAccess {
    static int handle(Display* display, XErrorEvent* event) {
        for (ErrorTrap* t = gInnermost; t; t = t->outer_) {
            if (t->display_ != display) continue;
            ++t->errors_;
            t->lastError_ = event->error_code;
            return 0;
        }
        return gPrevious ? gPrevious(display, event) : 0;
    }
};

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(gInnermost) {
    if (!gInnermost) gPrevious = XSetErrorHandler(&ErrorTrapAccess::handle);
    gInnermost = this;
}

ErrorTrap::~ErrorTrap() {
    // Errors arrive late, so this brings in those of the scope's requests while the trap is still
    // in the chain.
    if (display_) XSync(display_, False);
    gInnermost = outer_;
    if (!gInnermost) {
        XSetErrorHandler(gPrevious);
        gPrevious = nullptr;
    }
}

bool ErrorTrap::failed() {
    if (display_) XSync(display_, False);
    return errors_ > 0;
}

}  // namespace velra::x11
