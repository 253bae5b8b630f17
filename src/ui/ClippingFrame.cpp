/*
 * Keeps one child at a rectangle of its own and clips it to the frame's size. The setters store
 * the sizes and queue the work that a change calls for. Measuring, allocation, drawing and hit
 * testing read them back through currentFrameSize and currentContentRect, so a subclass that
 * overrides these changes all four together.
 */
#include "ui/ClippingFrame.h"

#include <gtk/gtk.h>

#include <cmath>

namespace velra {

ClippingFrame::ClippingFrame() : Glib::ObjectBase("VelraClippingFrame") {
    // The child's pointer input is cut where its drawing is.
    set_overflow(Gtk::Overflow::HIDDEN);
    signal_destroy().connect([this] { releaseChild(); });
}

ClippingFrame::ClippingFrame(Gtk::Widget& child) : ClippingFrame() { setChild(&child); }

ClippingFrame::~ClippingFrame() { releaseChild(); }

// Runs from both the destroy signal and the destructor; clearing child_ makes the second call do
// nothing.
void ClippingFrame::releaseChild() {
    if (child_ && child_->get_parent() == this) child_->unparent();
    child_ = nullptr;
}

void ClippingFrame::setChild(Gtk::Widget* child) {
    if (child_ == child) return;
    if (child_) child_->unparent();
    child_ = child;
    // GTK accepts only a widget that has no parent yet.
    if (child_) child_->set_parent(*this);
    queue_resize();
}

void ClippingFrame::setFrameSize(Size size) {
    size = {std::max(size.width, 0.0), std::max(size.height, 0.0)};
    if (size == frame_) return;
    // Compares the whole points that measure_vfunc asks for, and is true for a smaller size too.
    // From 40.2 to 40.8 both ask for 41, so a redraw is enough; from 40.8 to 41.3 the request
    // becomes 42.
    const bool grows = std::ceil(size.width) != std::ceil(frame_.width) || std::ceil(size.height) != std::ceil(frame_.height);
    frame_ = size;
    if (grows) queue_resize();
    queue_draw();
}

void ClippingFrame::setContentRect(Rect rect) {
    if (rect == content_) return;
    content_ = rect;
    // The content rectangle has no part in the requested size, so no new measuring is needed.
    queue_allocate();
}

Gtk::SizeRequestMode ClippingFrame::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void ClippingFrame::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                  int& natural_baseline) const {
    const Size frame = currentFrameSize();
    minimum = natural = int(std::ceil(orientation == Gtk::Orientation::HORIZONTAL ? frame.width : frame.height));
    minimum_baseline = natural_baseline = -1;
    // The child is measured too, as GTK asks of every container before it is allocated.
    if (child_ && child_->get_visible()) {
        int cmin = 0, cnat = 0, b1 = 0, b2 = 0;
        child_->measure(orientation, -1, cmin, cnat, b1, b2);
    }
}

void ClippingFrame::size_allocate_vfunc(int, int, int) {
    if (!child_ || !child_->get_visible()) return;
    // At least the child's minimum size, or GTK warns; a content smaller than that overflows into the cut.
    const Rect content = currentContentRect();
    int wmin = 0, wnat = 0, hmin = 0, hnat = 0, b1 = 0, b2 = 0;
    child_->measure(Gtk::Orientation::HORIZONTAL, -1, wmin, wnat, b1, b2);
    // The width is settled first because the height is measured for it: a content width of 200.4
    // with a minimum of 220 gives 220, and the height is then the one needed at 220.
    const int w = std::max(int(std::lround(content.width)), wmin);
    child_->measure(Gtk::Orientation::VERTICAL, w, hmin, hnat, b1, b2);
    const int h = std::max(int(std::lround(content.height)), hmin);
    const graphene_point_t origin = GRAPHENE_POINT_INIT(float(content.x), float(content.y));
    // The allocation takes over the transform, so it is not freed here.
    gtk_widget_allocate(child_->gobj(), w, h, -1, gsk_transform_translate(nullptr, &origin));
}

void ClippingFrame::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!child_) return;
    const double scale = std::max(get_scale_factor(), 1);
    const Size frame = currentFrameSize();
    const double w = roundToPixels(frame.width, scale), h = roundToPixels(frame.height, scale);
    if (w <= 0 || h <= 0) return;
    const graphene_rect_t clip = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    gtk_snapshot_push_clip(snapshot->gobj(), &clip);
    snapshot_child(*child_, snapshot);
    gtk_snapshot_pop(snapshot->gobj());
}

bool ClippingFrame::contains_vfunc(double x, double y) const {
    const Size frame = currentFrameSize();
    // Tests the exact size, not the rounded allocation: in a frame 40.3 high, a point at y 40.6 is
    // outside.
    return Rect{0, 0, frame.width, frame.height}.contains({x, y});
}

}  // namespace velra
