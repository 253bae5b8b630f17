#pragma once
// The main window's sizer as the views that resize the window see it: the window shell implements
// it (WindowSizeManager), and a view or a test needs no more than this.

#include <functional>
#include <optional>

#include "core/Observable.h"

namespace velra {

// What the views that resize the main window need of its sizer; tests put a fake in its place.
class MainWindowSizer {
public:
    virtual ~MainWindowSizer() = default;

    Observable<bool> isResizing{false};
    // The running resize makes the window taller by more than half a point.
    Observable<bool> isExpanding{false};

    // Animates the main window to the content height. Without a duration it runs 0.82 s. curve: the
    // shared Bezier; false: the spring. The completion runs on a later turn once the window has the
    // height; it may never run (no window, or the resize was interrupted by another).
    virtual void resizeToHeight(double height, std::optional<double> duration = std::nullopt, bool curve = true,
                                std::function<void()> completion = {}) = 0;
};

}  // namespace velra
