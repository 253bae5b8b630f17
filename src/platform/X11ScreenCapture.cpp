#include "platform/X11ScreenCapture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/x11/gdkx.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/PngEncoder.h"
#include "platform/X11CaptureOverlay.h"
#include "platform/X11ErrorTrap.h"
#include "platform/X11SharedImage.h"

namespace velra::x11 {

// ---- Pixels ----

namespace {

struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Channel(unsigned long m) : mask(m) {
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    std::uint32_t eight(std::uint32_t pixel) const {
        if (!bits) return 0;
        const std::uint32_t v = static_cast<std::uint32_t>((pixel & mask) >> shift);
        if (bits >= 8) return v >> (bits - 8);
        const std::uint32_t max = (1u << bits) - 1;
        return (v * 255 + max / 2) / max;
    }
};

std::uint32_t readPixel(const std::uint8_t* p, int bytes, bool lsb) {
    std::uint32_t v = 0;
    if (lsb)
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    else
        for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

constexpr bool kHostIsLittleEndian = std::endian::native == std::endian::little;

}  // namespace

void convertPixels(const std::uint8_t* src, int srcStride, int width, int height, const PixelFormat& f,
                   std::uint32_t* dst) {
    const bool standard = f.bitsPerPixel == 32 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
                          f.blueMask == 0xFF && f.lsbFirst == kHostIsLittleEndian;
    if (standard) {
        // The server's layout is already ours: only the unused top byte needs to become opaque.
        const std::uint32_t alpha = f.depth == 32 ? 0 : 0xFF000000u;
        for (int y = 0; y < height; ++y) {
            const auto* s = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::size_t>(y) * srcStride);
            std::uint32_t* d = dst + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) d[x] = s[x] | alpha;
        }
        return;
    }
    const int bytes = f.bitsPerPixel / 8;
    const Channel r(f.redMask), g(f.greenMask), b(f.blueMask);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = src + static_cast<std::size_t>(y) * srcStride;
        std::uint32_t* d = dst + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            if (bytes < 2 || bytes > 4) {
                d[x] = 0xFF000000u;
                continue;
            }
            const std::uint32_t px = readPixel(s + x * bytes, bytes, f.lsbFirst);
            d[x] = 0xFF000000u | (r.eight(px) << 16) | (g.eight(px) << 8) | b.eight(px);
        }
    }
}

namespace {

PixelFormat formatOf(const XImage* image) {
    PixelFormat f;
    f.bitsPerPixel = image->bits_per_pixel;
    f.depth = image->depth;
    f.redMask = image->red_mask;
    f.greenMask = image->green_mask;
    f.blueMask = image->blue_mask;
    f.lsbFirst = image->byte_order == LSBFirst;
    return f;
}

// Makes the pages of [from, from + bytes) present in one call, where the kernel can: a frame's
// fresh memory otherwise faults in a page at a time (two thousand faults for 1080p, eight thousand
// for 4K), and on virtual machines a fault costs tens of microseconds. Huge pages would take fewer
// faults, but finding a free one can stall the fault for milliseconds on a machine whose memory
// is in use. Harmless where the call is unknown: the writes then fault the pages in as before.
void populate(void* from, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(from) & ~(page - 1);
    madvise(reinterpret_cast<void*>(start), reinterpret_cast<std::uintptr_t>(from) + bytes - start, MADV_POPULATE_WRITE);
#else
    (void)from, (void)bytes;
#endif
}

// Below this many pixels (720p and less) a frame is converted on the grabbing thread alone: waking
// the workers costs about what they save.
constexpr std::size_t kBandedPixels = std::size_t{1} << 20;

ImageRef imageFrom(const XImage* image, double scale) {
    if (!image || image->width <= 0 || image->height <= 0) return nullptr;
    const int width = image->width, height = image->height;
    // Left uninitialised: the conversion writes every pixel.
    ImagePixels pixels(static_cast<std::size_t>(width) * height);
    if (!pixels) return nullptr;
    // A 1080p frame is 8 MB to read, fault in and write, a 4K one 33 MB: in bands, on the encoder's
    // threads.
    const PixelFormat format = formatOf(image);
    const auto* src = reinterpret_cast<const std::uint8_t*>(image->data);
    std::uint32_t* dst = pixels.data();
    const int bands = static_cast<std::size_t>(width) * height < kBandedPixels
                          ? 1
                          : std::min(codec::allowedEncoderThreads(), height);
    codec::runOnEncoderThreads(bands, [&](int band) {
        const int first = static_cast<int>(static_cast<long long>(height) * band / bands);
        const int last = static_cast<int>(static_cast<long long>(height) * (band + 1) / bands);
        std::uint32_t* out = dst + static_cast<std::size_t>(first) * width;
        populate(out, static_cast<std::size_t>(last - first) * width * 4);
        convertPixels(src + static_cast<std::size_t>(first) * image->bytes_per_line, image->bytes_per_line, width,
                      last - first, format, out);
    });
    return Image::fromBuffer(width, height, std::move(pixels), scale);
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// A window property as a list of longs (format 32) or bytes; empty when missing.
std::vector<unsigned long> longProperty(Display* d, ::Window w, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, property, 0, 64, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        auto* v = reinterpret_cast<unsigned long*>(data);
        out.assign(v, v + count);
    }
    if (data) XFree(data);
    return out;
}

bool hasProperty(Display* d, ::Window w, Atom property) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &actual, &format, &count,
                                          &after, &data) == Success &&
                       actual != None;
    if (data) XFree(data);
    return found;
}

// The managed client inside a top-level frame: the first window, breadth first, with WM_STATE.
::Window clientOf(Display* d, ::Window top, Atom wmState, int depth = 0) {
    if (hasProperty(d, top, wmState)) return top;
    if (depth >= 3) return None;
    ::Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, top, &root, &parent, &children, &count)) return None;
    ::Window found = None;
    for (unsigned i = 0; i < count && found == None; ++i)
        if (hasProperty(d, children[i], wmState)) found = children[i];
    for (unsigned i = 0; i < count && found == None; ++i) found = clientOf(d, children[i], wmState, depth + 1);
    if (children) XFree(children);
    return found;
}

// What of a top-level window (attributes `a`, its managed client `client`) shows as the window, in
// root pixels: all of it, but where the client draws a shadow of its own around its content (a
// toolkit's client-side decorations under a compositor), the client less the room it names for
// that (_GTK_FRAME_EXTENTS).
Rect visibleBounds(Display* d, const XWindowAttributes& a, ::Window client, Atom frameExtents) {
    const Rect whole{double(a.x + a.border_width), double(a.y + a.border_width), double(a.width), double(a.height)};
    const auto room = longProperty(d, client, frameExtents, XA_CARDINAL);
    if (room.size() != 4) return whole;
    XWindowAttributes c;
    int x = 0, y = 0;
    ::Window child = None;
    if (!XGetWindowAttributes(d, client, &c) ||
        !XTranslateCoordinates(d, client, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return whole;
    const auto side = [](unsigned long v) { return double(static_cast<long>(v & 0xFFFFFFFFul)); };
    const double left = side(room[0]), right = side(room[1]), top = side(room[2]), bottom = side(room[3]);
    const Rect content{x + left, y + top, c.width - left - right, c.height - top - bottom};
    // Extents that leave nothing of the window are not to be believed.
    if (content.width < 1 || content.height < 1) return whole;
    return content.intersection(whole);
}

}  // namespace

double desktopPointScale() {
    if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) {
        GListModel* monitors = gdk_display_get_monitors(display);
        if (g_list_model_get_n_items(monitors) > 0) {
            auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
            const int scale = gdk_monitor_get_scale_factor(monitor);
            g_object_unref(monitor);
            if (scale >= 1) return scale;
        }
    }
    if (const char* env = std::getenv("GDK_SCALE")) {
        const int scale = std::atoi(env);
        if (scale >= 1) return scale;
    }
    return 1;
}

std::optional<std::uint32_t> displayIDOfMonitor(GdkMonitor* monitor) {
    if (!monitor || !GDK_IS_X11_MONITOR(monitor)) return std::nullopt;
    const XID output = gdk_x11_monitor_get_output(monitor);
    if (!output) return std::nullopt;
    return static_cast<std::uint32_t>(output);
}

// ---- Backend ----

X11ScreenCaptureBackend::X11ScreenCaptureBackend(double pointScale) {
    scale_ = pointScale >= 1 ? pointScale : desktopPointScale();
    const char* name = std::getenv("DISPLAY");
    if (name && *name) display_ = XOpenDisplay(name);
    if (!display_) return;
    shared_ = std::make_unique<SharedImageReader>(display_);
    overlay_ = std::make_unique<CaptureOverlayWindow>(scale_);
}

X11ScreenCaptureBackend::~X11ScreenCaptureBackend() {
    overlay_.reset();
    if (!display_) return;
    shared_.reset();  // detaches while the connection is open
    XCloseDisplay(display_);
}

std::vector<X11ScreenCaptureBackend::Monitor> X11ScreenCaptureBackend::monitors() {
    std::vector<Monitor> out;
    if (!display_) return out;
    const ::Window root = DefaultRootWindow(display_);
    int event = 0, error = 0, major = 0, minor = 0;
    if (XRRQueryExtension(display_, &event, &error) && XRRQueryVersion(display_, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        XRRMonitorInfo* info = XRRGetMonitors(display_, root, True, &count);
        for (int i = 0; i < count; ++i) {
            Monitor m;
            m.px = info[i].x;
            m.py = info[i].y;
            m.pw = info[i].width;
            m.ph = info[i].height;
            m.primary = info[i].primary;
            m.display.id = info[i].noutput > 0 ? static_cast<std::uint32_t>(info[i].outputs[0])
                                               : static_cast<std::uint32_t>(i + 1);
            m.display.bounds = {m.px / scale_, m.py / scale_, m.pw / scale_, m.ph / scale_};
            if (m.pw > 0 && m.ph > 0) out.push_back(m);
        }
        if (info) XRRFreeMonitors(info);
    }
    if (out.empty()) {
        // No RandR monitors: the whole root window is the one display.
        Monitor m;
        m.pw = DisplayWidth(display_, DefaultScreen(display_));
        m.ph = DisplayHeight(display_, DefaultScreen(display_));
        m.primary = true;
        m.display.id = 0;
        m.display.bounds = {0, 0, m.pw / scale_, m.ph / scale_};
        out.push_back(m);
    }
    return out;
}

std::optional<X11ScreenCaptureBackend::Monitor> X11ScreenCaptureBackend::monitor(std::uint32_t id) {
    for (const auto& m : monitors())
        if (m.display.id == id) return m;
    return std::nullopt;
}

std::vector<CaptureDisplay> X11ScreenCaptureBackend::displays() {
    std::vector<CaptureDisplay> out;
    for (const auto& m : monitors()) out.push_back(m.display);
    return out;
}

std::optional<std::uint32_t> X11ScreenCaptureBackend::mainDisplayID() {
    auto all = monitors();
    if (all.empty()) return std::nullopt;
    for (const auto& m : all)
        if (m.primary) return m.display.id;
    return all.front().display.id;
}

bool X11ScreenCaptureBackend::hasDirectDisplayImage() { return display_ != nullptr; }

bool X11ScreenCaptureBackend::sharedMemoryUsable() const { return shared_ && shared_->usable(); }

ImageRef X11ScreenCaptureBackend::grabRoot(int x, int y, int width, int height, bool useSharedMemory) {
    if (!display_ || width <= 0 || height <= 0) return nullptr;
    const int screen = DefaultScreen(display_);
    const ::Window root = RootWindow(display_, screen);
    if (useSharedMemory) {
        ImageRef result;
        shared_->read(root, DefaultVisual(display_, screen), DefaultDepth(display_, screen), x, y, width, height,
                      [&](const XImage* image) { result = imageFrom(image, scale_); });
        return result;
    }
    XImage* image = nullptr;
    {
        ErrorTrap trap(display_);
        image = XGetImage(display_, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                          ZPixmap);
        if (trap.failed() && image) {
            XDestroyImage(image);
            image = nullptr;
        }
    }
    if (!image) return nullptr;
    ImageRef result = imageFrom(image, scale_);
    XDestroyImage(image);
    return result;
}

void X11ScreenCaptureBackend::prepareCaptures() {
    if (!sharedMemoryUsable()) return;
    std::size_t largest = 0;
    for (const auto& m : monitors()) largest = std::max(largest, static_cast<std::size_t>(m.pw) * m.ph * 4);
    shared_->reserve(largest);
}

ImageRef X11ScreenCaptureBackend::directDisplayImage(std::uint32_t id) {
    if (!hasDirectDisplayImage()) return nullptr;
    auto m = monitor(id);
    if (!m) return nullptr;
    // Shared memory spares the copy through the socket (a 4K screen takes half a second that way);
    // a server that cannot share memory with us still answers a plain GetImage.
    if (sharedMemoryUsable())
        if (ImageRef image = grabRoot(m->px, m->py, m->pw, m->ph, true)) return image;
    return grabRoot(m->px, m->py, m->pw, m->ph, false);
}

ImageRef X11ScreenCaptureBackend::fallbackDisplayImage(std::uint32_t id, std::string* error) {
    // A fresh connection and a plain GetImage: nothing of the fast path is reused.
    X11ScreenCaptureBackend fresh(scale_);
    if (!fresh.display_) {
        if (error) *error = "The X display cannot be opened.";
        return nullptr;
    }
    auto m = fresh.monitor(id);
    if (!m) {
        if (error) *error = capture::kDisplayUnavailable;
        return nullptr;
    }
    ImageRef image = fresh.grabRoot(m->px, m->py, m->pw, m->ph, false);
    if (!image && error) *error = "The screen image could not be read.";
    return image;
}

bool X11ScreenCaptureBackend::isCompositingManagerRunning() {
    if (!display_) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
    return XGetSelectionOwner(display_, atom(display_, name.c_str())) != None;
}

std::vector<WindowListEntry> X11ScreenCaptureBackend::onScreenWindows(bool includeDesktopElements) {
    std::vector<WindowListEntry> out;
    if (!display_) return out;
    ErrorTrap trap(display_);  // windows can vanish while we look at them
    const ::Window root = DefaultRootWindow(display_);
    ::Window rootReturn = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &rootReturn, &parent, &children, &count)) return out;

    const Atom wmState = atom(display_, "WM_STATE");
    const Atom type = atom(display_, "_NET_WM_WINDOW_TYPE");
    const Atom opacity = atom(display_, "_NET_WM_WINDOW_OPACITY");
    const Atom typeDesktop = atom(display_, "_NET_WM_WINDOW_TYPE_DESKTOP");
    const Atom typeDock = atom(display_, "_NET_WM_WINDOW_TYPE_DOCK");
    const Atom typeNormal = atom(display_, "_NET_WM_WINDOW_TYPE_NORMAL");
    const Atom typeDialog = atom(display_, "_NET_WM_WINDOW_TYPE_DIALOG");
    const Atom typeUtility = atom(display_, "_NET_WM_WINDOW_TYPE_UTILITY");
    const Atom typeToolbar = atom(display_, "_NET_WM_WINDOW_TYPE_TOOLBAR");
    const Atom frameExtents = atom(display_, "_GTK_FRAME_EXTENTS");
    const bool managed = [&] {
        auto check = longProperty(display_, root, atom(display_, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
        return !check.empty() && check.front() != None;
    }();
    const unsigned long ownOverlay = overlayWindow();

    // XQueryTree lists the root's children bottom to top: walk it backwards for front to back.
    for (unsigned i = count; i-- > 0;) {
        const ::Window w = children[i];
        if (w == ownOverlay) continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(display_, w, &a)) continue;
        if (a.map_state != IsViewable || a.c_class == InputOnly) continue;

        WindowListEntry e;
        e.number = static_cast<std::uint32_t>(w);
        ::Window client = clientOf(display_, w, wmState);
        const bool hasClient = client != None;
        if (!hasClient) client = w;
        const Rect shown = visibleBounds(display_, a, client, frameExtents);
        e.bounds = Rect{shown.x / scale_, shown.y / scale_, shown.width / scale_, shown.height / scale_};

        // Layer 0 is an application's ordinary window; menus, tooltips, panels and unmanaged
        // windows of a window manager sit in other layers, as they do on other desktops.
        int layer = 0;
        bool desktop = false;
        for (unsigned long t : longProperty(display_, client, type, XA_ATOM)) {
            if (t == typeDesktop)
                desktop = true;
            else if (t == typeDock)
                layer = 20;
            else if (t != typeNormal && t != typeDialog && t != typeUtility && t != typeToolbar)
                layer = 101;
            break;  // the first type the window names is its preferred one
        }
        if (a.override_redirect || (managed && !hasClient)) layer = 101;
        if (desktop) {
            if (!includeDesktopElements) continue;
            layer = -1;
        }
        e.layer = layer;
        auto alpha = longProperty(display_, client, opacity, XA_CARDINAL);
        if (!alpha.empty()) e.alpha = static_cast<double>(alpha.front() & 0xFFFFFFFFul) / 0xFFFFFFFFul;
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(display_, client, &hint)) {
            e.ownerName = hint.res_class && *hint.res_class ? hint.res_class : (hint.res_name ? hint.res_name : "");
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        out.push_back(std::move(e));
    }
    if (children) XFree(children);
    return out;
}

std::optional<WindowImage> X11ScreenCaptureBackend::windowImage(std::uint32_t number, const Rect& bounds) {
    if (!display_) return std::nullopt;
    const ::Window w = number;
    int event = 0, error = 0;
    if (isCompositingManagerRunning() && XCompositeQueryExtension(display_, &event, &error)) {
        // The window's own contents, also where other windows cover it: the part `bounds` names
        // (a shadow the window draws around itself left out).
        ErrorTrap trap(display_);
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, w, &a) && a.visual) {
            const int left = a.x + a.border_width, top = a.y + a.border_width;
            const int x0 = std::clamp(static_cast<int>(std::lround(bounds.x * scale_)) - left, 0, a.width);
            const int y0 = std::clamp(static_cast<int>(std::lround(bounds.y * scale_)) - top, 0, a.height);
            const int x1 = std::clamp(static_cast<int>(std::lround(bounds.maxX() * scale_)) - left, x0, a.width);
            const int y1 = std::clamp(static_cast<int>(std::lround(bounds.maxY() * scale_)) - top, y0, a.height);
            const Pixmap pixmap = XCompositeNameWindowPixmap(display_, w);
            XImage* image = nullptr;
            if (!trap.failed() && x1 > x0 && y1 > y0)
                image = XGetImage(display_, pixmap, a.border_width + x0, a.border_width + y0,
                                  static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
            const bool ok = !trap.failed() && image;
            if (ok && !image->red_mask && !image->green_mask && !image->blue_mask) {
                // A pixmap has no visual, so its image comes without the channels' masks, which
                // read every pixel as black: they are the window's.
                image->red_mask = a.visual->red_mask;
                image->green_mask = a.visual->green_mask;
                image->blue_mask = a.visual->blue_mask;
            }
            ImageRef result = ok ? imageFrom(image, scale_) : nullptr;
            if (image) XDestroyImage(image);
            XFreePixmap(display_, pixmap);
            if (result)
                return WindowImage{result, Rect{(left + x0) / scale_, (top + y0) / scale_, (x1 - x0) / scale_,
                                                (y1 - y0) / scale_}};
        }
    }
    // The part of the screen the window covers, clipped to the screen.
    const int sw = DisplayWidth(display_, DefaultScreen(display_));
    const int sh = DisplayHeight(display_, DefaultScreen(display_));
    const int x0 = std::max(0, static_cast<int>(std::lround(bounds.x * scale_)));
    const int y0 = std::max(0, static_cast<int>(std::lround(bounds.y * scale_)));
    const int x1 = std::min(sw, static_cast<int>(std::lround(bounds.maxX() * scale_)));
    const int y1 = std::min(sh, static_cast<int>(std::lround(bounds.maxY() * scale_)));
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    const bool shared = sharedMemoryUsable();
    ImageRef image = grabRoot(x0, y0, x1 - x0, y1 - y0, shared);
    if (!image && shared) image = grabRoot(x0, y0, x1 - x0, y1 - y0, false);
    if (!image) return std::nullopt;
    return WindowImage{image, Rect{x0 / scale_, y0 / scale_, (x1 - x0) / scale_, (y1 - y0) / scale_}};
}

std::optional<Point> X11ScreenCaptureBackend::pointerLocation() {
    if (!display_) return std::nullopt;
    ::Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return std::nullopt;
    return Point{rx / scale_, ry / scale_};
}

std::optional<CursorImage> X11ScreenCaptureBackend::currentCursor() {
    if (!display_) return std::nullopt;
    // Our own crosshair is no part of what the user captures.
    if (overlay_ && overlay_->isShown()) return cursorBeforeOverlay_;
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display_, &event, &error)) return std::nullopt;
    XFixesCursorImage* c = XFixesGetCursorImage(display_);
    if (!c) return std::nullopt;
    std::optional<CursorImage> out;
    if (c->width > 0 && c->height > 0) {
        // XFixes hands 32-bit premultiplied ARGB in longs.
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c->width) * c->height);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(c->pixels[i]);
        if (auto image = Image::fromPixels(c->width, c->height, std::move(pixels), scale_))
            out = CursorImage{image, {c->width / scale_, c->height / scale_}, {c->xhot / scale_, c->yhot / scale_}};
    }
    XFree(c);
    return out;
}

void X11ScreenCaptureBackend::showCaptureOverlay(bool selection) {
    if (!overlay_) return;
    if (!overlay_->isShown()) cursorBeforeOverlay_ = currentCursor();
    overlay_->show(selection, isCompositingManagerRunning());
}

void X11ScreenCaptureBackend::beginSelectionFeedback(Point start) {
    if (overlay_) overlay_->beginSelection(start);
}

void X11ScreenCaptureBackend::hideCaptureOverlay() {
    if (overlay_) overlay_->hide();
    cursorBeforeOverlay_.reset();
}

unsigned long X11ScreenCaptureBackend::overlayWindow() const { return overlay_ ? overlay_->window() : 0; }

unsigned long X11ScreenCaptureBackend::selectionFrameWindow() const { return overlay_ ? overlay_->frameWindow() : 0; }

}  // namespace velra::x11
