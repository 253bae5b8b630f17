#include "web/WebGraphicsWarmUp.h"

#include <epoxy/egl.h>

#include <atomic>

#include "core/BackgroundWork.h"

namespace velra {

namespace {

std::atomic<bool> allowed{false};
std::atomic<bool> started{false};

// The display WebKit makes where GDK has none to lend it: Mesa's surfaceless platform, default
// device. Mesa hands the same display to every caller, so WebKit's own initialisation finds it done.
// It is never terminated: that would unload the driver again.
bool setUpSurfacelessDisplay() {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless") ||
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base"))
        return false;
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    return eglInitialize(display, &major, &minor) == EGL_TRUE;
}

}  // namespace

void allowWebGraphicsWarmUp() { allowed = true; }

void warmUpWebGraphics() {
    if (!allowed || started.exchange(true)) return;
    // Nothing to do with the answer: a display that could not be set up is WebKit's to find out.
    runInBackground([] { return setUpSurfacelessDisplay(); }, [](bool) {});
}

}  // namespace velra
