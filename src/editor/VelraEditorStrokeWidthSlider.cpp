/*
 * Draws a value as a knob on a capsule track and turns pointer positions back into values. The
 * static functions hold the geometry in both directions, and drawing and dragging share them. A
 * gesture calls dragTo, which only writes the observable; the binding on that observable then asks
 * for the redraw, so changes made elsewhere move the knob as well.
 */
#include "editor/VelraEditorStrokeWidthSlider.h"

#include <gtkmm/gesturedrag.h>

#include <algorithm>

#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/ShapeSurface.h"

namespace velra {

double VelraEditorStrokeWidthSlider::fraction(double value, VelraStrokeWidthRange range) {
    // In the range 2 to 42 the value 12 gives 10 / 40 = 0.25. On a slider 216 wide the track
    // length is 178, which puts the knob's left edge at 44.5, and the dot is 4 + 24 * 0.25 = 10
    // across.
    return std::clamp((value - range.lower) / std::max(range.upper - range.lower, 0.001), 0.0, 1.0);
}

double VelraEditorStrokeWidthSlider::knobX(double value, VelraStrokeWidthRange range, double width) {
    return trackLength(width) * fraction(value, range);
}

double VelraEditorStrokeWidthSlider::dotDiameter(double value, VelraStrokeWidthRange range) {
    return 4 + 24 * fraction(value, range);
}

double VelraEditorStrokeWidthSlider::valueAt(double x, VelraStrokeWidthRange range, double width) {
    const double t = trackLength(width);
    // The pointer holds the knob by its centre, hence half a knob off: x = 63.5 gives 44.5, then
    // 44.5 / 178 = 0.25 and the value 12. Presses beyond either end give the bounds. The track
    // length is at least 1, so the division holds on a narrow slider.
    const double p = std::clamp(x - kKnob / 2, 0.0, t);
    return range.lower + (p / t) * (range.upper - range.lower);
}

VelraEditorStrokeWidthSlider::VelraEditorStrokeWidthSlider(Observable<double>& value, VelraStrokeWidthRange range)
    : Glib::ObjectBase("VelraEditorStrokeWidthSlider"), value_(value), range_(range) {
    // No minimum distance: the press itself sets the value.
    auto drag = Gtk::GestureDrag::create();
    // The handlers keep a bare pointer to the gesture; a counted reference inside its own handler
    // would keep it alive for good. Claiming the sequence takes the drag from other gestures, such
    // as a parent's.
    drag->signal_drag_begin().connect([this, d = drag.get()](double x, double) {
        d->set_state(Gtk::EventSequenceState::CLAIMED);
        dragTo(x);
    });
    drag->signal_drag_update().connect([this, d = drag.get()](double dx, double) {
        double x = 0, y = 0;
        // The update reports an offset from the press, not a position, so the start point is added
        // back.
        if (d->get_start_point(x, y)) dragTo(x + dx);
    });
    add_controller(drag);
    bindings_.onChange([this] { queue_draw(); }, value_);
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

VelraEditorStrokeWidthSlider::~VelraEditorStrokeWidthSlider() { bindings_.disconnect(); }

void VelraEditorStrokeWidthSlider::dragTo(double x) {
    // Before the first allocation the width is 0, and the natural width stands in.
    const double width = get_width() > 0 ? get_width() : kWidth;
    value_ = valueAt(x, range_, width);
}

void VelraEditorStrokeWidthSlider::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                                 int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = int(orientation == Gtk::Orientation::HORIZONTAL ? kWidth : kHeight);
    minimumBaseline = naturalBaseline = -1;
}

bool VelraEditorStrokeWidthSlider::contains_vfunc(double x, double y) const {
    // The corners outside the capsule take no presses.
    return VelraShape::capsule().contains({0, 0, double(get_width()), double(get_height())}, {x, y});
}

void VelraEditorStrokeWidthSlider::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const Rect b{0, 0, double(get_width()), double(get_height())};
    if (b.isEmpty()) return;
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    const Gdk::RGBA dark = colorFromHex("353535");
    ShapeSurface::draw(cr, VelraShape::capsule(), b, ShapeFill::solid(dark), std::nullopt);
    // The track's faint edge lies inside it.
    ShapeSurface::draw(cr, VelraShape::capsule(), b.insetBy(0.5, 0.5), std::nullopt,
                       ShapeStroke{withOpacity(colorFromHex("FFFFFF"), 0.04), 1});
    const double value = value_.get();
    const double knob = std::min(kKnob, b.height);
    const Rect knobRect{knobX(value, range_, b.width), (b.height - knob) / 2, knob, knob};
    ShapeSurface::draw(cr, VelraShape::circle(), knobRect, ShapeFill::solid(colorFromHex("FFFFFF")), std::nullopt);
    // At the upper end the dot is 28 wide in a knob of 38, which leaves a white ring of 5.
    const double dot = dotDiameter(value, range_);
    const Rect dotRect{knobRect.x + (knob - dot) / 2, knobRect.y + (knob - dot) / 2, dot, dot};
    ShapeSurface::draw(cr, VelraShape::circle(), dotRect, ShapeFill::solid(dark), std::nullopt);
    cairo_destroy(cr);
}

}  // namespace velra
