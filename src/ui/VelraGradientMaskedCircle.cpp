/*
 * Paints a circle with a gradient between two colours, sampled from the panel's gradient at the
 * heights of the circle's top and bottom edges. Drawing finds those edges by walking up to the
 * marked ancestor and records them with the canvas height used. setCanvasHeight compares colours
 * at the recorded edges to decide whether a new height needs a redraw.
 */
#include "ui/VelraGradientMaskedCircle.h"

#include <gtk/gtk.h>

#include <array>
#include <cmath>

#include "ui/VelraShape.h"

namespace velra {

namespace {
constexpr const char* kPanelName = "velra-gradient-panel";
}

Gdk::RGBA panelGradientColour(double y, double canvasHeight) {
    const double H = canvasHeight * 1.3;
    // The gradient ends at 1.3 times the height: on a canvas of 1000, y = 650 gives t = 0.5, pure
    // blue, and the bottom edge gives about 0.77, between blue and grey. A height near zero leaves
    // y undivided.
    const double t = H > 1 ? y / H : y;
    struct C {
        double r, g, b;
    };
    const C black{0, 0, 0}, blue{43, 57, 109}, grey{204, 204, 204};
    auto mix = [](C a, C b, double f) { return C{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f}; };
    C c;
    if (t <= 0) c = black;
    else if (t > 1) c = grey;
    else if (t <= 0.5) c = mix(black, blue, 2 * t);
    else c = mix(blue, grey, 2 * (t - 0.5));
    // Maps 0 to 0.01 and 255 to 1, so black comes out slightly raised and white stays white.
    auto lift = [](double channel) { return 0.01 + 0.99 * (channel / 255); };
    Gdk::RGBA out;
    out.set_rgba(lift(c.r), lift(c.g), lift(c.b), 1);
    return out;
}

// The mark is the widget's name, so giving the panel another name later removes it.
void markGradientPanel(Gtk::Widget& panel) { panel.set_name(kPanelName); }

VelraGradientMaskedCircle::VelraGradientMaskedCircle(double canvasHeight)
    : Glib::ObjectBase("VelraGradientMaskedCircle"), canvasHeight_(canvasHeight) {
    set_can_target(false);
}

void VelraGradientMaskedCircle::setCanvasHeight(double canvasHeight) {
    if (canvasHeight == canvasHeight_) return;
    // While a window grows the height changes every frame but the colours only every few points:
    // redrawn (and whatever holds a picture of the circle with it) only when the colour at its top or
    // bottom moves by a whole 8-bit step.
    auto step = [](const Gdk::RGBA& c) {
        return std::array{std::lround(c.get_red() * 255), std::lround(c.get_green() * 255), std::lround(c.get_blue() * 255)};
    };
    // The comparison is with the height last drawn, not the one last set; otherwise a run of
    // changes each below one step would never add up to a redraw.
    const bool moves = !drawnEdges_ ||
                       step(panelGradientColour(drawnEdges_->first, canvasHeight)) !=
                           step(panelGradientColour(drawnEdges_->first, drawnHeight_)) ||
                       step(panelGradientColour(drawnEdges_->second, canvasHeight)) !=
                           step(panelGradientColour(drawnEdges_->second, drawnHeight_));
    canvasHeight_ = canvasHeight;
    if (moves) queue_draw();
}

void VelraGradientMaskedCircle::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                              int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

void VelraGradientMaskedCircle::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const double w = get_width(), h = get_height();
    double top = 0, bottom = h;
    for (Gtk::Widget* a = get_parent(); a; a = a->get_parent()) {
        if (a->get_name() != kPanelName) continue;
        graphene_rect_t frame;
        // If the bounds cannot be computed, the edges stay at the circle's own 0 and h; the search
        // ends at the nearest marked panel either way.
        if (gtk_widget_compute_bounds(gobj(), a->gobj(), &frame)) {
            top = frame.origin.y;
            bottom = frame.origin.y + frame.size.height;
        }
        break;
    }
    drawnEdges_ = std::pair{top, bottom};
    drawnHeight_ = canvasHeight_;
    // The edges may lie outside the panel, where panelGradientColour holds its end colours.
    const GskColorStop stops[2] = {{0, *panelGradientColour(top, canvasHeight_).gobj()},
                                   {1, *panelGradientColour(bottom, canvasHeight_).gobj()}};
    const GskRoundedRect circle = VelraShape::circle().roundedClip({0, 0, w, h});
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    const graphene_point_t from = GRAPHENE_POINT_INIT(float(w / 2), 0);
    const graphene_point_t to = GRAPHENE_POINT_INIT(float(w / 2), float(h));
    gtk_snapshot_push_rounded_clip(s, &circle);
    gtk_snapshot_append_linear_gradient(s, &bounds, &from, &to, stops, 2);
    Gdk::RGBA wash;
    wash.set_rgba(1, 1, 1, 0.06);
    gtk_snapshot_append_color(s, wash.gobj(), &circle.bounds);
    gtk_snapshot_pop(s);
}

}  // namespace velra
