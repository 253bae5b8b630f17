/*
 * Runs one colour pick from start to finish. show() takes the grabs, creates the loupe and starts
 * watching for events; processEvents() then moves or redraws the loupe until a left click or
 * Escape reaches finish(). That tears down the grab and loupe, stores the result and posts an idle
 * callback, through which completeNow() calls the handler. Failed grabs in show() also go through
 * finish(), so the handler does not run inside show().
 */
#include "platform/X11ScreenColourSampler.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <glib.h>

#include <algorithm>
#include <bit>

#include "platform/X11ScreenCapture.h"

namespace velra {

namespace x11 {

namespace {

constexpr int kLoupeSide = ScreenColourSampler::kLoupeCells * ScreenColourSampler::kLoupeCell;

// An opaque ARGB word as a pixel of a TrueColor visual.
unsigned long pixelFor(const Visual* visual, std::uint32_t argb) {
    // Scales 0..255 to the width of the mask, rounding to nearest, then shifts it into place. With
    // mask 0xF800 the shift is 11 and max is 31, so 128 becomes (128 * 31 + 127) / 255 = 16,
    // stored as 0x8000.
    auto channel = [](unsigned long mask, std::uint32_t eight) -> unsigned long {
        // An empty mask would give a shift as wide as the type, which is undefined.
        if (!mask) return 0;
        const int shift = std::countr_zero(mask);
        const unsigned long max = mask >> shift;
        return ((eight * max + 127) / 255) << shift;
    };
    return channel(visual->red_mask, (argb >> 16) & 0xFF) | channel(visual->green_mask, (argb >> 8) & 0xFF) |
           channel(visual->blue_mask, argb & 0xFF);
}

gboolean onComplete(gpointer self) {
    static_cast<ScreenColourSampler*>(self)->completeNow();
    return G_SOURCE_REMOVE;
}

}  // namespace

ScreenColourSampler::ScreenColourSampler() = default;

ScreenColourSampler::~ScreenColourSampler() {
    // The idle source holds a bare pointer to this object, so it must go first; a completion still
    // pending is dropped and its handler not called.
    if (idle_) g_source_remove(idle_);
    grab_.unwatch();
    grab_.ungrab();
    destroyLoupe();
}

void ScreenColourSampler::show(SelectionHandler handler) {
    handler_ = std::move(handler);
    if (!grab_.open()) return finish(std::nullopt);
    Display* d = grab_.display();
    const int screen = DefaultScreen(d);
    const ::Window root = RootWindow(d, screen);
    if (!grab_.grabPointer(root, ButtonPressMask | PointerMotionMask) || !grab_.grabKeyboard(root))
        return finish(std::nullopt);
    screen_ = std::make_unique<X11ScreenCaptureBackend>(1);

    XSetWindowAttributes attrs{};
    // Keeps the window manager from placing or decorating the loupe, so it lands exactly where
    // placeLoupe() puts it.
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(d, screen);
    attrs.border_pixel = WhitePixel(d, screen);
    attrs.event_mask = ExposureMask;
    loupe_ = XCreateWindow(d, root, 0, 0, kLoupeSide, kLoupeSide, 1, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    XClassHint hint{const_cast<char*>("velra-colour-loupe"), const_cast<char*>("Velra")};
    XSetClassHint(d, loupe_, &hint);
    gc_ = XCreateGC(d, loupe_, 0, nullptr);
    ::Window r = None, child = None;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // No motion event has arrived yet, so the starting position has to be asked for.
    XQueryPointer(d, root, &r, &child, &x, &y, &wx, &wy, &mask);
    // Positioned before mapping, so the loupe does not first appear at 0,0. What is drawn into the
    // unmapped window is lost; the Expose after mapping draws it again.
    placeLoupe(x, y);
    XMapRaised(d, loupe_);
    grab_.watch([this] { processEvents(); });
    XFlush(d);
}

void ScreenColourSampler::processEvents() {
    Display* d = grab_.display();
    bool moved = false, exposed = false;
    int x = pointerX_, y = pointerY_;
    // Drains the whole queue and keeps only the last motion, so a burst of pointer moves costs one
    // screen read and one redraw.
    while (d && XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        if (!isSampling()) continue;
        switch (event.type) {
            case MotionNotify:
                moved = true;
                x = event.xmotion.x_root;
                y = event.xmotion.y_root;
                break;
            case ButtonPress:
                if (event.xbutton.button != Button1) break;
                // Uses the press's own coordinates, since the motion gathered in this pass has not
                // been applied to pointerX_ and pointerY_.
                return finish(colourAt(event.xbutton.x_root, event.xbutton.y_root));
            case KeyPress:
                if (XLookupKeysym(&event.xkey, 0) == XK_Escape) return finish(std::nullopt);
                break;
            case Expose:
                exposed = true;
                break;
            default: break;
        }
    }
    // placeLoupe() redraws as well, so a move also answers any Expose.
    if (moved) placeLoupe(x, y);
    else if (exposed) drawLoupe();
}

void ScreenColourSampler::placeLoupe(int x, int y) {
    pointerX_ = x;
    pointerY_ = y;
    if (!loupe_) return;
    Display* d = grab_.display();
    const int screen = DefaultScreen(d);
    const int side = kLoupeSide + 2;  // with the border
    int lx = x + kLoupeGap, ly = y + kLoupeGap;
    // Flips to the other side when the loupe would cross the edge. With side 112 on a 1920 pixel
    // wide screen and the pointer at 1800, 1824 + 112 passes the edge, so lx becomes 1800 - 24 -
    // 112 = 1664.
    if (lx + side > DisplayWidth(d, screen)) lx = x - kLoupeGap - side;
    if (ly + side > DisplayHeight(d, screen)) ly = y - kLoupeGap - side;
    XMoveWindow(d, loupe_, lx, ly);
    drawLoupe();
}

void ScreenColourSampler::drawLoupe() {
    if (!loupe_ || !screen_) return;
    Display* d = grab_.display();
    const int half = kLoupeCells / 2;
    // Pixels past the screen's edge are not read: their cells stay black.
    const int screenW = DisplayWidth(d, DefaultScreen(d)), screenH = DisplayHeight(d, DefaultScreen(d));
    // The area reaches 5 pixels to each side of the pointer, clipped to the screen, with x1 and y1
    // exclusive. With the pointer at x = 2 it spans 0 to 7, and the first column is drawn at (0 -
    // 2 + 5) * 10 = 30, leaving three black columns on the left.
    const int x0 = std::max(0, pointerX_ - half), y0 = std::max(0, pointerY_ - half);
    const int x1 = std::min(screenW, pointerX_ + half + 1), y1 = std::min(screenH, pointerY_ + half + 1);
    auto* gc = static_cast<GC>(gc_);
    const Visual* visual = DefaultVisual(d, DefaultScreen(d));
    XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
    XFillRectangle(d, loupe_, gc, 0, 0, kLoupeSide, kLoupeSide);
    if (x1 > x0 && y1 > y0) {
        if (ImageRef area = screen_->grabRoot(x0, y0, x1 - x0, y1 - y0, false)) {
            for (int py = 0; py < area->pixelHeight(); ++py)
                for (int px = 0; px < area->pixelWidth(); ++px) {
                    XSetForeground(d, gc, pixelFor(visual, area->pixelAt(px, py)));
                    XFillRectangle(d, loupe_, gc, (x0 + px - pointerX_ + half) * kLoupeCell,
                                   (y0 + py - pointerY_ + half) * kLoupeCell, kLoupeCell, kLoupeCell);
                }
        }
    }
    // The pixel a click takes, framed black and white so it shows on any colour.
    const int c = half * kLoupeCell;
    // XDrawRectangle covers one pixel more than the size given. The centre cell spans 50 to 59, so
    // the black frame lies on 49 and 60 and the white one on 48 and 61, both outside the sampled
    // colour.
    XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
    XDrawRectangle(d, loupe_, gc, c - 1, c - 1, kLoupeCell + 1, kLoupeCell + 1);
    XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
    XDrawRectangle(d, loupe_, gc, c - 2, c - 2, kLoupeCell + 3, kLoupeCell + 3);
    XFlush(d);
}

std::optional<VelraSampledColour> ScreenColourSampler::colourAt(int x, int y) {
    if (!screen_) return std::nullopt;
    // The loupe never covers the pointer, so the root reads what the user sees there.
    ImageRef pixel = screen_->grabRoot(x, y, 1, 1, false);
    if (!pixel) return std::nullopt;
    const std::uint32_t argb = pixel->pixelAt(0, 0);
    return VelraSampledColour{
        {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0}, 1.0};
}

void ScreenColourSampler::finish(std::optional<VelraSampledColour> colour) {
    // Watching stops before the grab and loupe go, so no further event callback is scheduled
    // against them.
    grab_.unwatch();
    grab_.ungrab();
    destroyLoupe();
    screen_.reset();
    result_ = colour;
    // The handler may release this sampler: it runs from the main loop, never inside an X callback.
    if (!idle_) idle_ = g_idle_add(onComplete, this);
}

void ScreenColourSampler::completeNow() {
    // Matters when called directly: the posted callback must not fire later on a sampler the
    // handler may have ended.
    if (idle_) g_source_remove(idle_);
    idle_ = 0;
    SelectionHandler handler = std::move(handler_);
    // A moved-from std::function has an unspecified state; clearing it makes a second call do
    // nothing.
    handler_ = nullptr;
    const auto result = result_;
    if (handler) handler(result);  // last: it may end this sampler
}

void ScreenColourSampler::destroyLoupe() {
    Display* d = grab_.display();
    // Without a connection no loupe was ever created. The fields are zeroed below, so finish() and
    // the destructor can both call this.
    if (!d) return;
    if (gc_) XFreeGC(d, static_cast<GC>(gc_));
    gc_ = nullptr;
    if (loupe_) XDestroyWindow(d, loupe_);
    loupe_ = 0;
    XFlush(d);
}

}  // namespace x11
}  // namespace velra
