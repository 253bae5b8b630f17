#pragma once
// The crosshair overlay of an armed selection or window capture: an override-redirect window over
// the whole screen that holds the pointer, so the drag or click of the capture never reaches the
// presented page, and that shows the selection rectangle while the drag goes on: a frame of a dark
// and a light line, visible on any content, in a shaped window of its own (under a compositor also
// a light veil inside). The capture itself is decided by the event tap; this window only catches
// and shows.

#include <cstdint>

#include "core/Geometry.h"
#include "platform/X11InputGrab.h"

typedef struct _XDisplay Display;

namespace velra::x11 {

class CaptureOverlayWindow {
public:
    explicit CaptureOverlayWindow(double pointScale);
    ~CaptureOverlayWindow();
    CaptureOverlayWindow(const CaptureOverlayWindow&) = delete;
    CaptureOverlayWindow& operator=(const CaptureOverlayWindow&) = delete;

    // Maps the window and grabs the pointer. Gives up (and shows nothing) when another client holds
    // the pointer already: then the desktop's own interface is in charge.
    void show(bool selection, bool compositing);
    // Starts drawing the rectangle from `start` (points) to the pointer.
    void beginSelection(Point start);
    void hide();

    bool isShown() const { return window_ != 0; }
    unsigned long window() const { return window_; }

    // Handles the events that have arrived (the main loop calls it when the connection is readable).
    void processEvents();

    // The frame's window while a selection is drawn (tests look at it).
    unsigned long frameWindow() const { return frame_; }

private:
    void drawRectangle(int x0, int y0, int x1, int y1);
    void eraseRectangle();
    void paintFrame();

    InputGrab grab_;
    Display* display_ = nullptr;  // the grab's connection
    double scale_ = 1;
    unsigned long window_ = 0;
    void* gc_ = nullptr;
    void* frameGC_ = nullptr;
    bool selection_ = false;
    bool translucent_ = false;  // an ARGB window that draws the veil (compositing); else input only
    unsigned long frame_ = 0;   // the shaped window of the frame, over the overlay
    int frameWidth_ = 0, frameHeight_ = 0;
    bool selecting_ = false;
    int startX_ = 0, startY_ = 0;
    bool drawn_ = false;
    int drawnX0_ = 0, drawnY0_ = 0, drawnX1_ = 0, drawnY1_ = 0;
};

}  // namespace velra::x11
