/*
 * Lays out and paints a 62 × 40 switch from one animated progress value held by the model. A
 * change of state makes the model signal, which kicks the ticker for as long as the spring moves.
 * size_allocate_vfunc places the knob from that progress, and snapshot_vfunc takes the fill's
 * opacity and hole from it. Both measure from origin(), so hole and knob stay aligned when the
 * widget is given more room.
 */
#include "ui/ChromeShadowToggle.h"

#include <gtk/gtk.h>

#include "ui/RendererCache.h"
#include "ui/ToggleCapsuleCutoutShape.h"

namespace velra {

namespace {

constexpr Size kSize = ChromeShadowToggleModel::size;

// The switch keeps its 62 × 40 in the middle of whatever it is given.
Point origin(int width, int height) { return {(width - kSize.width) / 2, (height - kSize.height) / 2}; }

}  // namespace

// The ticker asks for allocation, not just drawing, because the knob's position is worked out in
// size_allocate_vfunc.
ChromeShadowToggle::ChromeShadowToggle(bool isOn, double canvasHeight)
    : Glib::ObjectBase("ChromeShadowToggle"),
      model_(isOn),
      knob_(canvasHeight),
      ticker_(*this, [this] { return model_.isAnimating(); }, [] { return AnimationTicker::Work::Allocate; }) {
    set_can_target(false);
    knob_.set_parent(*this);
    model_.signalChanged().connect([this] { ticker_.kick(); });
    signal_destroy().connect([this] {
        // The destructor makes the same test, so whichever runs second finds the knob already
        // unparented.
        if (knob_.get_parent() == this) knob_.unparent();
    });
}

ChromeShadowToggle::~ChromeShadowToggle() {
    if (knob_.get_parent() == this) knob_.unparent();
}

Gtk::SizeRequestMode ChromeShadowToggle::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void ChromeShadowToggle::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                       int& minimum_baseline, int& natural_baseline) const {
    minimum = natural = int(orientation == Gtk::Orientation::HORIZONTAL ? kSize.width : kSize.height);
    minimum_baseline = natural_baseline = -1;
    int kmin = 0, knat = 0, b1 = 0, b2 = 0;
    // The result is dropped: GTK warns when a child is allocated without having been measured.
    knob_.measure(orientation, -1, kmin, knat, b1, b2);
}

void ChromeShadowToggle::size_allocate_vfunc(int width, int height, int) {
    const Point o = origin(width, height);
    const Point c = model_.knobCenter();
    const double r = ChromeShadowToggleModel::knobDiameter / 2;
    // From centre to top left corner: in a 62 × 40 widget the knob sits at (6, 6) when off, 20 -
    // 14, and at (28, 6) when on.
    const graphene_point_t at = GRAPHENE_POINT_INIT(float(o.x + c.x - r), float(o.y + c.y - r));
    const int d = int(ChromeShadowToggleModel::knobDiameter);
    gtk_widget_allocate(GTK_WIDGET(knob_.gobj()), d, d, -1, gsk_transform_translate(nullptr, &at));
}

void ChromeShadowToggle::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Point o = origin(get_width(), get_height());
    const Rect track{o.x, o.y, kSize.width, kSize.height};
    // One point of margin on each side, since half of the outline's 1 point stroke falls outside
    // the track.
    const graphene_rect_t area = GRAPHENE_RECT_INIT(float(track.x - 1), float(track.y - 1), float(track.width + 2),
                                                    float(track.height + 2));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
    // Track: the panels' gradient, white 0.06 at the top to 0.22 at the bottom.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, track.minY(), 0, track.maxY());
    cairo_pattern_add_color_stop_rgba(gradient, 0, 1, 1, 1, 0.06);
    cairo_pattern_add_color_stop_rgba(gradient, 1, 1, 1, 1, 0.22);
    VelraShape::capsule().addPath(cr, track);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    // The white fill with its hole under the knob.
    if (const double fill = model_.fillOpacity(); fill > 0) {
        ToggleCapsuleCutoutShape{model_.holeCenterX()}.addPath(cr, track);
        // Under this rule an area enclosed twice stays empty, whichever way the paths run.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_source_rgba(cr, 1, 1, 1, fill);
        cairo_fill(cr);
    }
    cairo_destroy(cr);

    snapshot_child(knob_, snapshot);

    // A second pass, so that the outline lies over the knob; the first pass lies under it.
    cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
    VelraShape::capsule().addPath(cr, track);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.08);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
}

}  // namespace velra
