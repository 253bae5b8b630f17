/*
 * Holds one child in a frame whose height the caller sets. That height is used only for measuring,
 * so it moves the neighbours, while allocation gives the child the natural height it asks for at
 * the given width.
 */
#include "ui/OverflowFrame.h"

#include <cmath>

namespace velra {

OverflowFrame::OverflowFrame(const char* typeName) : Glib::ObjectBase(typeName) {
    signal_destroy().connect([this] { releaseChild(); });
}

OverflowFrame::~OverflowFrame() { releaseChild(); }

void OverflowFrame::releaseChild() {
    // A child that has since moved to another parent is left there.
    if (child_ && child_->get_parent() == this) child_->unparent();
    child_ = nullptr;
}

void OverflowFrame::setChild(Gtk::Widget* child) {
    if (child == child_) return;
    releaseChild();
    child_ = child;
    if (child_) child_->set_parent(*this);
    queue_resize();
}

void OverflowFrame::setFrameHeight(double height) {
    if (height == height_) return;
    height_ = height;
    queue_resize();
}

void OverflowFrame::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                  int& minimum_baseline, int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
    if (orientation == Gtk::Orientation::VERTICAL) {
        // A fractional height rounds up, so 12.3 asks for 13.
        minimum = natural = static_cast<int>(std::ceil(height_));
        return;
    }
    int b1 = -1, b2 = -1;
    if (child_) child_->measure(orientation, -1, minimum, natural, b1, b2);
}

void OverflowFrame::size_allocate_vfunc(int width, int, int) {
    if (!child_) return;
    int min = 0, natural = 0, b1 = -1, b2 = -1;
    child_->measure(Gtk::Orientation::VERTICAL, width, min, natural, b1, b2);
    // A child 80 high in a frame of 30 still gets 80 and reaches 50 past the bottom.
    child_->size_allocate(Gtk::Allocation(0, 0, width, natural), -1);
}

void OverflowFrame::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (child_) snapshot_child(*child_, snapshot);
}

}  // namespace velra
