/*
 * Paints a shape and stacks one child widget over it inside a fixed requested size. GTK measures
 * the bin, allocates it, which places the child, and then takes a snapshot, where the shape goes
 * down first and the child on top. The child is a raw pointer that release() sets to null, so
 * layout and drawing both test it.
 */
#include "ui/ShapeBin.h"
#include "ui/RendererCache.h"

#include <gtk/gtk.h>

namespace velra {

ShapeBin::ShapeBin(Gtk::Widget& child, VelraShape shape, ShapeFill fill, std::optional<Gdk::RGBA> stroke, int width,
                   int height, ChildPlacement placement)
    : Glib::ObjectBase("VelraShapeBin"),
      child_(&child),
      shape_(std::move(shape)),
      fill_(fill),
      stroke_(stroke),
      width_(width),
      height_(height),
      placement_(placement) {
    child_->set_parent(*this);
    signal_destroy().connect([this] { release(); });
}

ShapeBin::~ShapeBin() { release(); }

// Runs from the destroy signal and again from the destructor; the second call finds child_ null
// and does nothing. The parent check leaves alone a child that now sits in another widget.
void ShapeBin::release() {
    if (child_ && child_->get_parent() == this) child_->unparent();
    child_ = nullptr;
}

void ShapeBin::measure_vfunc(Gtk::Orientation o, int, int& minimum, int& natural, int& minBaseline,
                             int& natBaseline) const {
    minimum = natural = o == Gtk::Orientation::HORIZONTAL ? width_ : height_;
    minBaseline = natBaseline = -1;
}

void ShapeBin::size_allocate_vfunc(int width, int height, int) {
    if (!child_) return;
    if (placement_ == ChildPlacement::fills) {
        child_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
        return;
    }
    // The height is measured for the natural width, so wrapping content gets a height that fits
    // it. In a 384 by 60 bin, a 100 by 20 child lands at (142, 20).
    int min = 0, w = 0, h = 0, b1 = 0, b2 = 0;
    child_->measure(Gtk::Orientation::HORIZONTAL, -1, min, w, b1, b2);
    child_->measure(Gtk::Orientation::VERTICAL, w, min, h, b1, b2);
    child_->size_allocate(Gtk::Allocation((width - w) / 2, (height - h) / 2, w, h), -1);
}

void ShapeBin::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const Rect b{0, 0, double(get_width()), double(get_height())};
    const graphene_rect_t area = GRAPHENE_RECT_INIT(-1, -1, float(b.width + 2), float(b.height + 2));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    std::optional<ShapeStroke> outline;
    if (stroke_) outline = ShapeStroke{*stroke_, 1};
    ShapeSurface::draw(cr, shape_, b, fill_, outline);
    cairo_destroy(cr);
    if (child_) snapshot_child(*child_, snapshot);
}

}  // namespace velra
