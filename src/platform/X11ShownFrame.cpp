#include "platform/X11ShownFrame.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

#include "platform/X11ErrorTrap.h"
#include "platform/X11ScreenCapture.h"

namespace velra::x11 {

namespace {

// A compositor copies opaque pixels as they are; a little room for one that filters them.
constexpr int kSamePixel = 8;
// What the change must alter at a pixel for the pixel to tell the two frames apart.
constexpr int kChangedPixel = 24;

int channelDistance(std::uint32_t a, std::uint32_t b) {
    return std::max({std::abs(int(a >> 16 & 0xFF) - int(b >> 16 & 0xFF)),
                     std::abs(int(a >> 8 & 0xFF) - int(b >> 8 & 0xFF)), std::abs(int(a & 0xFF) - int(b & 0xFF))});
}

Pixels pixelsOf(const XImage* image) {
    Pixels out{image->width, image->height,
               std::vector<std::uint32_t>(static_cast<std::size_t>(image->width) * image->height)};
    PixelFormat format;
    format.bitsPerPixel = image->bits_per_pixel;
    format.depth = image->depth;
    format.redMask = image->red_mask;
    format.greenMask = image->green_mask;
    format.blueMask = image->blue_mask;
    format.lsbFirst = image->byte_order == LSBFirst;
    convertPixels(reinterpret_cast<const std::uint8_t*>(image->data), image->bytes_per_line, image->width,
                  image->height, format, out.data.data());
    return out;
}

}  // namespace

ShownFrame compareShownFrame(const Pixels& before, const Pixels& after, const Pixels& screen) {
    if (after.width != screen.width || after.height != screen.height || after.data.size() != screen.data.size())
        return ShownFrame::notYet;
    const bool known = before.data.size() == after.data.size() && before.width == after.width;
    long changed = 0, changedShown = 0, shown = 0;
    for (std::size_t i = 0; i < after.data.size(); ++i) {
        const std::uint32_t a = after.data[i], s = screen.data[i];
        if ((a >> 24) != 0xFF) continue;  // blended over what lies beneath
        const bool showsAfter = s == a || channelDistance(s, a) <= kSamePixel;
        shown += showsAfter;
        if (!known) continue;
        const std::uint32_t b = before.data[i];
        if (b == a || (b >> 24) != 0xFF || channelDistance(a, b) <= kChangedPixel) continue;
        ++changed;
        if (showsAfter && channelDistance(s, b) >= channelDistance(s, a)) {
            ++changedShown;
            continue;
        }
        // A pixel of the old frame: not yet.
        if (s == b || channelDistance(s, b) <= kSamePixel) return ShownFrame::notYet;
        // Matching neither: another window covers it, which tells nothing.
    }
    if (changed > 0) return changedShown > 0 ? ShownFrame::shown : ShownFrame::notYet;
    return shown > 0 ? ShownFrame::shown : ShownFrame::notYet;
}

ShownFrameCheck::ShownFrameCheck(Display* dpy, unsigned long window) : dpy_(dpy), window_(window), shared_(dpy) {
    beforeArea_ = visibleArea();
    if (beforeArea_) before_ = readContents(*beforeArea_);
}

ShownFrameCheck::~ShownFrameCheck() = default;

// Through shared memory where the server offers it: the check may read a few times.
std::optional<Pixels> ShownFrameCheck::readArea(unsigned long drawable, void* visual, int depth, int x, int y,
                                                int width, int height) {
    std::optional<Pixels> shared;
    if (shared_.read(drawable, visual, depth, x, y, width, height,
                     [&](const XImage* image) { shared = pixelsOf(image); }))
        return shared;
    ErrorTrap trap(dpy_);
    XImage* image =
        XGetImage(dpy_, drawable, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (trap.failed() || !image) {
        if (image) XDestroyImage(image);
        return std::nullopt;
    }
    Pixels out = pixelsOf(image);
    XDestroyImage(image);
    return out;
}

std::optional<ShownFrameCheck::Area> ShownFrameCheck::visibleArea() {
    if (!dpy_ || !window_) return std::nullopt;
    ErrorTrap trap(dpy_);
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, window_, &a) || trap.failed()) return std::nullopt;
    if (a.map_state != IsViewable) return std::nullopt;
    const ::Window root = a.root;
    int rootX = 0, rootY = 0;
    ::Window child = None;
    if (!XTranslateCoordinates(dpy_, window_, root, 0, 0, &rootX, &rootY, &child) || trap.failed())
        return std::nullopt;
    // The part of the window that lies on the screen.
    const int sw = WidthOfScreen(a.screen), sh = HeightOfScreen(a.screen);
    const int x0 = std::max(rootX, 0), y0 = std::max(rootY, 0);
    const int x1 = std::min(rootX + a.width, sw), y1 = std::min(rootY + a.height, sh);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    visual_ = a.visual;
    depth_ = a.depth;
    return Area{x0 - rootX, y0 - rootY, x1 - x0, y1 - y0, x0, y0};
}

std::optional<Pixels> ShownFrameCheck::readContents(const Area& area) {
    // A window in a redirected tree answers from its own storage, not from the screen. (The
    // window manager's frame is what the compositor redirects, so the window has no pixmap of its
    // own to name.)
    return readArea(window_, visual_, depth_, area.x, area.y, area.width, area.height);
}

ShownFrameCheck::Answer ShownFrameCheck::check() {
    const auto area = visibleArea();
    if (!area) return Answer::unviewable;  // unmapped, or off the screen
    const auto after = readContents(*area);
    if (!after) return Answer::notYet;
    const int screen = DefaultScreen(dpy_);
    const auto shown = readArea(RootWindow(dpy_, screen), DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen),
                                area->rootX, area->rootY, area->width, area->height);
    if (!shown) return Answer::notYet;
    // The window moved or changed size since: its earlier contents tell nothing here.
    const bool sameArea = beforeArea_ && beforeArea_->x == area->x && beforeArea_->y == area->y &&
                          beforeArea_->width == area->width && beforeArea_->height == area->height;
    static const Pixels none;
    return compareShownFrame(sameArea && before_ ? *before_ : none, *after, *shown) == ShownFrame::shown
               ? Answer::shown
               : Answer::notYet;
}

}  // namespace velra::x11
