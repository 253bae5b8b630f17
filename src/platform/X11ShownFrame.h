#pragma once
// Whether the screen shows a window's latest contents under a compositing manager. A paint proves
// nothing there: the compositor draws the screen from the window's pixmap in its own time, and
// not every compositor tells the toolkit when it has (xcompmgr sends no frame-drawn messages). The
// screen is its own proof: where the window shows, it must hold the new contents and nothing of
// what the window held before the change.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/X11SharedImage.h"

typedef struct _XDisplay Display;

namespace velra::x11 {

// Premultiplied ARGB32 pixels of one rectangle.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> data;
};

// `before` and `after`: the window's contents before and after the change; `screen`: what the
// screen shows where the window lies, all of one size. Only opaque pixels of the window count.
enum class ShownFrame { shown, notYet };
ShownFrame compareShownFrame(const Pixels& before, const Pixels& after, const Pixels& screen);

class ShownFrameCheck {
public:
    // Keeps the window's contents as they are now, before the change is painted.
    ShownFrameCheck(Display* dpy, unsigned long window);
    ~ShownFrameCheck();
    ShownFrameCheck(const ShownFrameCheck&) = delete;
    ShownFrameCheck& operator=(const ShownFrameCheck&) = delete;

    enum class Answer {
        shown,      // the screen shows the window's present contents
        notYet,     // the screen still shows older ones, or the window's part of it is covered
        unviewable  // nothing of the window is on the screen
    };
    // Once the change has been painted into the window.
    Answer check();

private:
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;  // window coordinates
        int rootX = 0, rootY = 0;
    };
    // The part of the window on the screen; none while it is not viewable.
    std::optional<Area> visibleArea();
    std::optional<Pixels> readContents(const Area& area);
    std::optional<Pixels> readArea(unsigned long drawable, void* visual, int depth, int x, int y, int width,
                                   int height);

    Display* dpy_;
    unsigned long window_;
    std::optional<Area> beforeArea_;
    std::optional<Pixels> before_;
    void* visual_ = nullptr;  // the window's (an Xlib Visual)
    int depth_ = 0;
    SharedImageReader shared_;
};

}  // namespace velra::x11
