/*
 * Lays a full-size move handle under a small grab bar and animates the bar as the pointer comes
 * and goes. Enter and leave events set the near flag, which starts a spring on the nearness value;
 * the ticker runs while that value is animating, and each draw derives the bar's position and
 * opacity from it. The child handle is parented by hand, so it must be unparented before this
 * widget is gone.
 */
#include "ui/VelraQuickViewerWindowMoveHandle.h"

#include <gtkmm/snapshot.h>

#include "ui/VelraShape.h"

namespace velra {

VelraQuickViewerWindowMoveHandle::VelraQuickViewerWindowMoveHandle(bool isEditorMode)
    : isEditorMode_(isEditorMode), ticker_(*this, [this] { return nearness_.isAnimating(); }) {
    handle_ = Gtk::make_managed<VelraWindowMoveHandle>();
    handle_->set_parent(*this);
    // A managed widget's destructor runs after GTK disposed of it: the handle goes back then.
    signal_destroy().connect([this] {
        if (handle_) handle_->unparent();
        // Cleared so that the destructor does not unparent a second time, and allocation and
        // drawing skip the handle.
        handle_ = nullptr;
    });
    hover_ = Gtk::EventControllerMotion::create();
    hover_->signal_enter().connect([this](double, double) { setPointerNear(true); });
    hover_->signal_leave().connect([this] { setPointerNear(false); });
    add_controller(hover_);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);
}

VelraQuickViewerWindowMoveHandle::~VelraQuickViewerWindowMoveHandle() {
    if (handle_ && gobj()) handle_->unparent();
}

void VelraQuickViewerWindowMoveHandle::setEditorMode(bool isEditorMode) {
    if (isEditorMode == isEditorMode_) return;
    isEditorMode_ = isEditorMode;
    queue_resize();
}

void VelraQuickViewerWindowMoveHandle::setPointerNear(bool near) {
    // Repeated reports of the same state leave a running spring undisturbed.
    if (near == isPointerNear_) return;
    isPointerNear_ = near;
    nearness_.animateTo(near ? 1 : 0, Animation::spring(0.46, 0.92, 0.08));
    ticker_.kick();
}

void VelraQuickViewerWindowMoveHandle::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                                     int& minimumBaseline, int& naturalBaseline) const {
    const bool horizontal = orientation == Gtk::Orientation::HORIZONTAL;
    minimum = natural = isEditorMode_ ? (horizontal ? 72 : 14) : (horizontal ? 140 : 34);
    minimumBaseline = naturalBaseline = -1;
}

void VelraQuickViewerWindowMoveHandle::size_allocate_vfunc(int width, int height, int baseline) {
    if (handle_) handle_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

Rect VelraQuickViewerWindowMoveHandle::barFrame() const {
    // Centred across the width: 140 wide puts the bar at x = 47, the editor's 72 at x = 13. At
    // nearness 1 its top is at 9 and its bottom at 13, still inside the editor's height of 14.
    return {(get_width() - 46) / 2.0, 5 + barDrop(nearness()), 46, 4};
}

void VelraQuickViewerWindowMoveHandle::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (handle_) snapshot_child(*handle_, snapshot);
    const double p = nearness();
    const Rect bar = barFrame();
    GtkSnapshot* s = snapshot->gobj();
    // A colour node fills a plain rectangle, so the ends are rounded by the clip: radius 2 on a
    // bar 4 high makes them half circles.
    const GskRoundedRect shape = VelraShape::roundedRectangle(2).roundedClip(bar);
    gtk_snapshot_push_rounded_clip(s, &shape);
    // Opacity must be applied once only: at rest, 0.22 here and again in the parent would leave
    // about 0.05.
    const GdkRGBA white{1, 1, 1, blendedByParent_ ? 1.0f : static_cast<float>(barOpacity(p))};
    const graphene_rect_t barArea = GRAPHENE_RECT_INIT(float(bar.x), float(bar.y), float(bar.width), float(bar.height));
    gtk_snapshot_append_color(s, &white, &barArea);
    gtk_snapshot_pop(s);
}

}  // namespace velra
