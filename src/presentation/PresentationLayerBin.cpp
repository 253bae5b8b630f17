/*
 * Wraps one child and changes how it is painted without changing its layout. Measuring and
 * allocation go through to the child, while offset, scale and blur are applied in the snapshot, so
 * their setters ask for a redraw and not for a new layout. The bin parents the child when it is
 * set, which makes unparenting its duty on replacement and destruction.
 */
#include "presentation/PresentationLayerBin.h"

#include <gtk/gtk.h>

#include "ui/RendererCache.h"

namespace velra {

PresentationLayerBin::PresentationLayerBin() : Glib::ObjectBase("VelraPresentationLayerBin") {}

PresentationLayerBin::~PresentationLayerBin() {
    if (child_) child_->unparent();
}

// The old child is released before the new one is attached. A new child must not have a parent
// yet; null leaves the bin empty, measuring 0 x 0.
void PresentationLayerBin::setChild(Gtk::Widget* child) {
    if (child_ == child) return;
    if (child_) child_->unparent();
    child_ = child;
    if (child_) child_->set_parent(*this);
    queue_resize();
}

void PresentationLayerBin::setOffsetY(double offset) {
    if (offsetY_ == offset) return;
    offsetY_ = offset;
    queue_draw();
}

void PresentationLayerBin::setScaleX(double scale) {
    if (scaleX_ == scale) return;
    scaleX_ = scale;
    queue_draw();
}

void PresentationLayerBin::setBlurRadius(double radius) {
    if (blurRadius_ == radius) return;
    blurRadius_ = radius;
    queue_draw();
}

Gtk::SizeRequestMode PresentationLayerBin::get_request_mode_vfunc() const {
    return child_ ? child_->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void PresentationLayerBin::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                         int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
    if (child_ && child_->get_visible()) {
        child_->measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
        // The child's baselines are dropped, so the layer reports none to its parent.
        minimumBaseline = naturalBaseline = -1;
    }
}

void PresentationLayerBin::size_allocate_vfunc(int width, int height, int baseline) {
    if (child_ && child_->get_visible()) child_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

void PresentationLayerBin::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!child_) return;
    GtkSnapshot* s = snapshot->gobj();
    const float w = static_cast<float>(get_width()), h = static_cast<float>(get_height());
    gtk_snapshot_save(s);
    graphene_point_t offset = GRAPHENE_POINT_INIT(0.f, static_cast<float>(offsetY_));
    gtk_snapshot_translate(s, &offset);
    // Scales about the centre by moving the origin there and back. At a width of 100 and a scale
    // of 0.82 the left edge lands at 50 - 50 * 0.82 = 9.
    if (scaleX_ != 1) {
        graphene_point_t centre = GRAPHENE_POINT_INIT(w / 2, h / 2);
        graphene_point_t back = GRAPHENE_POINT_INIT(-w / 2, -h / 2);
        gtk_snapshot_translate(s, &centre);
        gtk_snapshot_scale(s, static_cast<float>(scaleX_), 1.f);
        gtk_snapshot_translate(s, &back);
    }
    if (blurRadius_ > 0.01) {
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
        // Keeps the blur from spilling beyond the bin's own box.
        gtk_snapshot_push_clip(s, &bounds);
        snapshot_child(*child_, snapshot);
        // The radius is a deviation; the node's strength differs between the renderers.
        gtk_snapshot_push_blur(s, blurNodeRadius(GTK_WIDGET(gobj()), blurRadius_));
        snapshot_child(*child_, snapshot);
        // Closes the blur first and then the clip, in the reverse order of the pushes.
        gtk_snapshot_pop(s);
        gtk_snapshot_pop(s);
    } else {
        snapshot_child(*child_, snapshot);
    }
    gtk_snapshot_restore(s);
}

}  // namespace velra
