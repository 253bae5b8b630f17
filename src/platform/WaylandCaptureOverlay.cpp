/*
 * Turns one primary-button drag over a frozen screen image into a rectangle and mouse events in
 * desktop points. The gesture set up in the constructor feeds pressAt, dragTo and releaseAt in
 * that order, and these convert window points to desktop points. They share start_, set only while
 * a drag runs, and selection_, which outlives the release so the rectangle stays drawn. Each
 * change queues a redraw, and snapshot_vfunc paints from selection_ alone.
 */
#include "platform/WaylandCaptureOverlay.h"

#include <gtkmm/gesturedrag.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>

#include "platform/ImageTexture.h"

namespace velra::wayland {

CaptureOverlayWindow::CaptureOverlayWindow(ImageRef frozen, const Glib::RefPtr<Gdk::Monitor>& monitor,
                                           Rect monitorBounds, std::function<void(const Rect&)> onDragEnd,
                                           EventHandler onEvent)
    : frozen_(std::move(frozen)),
      texture_(textureOf(frozen_)),
      bounds_(monitorBounds),
      onDragEnd_(std::move(onDragEnd)),
      onEvent_(std::move(onEvent)) {
    set_title("Velra capture");
    set_decorated(false);
    set_cursor(Gdk::Cursor::create("crosshair"));
    set_default_size(static_cast<int>(std::lround(bounds_.width)), static_cast<int>(std::lround(bounds_.height)));

    auto drag = Gtk::GestureDrag::create();
    drag->set_button(GDK_BUTTON_PRIMARY);
    drag->signal_drag_begin().connect([this](double x, double y) { pressAt({x, y}); });
    // The handler holds a raw pointer because a RefPtr to the gesture inside its own signal would
    // keep it alive for ever. Updates carry offsets from the press, so a press at (100, 50) with
    // offset (-30, 20) means the pointer is at (70, 70).
    drag->signal_drag_update().connect([this, d = drag.get()](double dx, double dy) {
        double x = 0, y = 0;
        if (d->get_start_point(x, y)) dragTo({x + dx, y + dy});
    });
    drag->signal_drag_end().connect([this, d = drag.get()](double dx, double dy) {
        double x = 0, y = 0;
        if (d->get_start_point(x, y)) releaseAt({x + dx, y + dy});
    });
    add_controller(drag);

    // Closed by the desktop: the armed capture ends as Escape would end it.
    signal_close_request().connect(
        [this] {
            TapEvent escape;
            escape.kind = TapEvent::Kind::keyDown;
            escape.key = TapKey::escape;
            if (onEvent_) onEvent_(escape);
            // True, from a handler connected ahead of the default one, keeps GTK from destroying
            // the window here; closing is left to whoever hears the Escape.
            return true;
        },
        false);

    if (monitor)
        fullscreen_on_monitor(monitor);
    else
        fullscreen();
}

CaptureOverlayWindow::~CaptureOverlayWindow() = default;

void CaptureOverlayWindow::pressAt(Point p) {
    start_ = p;
    const Point d = desktopPoint(p);
    selection_ = Rect{d.x, d.y, 0, 0};
    queue_draw();
    TapEvent down;
    down.kind = TapEvent::Kind::leftMouseDown;
    down.location = d;
    if (onEvent_) onEvent_(down);
}

void CaptureOverlayWindow::dragTo(Point p) {
    if (!start_) return;
    const Point a = desktopPoint(*start_), b = desktopPoint(p);
    // Works for a drag in any direction: on a monitor at (1920, 0), dragging from (300, 200) to
    // (100, 250) gives x 2020, y 200, width 200, height 50.
    selection_ = Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
    queue_draw();
}

void CaptureOverlayWindow::releaseAt(Point p) {
    // Must come before start_ is reset, since dragTo ignores points without a start. A plain click
    // ends with a rectangle of zero size, which is still reported.
    dragTo(p);
    start_.reset();
    if (selection_ && onDragEnd_) onDragEnd_(*selection_);
    TapEvent up;
    up.kind = TapEvent::Kind::leftMouseUp;
    up.location = desktopPoint(p);
    // Last: the capture may close this window in answer.
    if (onEvent_) onEvent_(up);
}

void CaptureOverlayWindow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const float w = static_cast<float>(get_width()), h = static_cast<float>(get_height());
    const graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, w, h);
    GtkSnapshot* s = snapshot->gobj();
    if (texture_) gtk_snapshot_append_texture(s, texture_->gobj(), &all);
    // Dimmed, so the frozen screen reads as the capture's and not as the live desktop.
    const GdkRGBA veil{0, 0, 0, 0.35f};
    gtk_snapshot_append_color(s, &veil, &all);
    if (!selection_ || selection_->width < 1 || selection_->height < 1) return;
    // Back from desktop points to window points, which the snapshot draws in.
    const graphene_rect_t picked = GRAPHENE_RECT_INIT(static_cast<float>(selection_->x - bounds_.x),
                                                      static_cast<float>(selection_->y - bounds_.y),
                                                      static_cast<float>(selection_->width),
                                                      static_cast<float>(selection_->height));
    // The whole texture is drawn again through a clip, not scaled into the rectangle, so the
    // undimmed part lines up with the dimmed image around it.
    gtk_snapshot_push_clip(s, &picked);
    if (texture_) gtk_snapshot_append_texture(s, texture_->gobj(), &all);
    gtk_snapshot_pop(s);
    GskRoundedRect outline;
    gsk_rounded_rect_init_from_rect(&outline, &picked, 0);
    const float widths[4] = {1, 1, 1, 1};
    const GdkRGBA white{1, 1, 1, 0.9f};
    const GdkRGBA colours[4] = {white, white, white, white};
    gtk_snapshot_append_border(s, &outline, widths, colours);
}

}  // namespace velra::wayland
