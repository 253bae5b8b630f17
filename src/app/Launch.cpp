#include "app/Launch.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/AppDelegate.h"
#include "capture/VelraPermissionSnapshot.h"
#include "core/UserDefaults.h"
#include "platform/WaylandSession.h"
#include "web/WebGraphicsWarmUp.h"

// Last: Xlib's macros (None, Status, ...) must not reach the headers above.
#include <cairo-xlib.h>
#include <gdk/x11/gdkx.h>

namespace velra {

bool isPermissionStatusInvocation(const std::vector<std::string>& arguments) {
    return arguments.size() == 1 && arguments.front() == kPermissionStatusOption;
}

void seedDuplicateRecommendationEligibility(UserDefaults& defaults) {
    auto account = defaults.stringValue("velra.activeAccountID");
    if (!account) return;
    const std::string key = "velra.duplicateRecommendation.eligible." + *account;
    if (!defaults.hasObject(key)) defaults.setBool(key, false);
}

bool isSoftwareGLRenderer(std::string_view glRenderer) {
    std::string lower(glRenderer);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe"})
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

std::optional<std::string> preferredRenderer(const std::optional<std::string>& glRenderer) {
    if (!glRenderer || isSoftwareGLRenderer(*glRenderer)) return "cairo";
    return std::nullopt;
}

namespace {

// The OpenGL renderer string of the default display; none when GL cannot be set up there.
std::optional<std::string> probeGLRenderer() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GError* error = nullptr;
    GdkGLContext* context = gdk_display_create_gl_context(display, &error);
    if (!context || !gdk_gl_context_realize(context, &error)) {
        g_clear_error(&error);
        if (context) g_object_unref(context);
        return std::nullopt;
    }
    gdk_gl_context_make_current(context);
    std::optional<std::string> name;
    if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) name = text;
    gdk_gl_context_clear_current();
    g_object_unref(context);
    return name;
}

// Runs this executable again with the probe option and reads the renderer string it prints: the
// driver (with its LLVM for a software rasteriser, tens of MiB) is loaded there, never here. None
// where the child fails, prints nothing or outlives `deadline` (a hung driver: killed).
std::optional<std::string> probeGLRendererApart(std::chrono::milliseconds deadline) {
    const gchar* argv[] = {"/proc/self/exe", kGLRendererProbeOption, nullptr};
    GPid pid = 0;
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                  GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                  nullptr, &pid, nullptr, &out, nullptr, &error)) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string text;
    bool closed = false;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!closed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out, POLLIN, 0};
        const int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[256];
        const ssize_t n = read(out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > 4096)
            closed = true;
        else
            text.append(buffer, std::size_t(n));
    }
    close(out);
    if (!closed) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_spawn_close_pid(pid);
    if (!closed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

// Whether the machine has a graphics device OpenGL could run on (a DRM node, or the proprietary
// NVIDIA driver's): without one any GL is a software rasteriser, and no probe is needed.
bool hasGraphicsDevice() {
    std::error_code error;
    if (std::filesystem::exists("/dev/nvidiactl", error)) return true;
    std::filesystem::directory_iterator nodes("/dev/dri", error);
    return !error && nodes != std::filesystem::directory_iterator();
}

// Read by GTK when it makes the first window's renderer: set before the display opens, and only
// where the user set nothing. Returns whether Velra draws with cairo.
bool chooseRenderer() {
    if (const char* chosen = std::getenv("GSK_RENDERER"); chosen && *chosen) return std::string_view(chosen) == "cairo";
    std::optional<std::string> glRenderer;
    // Mesa told to rasterise in software, or with no device to run on, needs no probe.
    const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if ((software && std::string_view(software) == "1") || !hasGraphicsDevice())
        glRenderer = "llvmpipe";
    else
        glRenderer = probeGLRendererApart(std::chrono::seconds(5));
    auto renderer = preferredRenderer(glRenderer);
    if (renderer) setenv("GSK_RENDERER", renderer->c_str(), 0);
    return renderer == "cairo";
}

// Opens the display. Drawing with cairo, GDK is kept from setting up OpenGL on it (on X11 it
// otherwise loads the driver at once to pick the windows' visual, whatever the renderer); only
// for this process: programs Velra starts do not inherit that.
bool openDisplay(bool withoutGL) {
    if (!withoutGL) return gtk_init_check();
    const char* before = std::getenv("GDK_DEBUG");
    const std::string kept = before ? before : "";
    setenv("GDK_DEBUG", kept.empty() ? "gl-disable" : (kept + ",gl-disable").c_str(), 1);
    const bool opened = gtk_init_check();
    if (before)
        setenv("GDK_DEBUG", kept.c_str(), 1);
    else
        unsetenv("GDK_DEBUG");
    return opened;
}

// With OpenGL kept off the display, WebKit finds none either when its first settings are made,
// and says so as a warning on every launch. Told beforehand, it draws without it silently. Only
// for this process: a browser Velra opens keeps its own.
void keepWebKitOffOpenGL() {
    if (std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE")) return;
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    g_object_unref(webkit_settings_new());  // WebKit decides once, here
    unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
}

}  // namespace

void keepLargeBlocksOffTheHeap() { mallopt(M_MMAP_THRESHOLD, 1024 * 1024); }

void keepCairoFramePoolAttached() {
    const char* renderer = std::getenv("GSK_RENDERER");
    if (!renderer || std::string_view(renderer) != "cairo") return;
    if (!gtk_init_check()) return;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    static cairo_surface_t* held = nullptr;
    if (held) return;

    // The largest window a frame may cover: the largest monitor, in device pixels.
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    const int screen = DefaultScreen(xdisplay);
    long width = DisplayWidth(xdisplay, screen), height = DisplayHeight(xdisplay, screen);
    GListModel* monitors = gdk_display_get_monitors(display);
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        const long scale = gdk_monitor_get_scale_factor(monitor);
        if (long(area.width) * area.height * scale * scale > width * height)
            width = area.width * scale, height = area.height * scale;
        g_object_unref(monitor);
    }
    // Each frame is painted into an image of the window's size made anew. Above the threshold set
    // at launch it was pages of its own, faulted in and cleared, then unmapped with every thread's
    // mappings flushed: most of a frame's time under cairo. An image up to the screen's size comes
    // from the heap instead, and the heap keeps twice that at its top (as malloc's own threshold
    // would), so the next frame uses the same memory again. malloc caps the threshold at 32 MiB;
    // a larger screen keeps the launch's.
    const long frameBytes = width * height * 4 + 65536;
    if (frameBytes > 1024 * 1024 && frameBytes <= 32L << 20 && mallopt(M_MMAP_THRESHOLD, int(frameBytes)))
        mallopt(M_TRIM_THRESHOLD, int(2 * frameBytes));
    // Images in the root's own depth: the pool serves any format, and their pixmaps are valid there.
    const int depth = DefaultDepth(xdisplay, screen);
    if (depth != 24 && depth != 32) return;
    const cairo_format_t format = depth == 24 ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    cairo_surface_t* root = cairo_xlib_surface_create(xdisplay, RootWindow(xdisplay, screen),
                                                      DefaultVisual(xdisplay, screen), 1, 1);
    // The first image makes a pool that holds a window-sized image; the small one kept after it
    // lands in that pool, so the pool is never empty and stays attached.
    cairo_surface_t* sizing = cairo_surface_create_similar_image(root, format, int(width), int(height));
    cairo_surface_t* small = cairo_surface_create_similar_image(root, format, 64, 64);
    if (cairo_surface_status(small) == CAIRO_STATUS_SUCCESS)
        held = small;
    else
        cairo_surface_destroy(small);
    // The sizing image's pages were cleared when it was made: handed back, so that the pool keeps
    // only what frames use. Fails harmlessly where the image is not shared memory.
    if (unsigned char* pixels = cairo_image_surface_get_data(sizing)) {
        const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const auto from = reinterpret_cast<std::uintptr_t>(pixels);
        const std::uintptr_t to = from + std::uintptr_t(cairo_image_surface_get_stride(sizing)) *
                                             std::uintptr_t(cairo_image_surface_get_height(sizing));
        const std::uintptr_t first = (from + page - 1) / page * page, end = to / page * page;
        if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_REMOVE);
    }
    cairo_surface_destroy(sizing);
    cairo_surface_destroy(root);
}

std::string displayFailureMessage() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool hasX11 = x11 && *x11, hasWayland = wayland && *wayland;
    if (!hasX11 && !hasWayland)
        return "velra: cannot open a display: neither WAYLAND_DISPLAY nor DISPLAY is set. "
               "Start Velra from a desktop session.";
    std::string named;
    if (hasWayland) named += std::string("WAYLAND_DISPLAY=") + wayland;
    if (hasX11) named += std::string(named.empty() ? "" : ", ") + "DISPLAY=" + x11;
    return "velra: cannot open a display (" + named + ")";
}

namespace {

// Everything the application needs before its first window, once the command line asked for it:
// false, with the reason on standard error, where no display opens.
bool prepareDisplay() {
    // The program's name becomes the application id, so that the X instance name and the Wayland
    // app id of every window, those outside the application's own list too, match the desktop
    // entry. Set before the display opens, and after the options: --help names the command.
    g_set_prgname(AppDelegate::kApplicationID);
    seedDuplicateRecommendationEligibility(UserDefaults::standard());
    // A native Wayland client where the compositor answers (captures then go through the desktop
    // portals); X11 elsewhere, where windows are placed, shaped and captured through Xlib. A back
    // end the user chose stays.
    setenv("GDK_BACKEND", wayland::preferredDisplayBackend(), 0);
    // The renderer is chosen before the display opens: GTK reads it there.
    const bool cairo = chooseRenderer();
    // GTK carries on without a display, and the main window would crash on the first call.
    GdkDisplay* display = openDisplay(cairo) ? gdk_display_get_default() : nullptr;
    if (!display) {
        std::fprintf(stderr, "%s\n", displayFailureMessage().c_str());
        return false;
    }
    // Every window, the helpers' included, is one application to the window manager: the instance
    // name is the application id (the program's name) and the class reads as the product.
    if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_program_class(display, "Velra");
    // Every window's icon (X11's _NET_WM_ICON): the installed theme's, else the copy the
    // application's resources add to the icon theme (tools/dev run, the build tree).
    gtk_window_set_default_icon_name(AppDelegate::kApplicationID);
    keepCairoFramePoolAttached();
    if (cairo) {
        keepWebKitOffOpenGL();
        allowWebGraphicsWarmUp();
    }
    return true;
}

}  // namespace

int launchApplication(int argc, char** argv) {
    keepLargeBlocksOffTheHeap();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (isPermissionStatusInvocation(arguments)) {
        writePermissionStatus();
        return 0;
    }
    if (arguments.size() == 1 && arguments.front() == kGLRendererProbeOption) {
        if (!gtk_init_check()) return 1;
        const auto name = probeGLRenderer();
        if (!name) return 1;
        std::printf("%s\n", name->c_str());
        return 0;
    }
    // Before anything that can take long (the defaults, the display, the renderer probe): a
    // session that ends while Velra starts must still end it as a quit, not kill it.
    AppDelegate::catchTerminationSignals();
    return AppDelegate::run(argc, argv, prepareDisplay);
}

}  // namespace velra
