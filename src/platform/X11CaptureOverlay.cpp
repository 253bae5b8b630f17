/*
 * Puts a full-screen window over the desktop to hold the pointer and, for a selection, draws the
 * dragged rectangle from the motion events it gets. Showing creates the windows, grabs the pointer
 * and registers the event handler, all on the grab object's connection; beginning a selection then
 * fixes the start corner, and later motion redraws up to the newest position. The last drawn
 * corners are kept so that the veil can be cleared or repainted from them. A nonzero overlay
 * window id means shown.
 */
#include "platform/X11CaptureOverlay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>

namespace velra::x11 {

CaptureOverlayWindow::CaptureOverlayWindow(double pointScale) : scale_(pointScale < 1 ? 1 : pointScale) {}

CaptureOverlayWindow::~CaptureOverlayWindow() { hide(); }

void CaptureOverlayWindow::show(bool selection, bool compositing) {
    // Asking again for the mode already shown changes nothing; the other mode needs new windows,
    // because a window's class and depth are fixed at creation.
    if (isShown()) {
        if (selection == selection_) return;
        hide();
    }
    if (!grab_.open()) return;
    display_ = grab_.display();
    const int screen = DefaultScreen(display_);
    const ::Window root = RootWindow(display_, screen);
    const unsigned width = static_cast<unsigned>(DisplayWidth(display_, screen));
    const unsigned height = static_cast<unsigned>(DisplayHeight(display_, screen));
    const unsigned long cursor = grab_.crosshair();

    selection_ = selection;
    selecting_ = false;
    drawn_ = false;
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask;
    attrs.cursor = cursor;
    XVisualInfo argb{};
    translucent_ = selection && compositing && XMatchVisualInfo(display_, screen, 32, TrueColor, &argb);
    if (translucent_) {
        // Under a compositor the root cannot be drawn on visibly: draw into a clear ARGB window.
        attrs.colormap = XCreateColormap(display_, root, argb.visual, AllocNone);
        attrs.background_pixel = 0;
        // The default border is copied from the parent, which the server refuses with BadMatch
        // when the depths differ, so a border pixel is given even for a width of 0.
        attrs.border_pixel = 0;
        window_ = XCreateWindow(display_, root, 0, 0, width, height, 0, 32, InputOutput, argb.visual,
                                CWOverrideRedirect | CWEventMask | CWCursor | CWColormap | CWBackPixel | CWBorderPixel,
                                &attrs);
        XFreeColormap(display_, attrs.colormap);
    } else {
        // Catches input only; the screen below stays as it is.
        window_ = XCreateWindow(display_, root, 0, 0, width, height, 0, 0, InputOnly, CopyFromParent,
                                CWOverrideRedirect | CWEventMask | CWCursor, &attrs);
    }
    XClassHint hint{const_cast<char*>("velra-capture-overlay"), const_cast<char*>("Velra")};
    XSetClassHint(display_, window_, &hint);
    XMapRaised(display_, window_);
    if (selection) {
        // The frame: opaque lines in a window shaped to them, drawn the same with or without a
        // compositor, on any content. It takes no input; mapped when the drag begins.
        XSetWindowAttributes frameAttrs{};
        frameAttrs.override_redirect = True;
        frameAttrs.background_pixel = BlackPixel(display_, screen);
        frameAttrs.event_mask = ExposureMask;
        frame_ = XCreateWindow(display_, root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel | CWEventMask, &frameAttrs);
        XSetClassHint(display_, frame_, &hint);
        // Setting an empty list of rectangles leaves no input region, so the pointer passes
        // through the lines to the overlay window.
        XShapeCombineRectangles(display_, frame_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    }
    // A pointer grab needs a viewable window, so this follows the mapping. On failure the ids go
    // back to 0, meaning not shown; no drawing context exists yet to be freed.
    if (!grab_.grabPointer(window_, ButtonPressMask | ButtonReleaseMask | PointerMotionMask)) {
        if (frame_) XDestroyWindow(display_, frame_);
        XDestroyWindow(display_, window_);
        XFlush(display_);
        frame_ = 0;
        window_ = 0;
        return;
    }
    XGCValues values{};
    if (translucent_) gc_ = XCreateGC(display_, window_, 0, &values);
    if (frame_) frameGC_ = XCreateGC(display_, frame_, 0, &values);
    grab_.watch([this] { processEvents(); });
    XFlush(display_);
}

void CaptureOverlayWindow::beginSelection(Point start) {
    if (!isShown() || !selection_) return;
    eraseRectangle();
    selecting_ = true;
    startX_ = static_cast<int>(std::lround(start.x * scale_));
    startY_ = static_cast<int>(std::lround(start.y * scale_));
    ::Window root = None, child = None;
    int rx = startX_, ry = startY_, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    drawRectangle(startX_, startY_, rx, ry);
    // Waiting for the reply above may have moved events from the socket into Xlib's queue, where a
    // watch on the connection would not notice them, so they are handled here.
    processEvents();
}

void CaptureOverlayWindow::processEvents() {
    if (!display_) return;
    bool moved = false;
    int x = 0, y = 0;
    // Empties the queue before drawing for motion: of several moves only the last position is
    // kept, which costs one redraw per batch. Events that arrive after hiding are taken out and
    // dropped.
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (!isShown()) continue;
        if (event.xany.window == frame_ && frame_) {
            if (event.type == Expose && event.xexpose.count == 0) paintFrame();
            continue;
        }
        if (event.xany.window != window_) continue;
        if (event.type == MotionNotify) {
            moved = true;
            x = event.xmotion.x_root;
            y = event.xmotion.y_root;
        } else if (event.type == Expose && translucent_ && drawn_) {
            // Clearing the flag makes the redraw skip its erase step, as the server has already
            // refilled the exposed part with the clear background.
            drawn_ = false;
            drawRectangle(drawnX0_, drawnY0_, drawnX1_, drawnY1_);
        }
    }
    if (moved && selecting_) drawRectangle(startX_, startY_, x, y);
}

void CaptureOverlayWindow::drawRectangle(int x0, int y0, int x1, int y1) {
    if (!isShown()) return;
    eraseRectangle();
    const int left = std::min(x0, x1), top = std::min(y0, y1);
    const auto w = static_cast<unsigned>(std::abs(x1 - x0)), h = static_cast<unsigned>(std::abs(y1 - y0));
    if (translucent_) {
        // Premultiplied ARGB: a light veil over what is selected.
        auto* gc = static_cast<GC>(gc_);
        // 0x33 is 51 of 255, so alpha and each colour stand at 20 percent, which premultiplied
        // means white at one fifth opacity.
        XSetForeground(display_, gc, 0x33333333);
        XFillRectangle(display_, window_, gc, left, top, w, h);
    }
    if (frame_) {
        // A dark line outside a light one, each a device line wide, around the rectangle's pixels.
        const int line = std::max(1, static_cast<int>(std::lround(scale_)));
        // The extra 1 counts both end pixels. At a scale of 2, a drag from x 100 to 300 gives w =
        // 200 and a width of 200 + 1 + 4 = 205, from 98 to 302: the dark line takes 98 and 99, the
        // light one 100 and 101.
        frameWidth_ = static_cast<int>(w) + 1 + 2 * line;
        frameHeight_ = static_cast<int>(h) + 1 + 2 * line;
        const int ring = 2 * line;
        XRectangle bands[4];
        int count = 0;
        // With no room for a hole the frame is one solid block; otherwise the side bands' height
        // could fall below zero and wrap when made unsigned. An empty rectangle at a scale of 2 is
        // 5 wide, within the limit of 8.
        if (frameWidth_ <= 2 * ring || frameHeight_ <= 2 * ring) {
            bands[count++] = {0, 0, static_cast<unsigned short>(frameWidth_), static_cast<unsigned short>(frameHeight_)};
        } else {
            const auto fw = static_cast<unsigned short>(frameWidth_);
            const auto r = static_cast<unsigned short>(ring);
            bands[count++] = {0, 0, fw, r};
            bands[count++] = {0, static_cast<short>(frameHeight_ - ring), fw, r};
            bands[count++] = {0, static_cast<short>(ring), r, static_cast<unsigned short>(frameHeight_ - 2 * ring)};
            bands[count++] = {static_cast<short>(frameWidth_ - ring), static_cast<short>(ring), r,
                              static_cast<unsigned short>(frameHeight_ - 2 * ring)};
        }
        XMoveResizeWindow(display_, frame_, left - line, top - line, static_cast<unsigned>(frameWidth_),
                          static_cast<unsigned>(frameHeight_));
        XShapeCombineRectangles(display_, frame_, ShapeBounding, 0, 0, bands, count, ShapeSet, Unsorted);
        XMapRaised(display_, frame_);
        paintFrame();
    }
    drawn_ = true;
    drawnX0_ = x0;
    drawnY0_ = y0;
    drawnX1_ = x1;
    drawnY1_ = y1;
    XFlush(display_);
}

void CaptureOverlayWindow::paintFrame() {
    if (!frame_ || !frameGC_ || frameWidth_ <= 0 || frameHeight_ <= 0) return;
    auto* gc = static_cast<GC>(frameGC_);
    const int line = std::max(1, static_cast<int>(std::lround(scale_)));
    const int screen = DefaultScreen(display_);
    XSetForeground(display_, gc, BlackPixel(display_, screen));
    // Black fills the whole frame, but the bounding shape shows only the outer bands; the light
    // lines then cover the inner half of them.
    XFillRectangle(display_, frame_, gc, 0, 0, static_cast<unsigned>(frameWidth_), static_cast<unsigned>(frameHeight_));
    const int innerW = frameWidth_ - 2 * line, innerH = frameHeight_ - 2 * line;
    if (innerW <= 0 || innerH <= 0) return;
    XSetForeground(display_, gc, WhitePixel(display_, screen));
    XRectangle light[4] = {
        {static_cast<short>(line), static_cast<short>(line), static_cast<unsigned short>(innerW),
         static_cast<unsigned short>(line)},
        {static_cast<short>(line), static_cast<short>(frameHeight_ - 2 * line), static_cast<unsigned short>(innerW),
         static_cast<unsigned short>(line)},
        {static_cast<short>(line), static_cast<short>(line), static_cast<unsigned short>(line),
         static_cast<unsigned short>(innerH)},
        {static_cast<short>(frameWidth_ - 2 * line), static_cast<short>(line), static_cast<unsigned short>(line),
         static_cast<unsigned short>(innerH)}};
    XFillRectangles(display_, frame_, gc, light, 4);
}

void CaptureOverlayWindow::eraseRectangle() {
    if (!drawn_ || !isShown()) return;
    drawn_ = false;
    if (!translucent_) return;  // the frame's window is moved, not erased
    const int left = std::min(drawnX0_, drawnX1_), top = std::min(drawnY0_, drawnY1_);
    const auto w = static_cast<unsigned>(std::abs(drawnX1_ - drawnX0_));
    const auto h = static_cast<unsigned>(std::abs(drawnY1_ - drawnY0_));
    // The 1 added takes in the far edge and also keeps a zero size away from XClearArea, which
    // would read it as everything up to the window's edge.
    XClearArea(display_, window_, left, top, w + 1, h + 1, False);
}

void CaptureOverlayWindow::hide() {
    if (!isShown()) return;
    eraseRectangle();
    grab_.ungrab();
    if (frame_) XDestroyWindow(display_, frame_);
    frame_ = 0;
    frameWidth_ = frameHeight_ = 0;
    XDestroyWindow(display_, window_);
    window_ = 0;
    // A drawing context is a server resource of its own and outlives the window it was made for,
    // so it is freed separately.
    if (gc_) XFreeGC(display_, static_cast<GC>(gc_));
    gc_ = nullptr;
    if (frameGC_) XFreeGC(display_, static_cast<GC>(frameGC_));
    frameGC_ = nullptr;
    grab_.unwatch();
    selecting_ = false;
    XFlush(display_);
}

}  // namespace velra::x11
