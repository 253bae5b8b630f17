#include "platform/X11CaptureOverlay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>

namespace velra::x11 {

CaptureOverlayWindow::CaptureOverlayWindow(double pointScale) : scale_(pointScale < 1 ? 1 : pointScale) {}

CaptureOverlayWindow::~CaptureOverlayWindow() { hide(); }

void CaptureOverlayWindow::show(bool selection, bool compositing) {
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
        attrs.border_pixel = 0;
        window_ = XCreateWindow(display_, root, 0, 0, width, height, 0, 32, InputOutput, argb.visual,
                                CWOverrideRedirect | CWEventMask | CWCursor | CWColormap | CWBackPixel | CWBorderPixel,
                                &attrs);
        XFreeColormap(display_, attrs.colormap);
    } else {
        // Catches input only; the screen below stays as it is and the rectangle is drawn with XOR
        // straight onto the root, through every window.
        window_ = XCreateWindow(display_, root, 0, 0, width, height, 0, 0, InputOnly, CopyFromParent,
                                CWOverrideRedirect | CWEventMask | CWCursor, &attrs);
    }
    XClassHint hint{const_cast<char*>("velra-capture-overlay"), const_cast<char*>("Velra")};
    XSetClassHint(display_, window_, &hint);
    XMapRaised(display_, window_);
    if (!grab_.grabPointer(window_, ButtonPressMask | ButtonReleaseMask | PointerMotionMask)) {
        XDestroyWindow(display_, window_);
        XFlush(display_);
        window_ = 0;
        return;
    }
    XGCValues values{};
    if (translucent_) {
        gc_ = XCreateGC(display_, window_, 0, &values);
    } else {
        values.function = GXxor;
        values.foreground = WhitePixel(display_, screen) ^ BlackPixel(display_, screen);
        values.subwindow_mode = IncludeInferiors;
        values.line_width = std::max(1, static_cast<int>(std::lround(scale_)));
        gc_ = XCreateGC(display_, root, GCFunction | GCForeground | GCSubwindowMode | GCLineWidth, &values);
    }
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
    processEvents();
}

void CaptureOverlayWindow::processEvents() {
    if (!display_) return;
    bool moved = false;
    int x = 0, y = 0;
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (!isShown() || event.xany.window != window_) continue;
        if (event.type == MotionNotify) {
            moved = true;
            x = event.xmotion.x_root;
            y = event.xmotion.y_root;
        } else if (event.type == Expose && translucent_ && drawn_) {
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
    auto* gc = static_cast<GC>(gc_);
    if (translucent_) {
        // Premultiplied ARGB: a light veil with a white edge.
        XSetForeground(display_, gc, 0x33333333);
        XFillRectangle(display_, window_, gc, left, top, w, h);
        XSetForeground(display_, gc, 0xFFFFFFFF);
        XDrawRectangle(display_, window_, gc, left, top, w, h);
    } else {
        XDrawRectangle(display_, DefaultRootWindow(display_), gc, left, top, w, h);
    }
    drawn_ = true;
    drawnX0_ = x0;
    drawnY0_ = y0;
    drawnX1_ = x1;
    drawnY1_ = y1;
    XFlush(display_);
}

void CaptureOverlayWindow::eraseRectangle() {
    if (!drawn_ || !isShown()) return;
    drawn_ = false;
    const int left = std::min(drawnX0_, drawnX1_), top = std::min(drawnY0_, drawnY1_);
    const auto w = static_cast<unsigned>(std::abs(drawnX1_ - drawnX0_));
    const auto h = static_cast<unsigned>(std::abs(drawnY1_ - drawnY0_));
    if (translucent_) {
        const int pad = 2;
        XClearArea(display_, window_, left - pad, top - pad, w + 2 * pad + 1, h + 2 * pad + 1, False);
    } else {
        // XOR twice restores what was there.
        XDrawRectangle(display_, DefaultRootWindow(display_), static_cast<GC>(gc_), left, top, w, h);
    }
}

void CaptureOverlayWindow::hide() {
    if (!isShown()) return;
    eraseRectangle();
    grab_.ungrab();
    XDestroyWindow(display_, window_);
    window_ = 0;
    if (gc_) XFreeGC(display_, static_cast<GC>(gc_));
    gc_ = nullptr;
    grab_.unwatch();
    selecting_ = false;
    XFlush(display_);
}

}  // namespace velra::x11
