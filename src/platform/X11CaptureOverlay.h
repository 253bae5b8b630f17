#pragma once
// The crosshair overlay of an armed selection or window capture: an override-redirect window over
// the whole screen that holds the pointer, so the drag or click of the capture never reaches the
// presented page, and that draws the selection rectangle while the drag goes on. The capture
// itself is decided by the event tap; this window only catches and shows.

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

private:
    void drawRectangle(int x0, int y0, int x1, int y1);
    void eraseRectangle();

    InputGrab grab_;
    Display* display_ = nullptr;  // the grab's connection
    double scale_ = 1;
    unsigned long window_ = 0;
    void* gc_ = nullptr;
    bool selection_ = false;
    bool translucent_ = false;  // an ARGB window drawn by us (compositing) rather than XOR on the root
    bool selecting_ = false;
    int startX_ = 0, startY_ = 0;
    bool drawn_ = false;
    int drawnX0_ = 0, drawnY0_ = 0, drawnX1_ = 0, drawnY1_ = 0;
};

}  // namespace velra::x11
