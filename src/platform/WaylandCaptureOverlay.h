#pragma once
// Velra's own selection overlay on Wayland: a full-screen window over one monitor that shows the
// display image taken when the chord was pressed, frozen, and takes the drag of the selection (or
// the window pick) itself, so the gesture never reaches the presented page. It draws the dragged
// rectangle over a dimmed copy of the image and reports the left button's press and release, in
// points of the desktop, as the tap's mouse events.

#include <gtkmm/window.h>

#include <functional>
#include <optional>

#include "core/Geometry.h"
#include "core/Image.h"
#include "platform/EventTap.h"

namespace velra::wayland {

class CaptureOverlayWindow final : public Gtk::Window {
public:
    using EventHandler = std::function<void(const TapEvent&)>;

    // `frozen` is what the overlay shows, stretched over `monitor` (points); `onEvent` hears the
    // presses and releases; `onDragEnd` the dragged rectangle (points) just before the release.
    CaptureOverlayWindow(ImageRef frozen, const Glib::RefPtr<Gdk::Monitor>& monitor, Rect monitorBounds,
                         std::function<void(const Rect&)> onDragEnd, EventHandler onEvent);
    ~CaptureOverlayWindow() override;

    // The rectangle being dragged, in points of the desktop.
    std::optional<Rect> selection() const { return selection_; }
    const Rect& monitorBounds() const { return bounds_; }

    // One drag, in points of the window (the gesture calls these; tests too).
    void pressAt(Point windowPoint);
    void dragTo(Point windowPoint);
    void releaseAt(Point windowPoint);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Point desktopPoint(Point windowPoint) const { return {bounds_.x + windowPoint.x, bounds_.y + windowPoint.y}; }

    ImageRef frozen_;
    Glib::RefPtr<Gdk::Texture> texture_;
    Rect bounds_;
    std::function<void(const Rect&)> onDragEnd_;
    EventHandler onEvent_;
    std::optional<Point> start_;
    std::optional<Rect> selection_;
};

}  // namespace velra::wayland
