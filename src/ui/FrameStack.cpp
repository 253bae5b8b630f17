/*
 * Gives each child a rectangle computed during allocation and remembers it, so frameOf answers
 * from the last layout. A followed value that starts to move kicks the ticker, whose work is a new
 * allocation; that calls the frame functions again, and they read the value as it is then.
 * Children join through add and are unparented by release, which runs on the destroy signal and
 * again in the destructor.
 */
#include "ui/FrameStack.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace velra {

FrameStack::FrameStack()
    : Glib::ObjectBase("VelraFrameStack"),
      ticker_(
          *this,
          [this] {
              return std::any_of(followed_.begin(), followed_.end(), [](AnimatedValue* v) { return v->isAnimating(); });
          },
          [] { return AnimationTicker::Work::Allocate; }) {
    // Children go back while the widget is disposed: a managed stack's destructor runs too late.
    signal_destroy().connect([this] { release(); });
}

FrameStack::~FrameStack() { release(); }

// May run twice: the first call empties the lists, so the second finds nothing to disconnect or
// unparent.
void FrameStack::release() {
    for (auto& c : connections_) c.disconnect();
    connections_.clear();
    // A child that has been given another parent since is left there.
    for (auto& layer : layers_)
        if (layer.widget->get_parent() == this) layer.widget->unparent();
    layers_.clear();
}

void FrameStack::add(Gtk::Widget& child, FrameFn frame) {
    // GTK puts a new child last among its siblings and picks from the last one back, so clicks
    // meet the layers in the reverse of the order they are drawn in.
    child.set_parent(*this);
    layers_.push_back({&child, std::move(frame), {}});
    queue_allocate();
}

void FrameStack::follow(AnimatedValue& value) {
    // Kept as a plain pointer that the ticker reads on later frames, so the value must outlive its
    // use here.
    followed_.push_back(&value);
    connections_.push_back(value.signalChanged().connect([this] { ticker_.kick(); }));
}

void FrameStack::relayout() { queue_allocate(); }

void FrameStack::setNaturalSize(std::optional<Size> size) {
    natural_ = size;
    queue_resize();
}

void FrameStack::setClip(ClipFn clip) {
    clip_ = std::move(clip);
    // What is cut off takes no clicks either.
    set_overflow(clip_ ? Gtk::Overflow::HIDDEN : Gtk::Overflow::VISIBLE);
    queue_draw();
}

Rect FrameStack::frameOf(const Gtk::Widget& child) const {
    // A hidden child still reports the frame of its last visible layout; one not laid out yet, or
    // not in the stack, gives a default Rect.
    for (const auto& layer : layers_)
        if (layer.widget == &child) return layer.last;
    return {};
}

void FrameStack::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                               int& naturalBaseline) const {
    minimum = 0;
    // Rounded up, so a natural width of 27.2 asks for 28. The minimum stays 0, which lets a parent
    // give less.
    natural =
        natural_ ? int(std::ceil(orientation == Gtk::Orientation::HORIZONTAL ? natural_->width : natural_->height)) : 0;
    minimumBaseline = naturalBaseline = -1;
    // Children are measured as GTK requires before they are allocated; their sizes do not count.
    for (const auto& layer : layers_) {
        int cmin = 0, cnat = 0, b1 = -1, b2 = -1;
        if (layer.widget->get_visible()) layer.widget->measure(orientation, -1, cmin, cnat, b1, b2);
    }
}

void FrameStack::size_allocate_vfunc(int width, int height, int) {
    const Size bounds{double(width), double(height)};
    for (auto& layer : layers_) {
        if (!layer.widget->get_visible()) continue;
        const Rect r = layer.frame ? layer.frame(bounds) : Rect{0, 0, bounds.width, bounds.height};
        layer.last = r;
        // The small subtraction absorbs floating-point noise: 28.0000001 becomes 28 rather than
        // 29. A negative size becomes 0.
        const int w = std::max(0, int(std::ceil(r.width - 1e-6))), h = std::max(0, int(std::ceil(r.height - 1e-6)));
        // A child must be allocated at least its minimum size; a frame smaller than that cuts it.
        int minW = 0, minH = 0, nat = 0, b1 = -1, b2 = -1;
        layer.widget->measure(Gtk::Orientation::HORIZONTAL, -1, minW, nat, b1, b2);
        // Measured for the width the child is about to get, since wrapped text needs more height
        // in a narrower frame.
        layer.widget->measure(Gtk::Orientation::VERTICAL, std::max(w, minW), minH, nat, b1, b2);
        // A null transform means no offset. A translation keeps fractions of a point, which whole
        // allocation sizes cannot, and gtk_widget_allocate takes ownership of it.
        GskTransform* t = nullptr;
        if (r.x != 0 || r.y != 0) {
            const graphene_point_t p = GRAPHENE_POINT_INIT(float(r.x), float(r.y));
            t = gsk_transform_translate(t, &p);
        }
        gtk_widget_allocate(layer.widget->gobj(), std::max(w, minW), std::max(h, minH), -1, t);
    }
}

void FrameStack::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    // Asked once per draw and kept, so the push and the pop below agree even if the function would
    // answer differently a moment later.
    const std::optional<VelraShape> clip = clip_ ? clip_() : std::nullopt;
    if (clip) {
        const GskRoundedRect r = clip->roundedClip({0, 0, double(get_width()), double(get_height())});
        gtk_snapshot_push_rounded_clip(s, &r);
    }
    for (const auto& layer : layers_) snapshot_child(*layer.widget, snapshot);
    if (clip) gtk_snapshot_pop(s);
}

}  // namespace velra
