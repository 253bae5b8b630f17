#include "ui/EffectBin.h"

#include <gtk/gtk.h>

namespace velra {

EffectBin::EffectBin() : EffectBin(static_cast<EffectModel*>(nullptr)) {}

EffectBin::EffectBin(EffectModel* external)
    : Glib::ObjectBase("VelraEffectBin"),
      model_(external ? *external : ownModel_),
      ticker_(
          *this, [this] { return model_.isAnimating(); },
          [this] { return model_.isMovingGeometry() ? AnimationTicker::Work::Allocate : AnimationTicker::Work::Draw; }) {
    modelChanged_ = model_.signalChanged().connect([this] { onModelChanged(); });
    // A managed bin's C++ destructor runs only after GTK has finalised it; give the child back while
    // the widget is disposed, or GTK finalises a parent that still has children.
    signal_destroy().connect([this] {
        modelChanged_.disconnect();
        releaseChild();
    });
}

void EffectBin::releaseChild() {
    if (child_ && child_->get_parent() == this) child_->unparent();
    child_ = nullptr;
}

EffectBin::EffectBin(Gtk::Widget& child) : EffectBin() { setChild(&child); }

EffectBin::EffectBin(Gtk::Widget& child, EffectModel& model) : EffectBin(&model) { setChild(&child); }

EffectBin::~EffectBin() {
    modelChanged_.disconnect();
    releaseChild();
}

void EffectBin::setChild(Gtk::Widget* child) {
    if (child_ == child) return;
    if (child_) child_->unparent();
    child_ = child;
    if (child_) {
        child_->set_parent(*this);
        child_->set_can_target(model_.target().opacity > 0);
    }
    queue_resize();
}

void EffectBin::onModelChanged() {
    if (child_) child_->set_can_target(model_.target().opacity > 0);
    ticker_.kick();
}

Gtk::SizeRequestMode EffectBin::get_request_mode_vfunc() const {
    return child_ ? child_->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void EffectBin::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                              int& minimum_baseline, int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
    if (child_ && child_->get_visible())
        child_->measure(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
}

void EffectBin::size_allocate_vfunc(int width, int height, int baseline) {
    if (!child_ || !child_->get_visible()) return;
    const Effect e = model_.current();
    GskTransform* t = nullptr;
    if (e.offsetX != 0 || e.offsetY != 0) {
        const graphene_point_t p = GRAPHENE_POINT_INIT(static_cast<float>(e.offsetX), static_cast<float>(e.offsetY));
        t = gsk_transform_translate(t, &p);
    }
    if (e.scale != 1) {
        const Point anchor = e.scaleAnchor.in({0, 0, double(width), double(height)});
        const graphene_point_t c = GRAPHENE_POINT_INIT(float(anchor.x), float(anchor.y));
        const graphene_point_t back = GRAPHENE_POINT_INIT(float(-anchor.x), float(-anchor.y));
        t = gsk_transform_translate(t, &c);
        t = gsk_transform_scale(t, static_cast<float>(e.scale), static_cast<float>(e.scale));
        t = gsk_transform_translate(t, &back);
    }
    gtk_widget_allocate(child_->gobj(), width, height, baseline, t);
}

void EffectBin::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!child_) return;
    const Effect e = model_.current();
    // Drawn from 0.001 up: a view prewarmed at that opacity gets its pictures ready unseen.
    if (e.opacity < 0.001) return;
    GtkSnapshot* s = snapshot->gobj();
    int pushes = 0;
    if (e.clipRadius >= 0) {
        GskRoundedRect clip;
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
        const float r = static_cast<float>(e.clipRadius);
        const graphene_size_t corner = GRAPHENE_SIZE_INIT(r, r);
        gsk_rounded_rect_init(&clip, &bounds, &corner, &corner, &corner, &corner);
        gsk_rounded_rect_normalize(&clip);
        gtk_snapshot_push_rounded_clip(s, &clip);
        ++pushes;
    }
    if (e.opacity < 0.999) {
        gtk_snapshot_push_opacity(s, e.opacity);
        ++pushes;
    }
    if (e.blur > 0.01) {
        gtk_snapshot_push_blur(s, gskBlurRadius(e.blur));
        ++pushes;
    }
    gtk_widget_snapshot_child(gobj(), child_->gobj(), s);
    while (pushes--) gtk_snapshot_pop(s);
}

}  // namespace velra
