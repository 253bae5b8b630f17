#include "ui/ContentShapeButton.h"

namespace velra {

ContentShapeButton::ContentShapeButton(std::optional<VelraShape> contentShape)
    : Glib::ObjectBase("VelraContentShapeButton"), contentShape_(std::move(contentShape)) {}

bool ContentShapeButton::takesPointerAt(double x, double y) const {
    const Rect bounds{0, 0, double(get_width()), double(get_height())};
    if (!bounds.contains({x, y})) return false;
    return !contentShape_ || contentShape_->contains(bounds, {x, y});
}

void ContentShapeButton::setLabel(Gtk::Widget& label) {
    // GTK picks children before asking their parent: a targetable label would take the corners
    // back from the shape.
    label.set_can_target(false);
    set_child(label);
}

bool ContentShapeButton::contains_vfunc(double x, double y) const { return takesPointerAt(x, y); }

}  // namespace velra
