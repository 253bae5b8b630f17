/*
 * Draws the colour picker and turns drags on it into changes of the viewer's state. A drag runs
 * from a control's gesture through apply to a setter on the viewer; a change of hue, saturation,
 * brightness or opacity there makes the panel's bindings queue a redraw, and the controls read the
 * values afresh as they draw. No control keeps a colour of its own, so the viewer stays the single
 * source. The move handle reports offsets to the viewer in the same way, and frameIn turns the
 * viewer's centre into the widget's frame. The children are parented by hand, so release has to
 * unparent them before the panel goes.
 */
#include "viewer/VelraColourPickerPanel.h"

#include <gtkmm/gesturedrag.h>
#include <gtkmm/snapshot.h>

#include <cmath>

#include "core/ColourSpace.h"
#include "ui/AssetCatalog.h"
#include "ui/MacCursorRegionView.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/Tooltips.h"
#include "ui/VelraShape.h"
#include "viewer/VelraColourPickerGeometry.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

namespace cp = colourPicker;

namespace {

void setSource(cairo_t* cr, const Gdk::RGBA& c) { cairo_set_source_rgba(cr, c.get_red(), c.get_green(), c.get_blue(), c.get_alpha()); }
void setSource(cairo_t* cr, const RGB& c, double alpha) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, alpha); }

// A soft shadow around a circle, black at `alpha` fading out over about `blur` beyond its edge.
// Cairo has no blur; a radial falloff is close to a small Gaussian and costs one fill. A knob whose
// middle is translucent casts less shadow there: within `hole` of the centre the shadow is
// `holeShare` as dark.
void circleShadow(cairo_t* cr, double cx, double cy, double r, double blur, double alpha, double hole = 0,
                  double holeShare = 1) {
    // The falloff starts `blur` inside the circle and ends two blurs outside it, passing half of
    // `alpha` at the circle's own edge. For the slider knobs, r 14 and blur 4 give inner 10, outer
    // 22 and an edge stop at 4 / 12, a third of the way. The max keeps the inner radius from going
    // negative when the blur exceeds the circle.
    const double inner = std::max(0.0, r - blur), outer = r + 2 * blur;
    cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, inner, cx, cy, outer);
    const double edge = (r - inner) / (outer - inner);
    cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, alpha);
    cairo_pattern_add_color_stop_rgba(g, edge, 0, 0, 0, alpha * 0.5);
    cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, 0);
    cairo_set_source(cr, g);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, outer, 0, 2 * M_PI);
    // The hole's arc runs the other way round, so under cairo's default winding rule the two
    // circles cancel inside it and the fill leaves it empty. The new sub-path keeps a line from
    // joining the two arcs.
    if (hole > 0) {
        cairo_new_sub_path(cr);
        cairo_arc_negative(cr, cx, cy, hole, 2 * M_PI, 0);
    }
    cairo_fill(cr);
    // The hole is then painted on its own with the same gradient, thinned by `holeShare`. Save and
    // restore confine the clip to this step; without them, what the caller draws next would be cut
    // to the hole. A share of 0 leaves the hole unshadowed.
    if (hole > 0 && holeShare > 0) {
        cairo_save(cr);
        cairo_arc(cr, cx, cy, hole, 0, 2 * M_PI);
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, holeShare);
        cairo_restore(cr);
    }
    // The context holds its own reference to the gradient while it is the source, so dropping this
    // one here is enough.
    cairo_pattern_destroy(g);
}

// Paints the clip with a linear ramp from the origin (`from` at `fromAlpha`) to `end`.
void paintRamp(cairo_t* cr, Point end, const RGB& from, double fromAlpha, const RGB& to, double toAlpha) {
    // The ramp covers the whole clip: beyond its two ends cairo carries the end colours on.
    // Callers therefore set the clip, or a surface of the right size, first.
    cairo_pattern_t* ramp = cairo_pattern_create_linear(0, 0, end.x, end.y);
    cairo_pattern_add_color_stop_rgba(ramp, 0, from.red, from.green, from.blue, fromAlpha);
    cairo_pattern_add_color_stop_rgba(ramp, 1, to.red, to.green, to.blue, toAlpha);
    cairo_set_source(cr, ramp);
    cairo_paint(cr);
    cairo_pattern_destroy(ramp);
}

// Strokes the shape's edge on its inside, `width` wide, with the current source.
void strokeInnerBorder(cairo_t* cr, const VelraShape& shape, const Rect& frame, double width) {
    cairo_new_path(cr);
    shape.addPath(cr, frame.insetBy(width / 2, width / 2));
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// Adds a circle to the path without painting it; the caller fills or strokes. The new sub-path
// prevents a line from a leftover current point to the circle's start.
void disc(cairo_t* cr, double cx, double cy, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
}

// The field's colours (the pure hue, whitened to the left, darkened downwards) depend on the hue
// alone: made once per hue, they serve every frame of a drag that moves only the knob. Smooth
// ramps, so one pixel per point looks the same at any scale. Main thread only.
cairo_surface_t* fieldColours(double h) {
    // One surface is kept for the life of the process and repainted in place when the hue differs,
    // so callers borrow it and must not destroy it. The hue is compared exactly, and -1 lies
    // outside the 0 to 1 that hueAt gives, so it matches no slider value.
    static cairo_surface_t* surface = nullptr;
    static double madeFor = -1;
    if (surface && madeFor == h) return surface;
    const int w = int(cp::kFieldSize.width), height = int(cp::kFieldSize.height);
    if (!surface) surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, height);
    cairo_t* cr = cairo_create(surface);
    setSource(cr, rgbFromHSB({h, 1, 1}), 1);
    cairo_paint(cr);
    // White goes on before black, which yields the HSB mix at each point. For red at half
    // saturation and half brightness, the white ramp gives (1, 0.5, 0.5) and the black one halves
    // it to (0.5, 0.25, 0.25). In the reverse order the bottom-left corner would turn white
    // instead of black.
    paintRamp(cr, {double(w), 0}, {1, 1, 1}, 1, {1, 1, 1}, 0);
    paintRamp(cr, {0, double(height)}, {0, 0, 0}, 0, {0, 0, 0}, 1);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_mark_dirty(surface);
    // Recorded after the painting, so the next call with this hue returns at the top.
    madeFor = h;
    return surface;
}

void drawField(cairo_t* cr, double h, double s, double b, double opacity) {
    const Rect frame{0, 0, cp::kFieldSize.width, cp::kFieldSize.height};
    const VelraShape shape = VelraShape::roundedRectangle(cp::kFieldCornerRadius);
    // The clip holds for the colours and the knob alike, so the knob's shadow is cut at the
    // field's rounded edge.
    cairo_save(cr);
    shape.addPath(cr, frame);
    cairo_clip(cr);
    cairo_set_source_surface(cr, fieldColours(h), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);

    // The knob stays within the field's rectangle at the extremes: full saturation and brightness
    // put its centre at (199 + 8.5, 8.5), so its 8.5 radius just touches the right edge at 216 and
    // the top at 0.
    const Point k = cp::fieldKnobCentre(s, b);
    const double r = cp::kFieldKnob / 2;
    circleShadow(cr, k.x, k.y, r, 2, 0.25);
    cairo_set_source_rgb(cr, 1, 1, 1);
    disc(cr, k.x, k.y, r);
    cairo_fill(cr);
    // The dot lies on the white knob, so a lower opacity shows as a paler dot, while the field's
    // own colours ignore opacity.
    setSource(cr, rgbFromHSB({h, s, b}), opacity);
    disc(cr, k.x, k.y, cp::kFieldKnobDot / 2);
    cairo_fill(cr);
    cairo_restore(cr);

    // The inner edge: darker at the top, lighter at the bottom.
    cairo_pattern_t* edge = cairo_pattern_create_linear(0, 0, 0, frame.height);
    cairo_pattern_add_color_stop_rgba(edge, 0, 0, 0, 0, 0.16);
    cairo_pattern_add_color_stop_rgba(edge, 1, 1, 1, 1, 0.18);
    cairo_set_source(cr, edge);
    strokeInnerBorder(cr, shape, frame, 0.5);
    cairo_pattern_destroy(edge);
}

void drawHue(cairo_t* cr, double h) {
    const Rect frame{0, 0, cp::kHueSize.width, cp::kHueSize.height};
    const VelraShape capsule = VelraShape::capsule();
    cairo_pattern_t* band = cairo_pattern_create_linear(0, 0, frame.width, 0);
    // The stops stand a sixth apart, and between neighbours a single channel changes, so cairo's
    // linear blend passes through the pure hues in order. Red closes both ends because hue 0 and
    // hue 1 are the same colour.
    const RGB stops[7] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, rgbFromHSB({5.0 / 6, 1, 1}), {1, 0, 0}};
    for (int i = 0; i < 7; ++i)
        cairo_pattern_add_color_stop_rgb(band, i / 6.0, stops[i].red, stops[i].green, stops[i].blue);
    cairo_set_source(cr, band);
    capsule.addPath(cr, frame);
    cairo_fill(cr);
    cairo_pattern_destroy(band);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.38);
    strokeInnerBorder(cr, capsule, frame, 0.75);

    const double r = cp::kSliderKnob / 2;
    // hueKnobLeading gives the knob's left edge, so the radius is added to reach its centre. Hue 0
    // puts the centre at 5 + 14 = 19 and hue 1 at 178 + 5 + 14 = 197, which leaves the 5-point
    // margin at both ends.
    const double cx = cp::hueKnobLeading(h) + r, cy = frame.height / 2;
    circleShadow(cr, cx, cy, r, 4, 0.25);
    cairo_set_source_rgb(cr, 1, 1, 1);
    disc(cr, cx, cy, r);
    cairo_fill(cr);
    // The dot shows the hue at full saturation and brightness, so dragging in the field does not
    // change this slider's look.
    setSource(cr, rgbFromHSB({h, 1, 1}), 1);
    disc(cr, cx, cy, cp::kHueKnobDot / 2);
    cairo_fill(cr);
}

void drawOpacity(cairo_t* cr, double h, double s, double b, double opacity) {
    const Rect frame{0, 0, cp::kOpacitySize.width, cp::kOpacitySize.height};
    const VelraShape capsule = VelraShape::capsule();
    cairo_save(cr);
    capsule.addPath(cr, frame);
    cairo_clip(cr);
    // Rounded up so that the squares cover the whole capsule: 173 / 9 gives 20 columns and 38 / 9
    // gives 5 rows. The clip trims what sticks out at the right and the bottom.
    const int columns = int(std::ceil(frame.width / cp::kCheckerSquare));
    const int rows = int(std::ceil(frame.height / cp::kCheckerSquare));
    const Gdk::RGBA light = colorFromHex("353535"), dark = colorFromHex("252525");
    // One pass per shade gathers its squares into a single path, so the board takes two fills
    // rather than one per square.
    for (const bool lighter : {false, true}) {
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j)
                if (cp::isLightCheckerSquare(j, i) == lighter)
                    cairo_rectangle(cr, j * cp::kCheckerSquare, i * cp::kCheckerSquare, cp::kCheckerSquare,
                                    cp::kCheckerSquare);
        setSource(cr, lighter ? light : dark);
        cairo_fill(cr);
    }
    const RGB colour = rgbFromHSB({h, s, b});
    // Both ends have the same colour and differ in alpha alone, so the checkerboard shows fully at
    // the left and vanishes at the right.
    paintRamp(cr, {frame.width, 0}, colour, 0, colour, 1);

    const double r = cp::kSliderKnob / 2;
    const double cx = cp::opacityKnobLeading(opacity) + r, cy = frame.height / 2;
    // This knob is a ring around a translucent middle. The hole's radius, 14 - 4 = 10, is the
    // ring's inner edge, and the shadow inside it is scaled by the opacity: at 0.5 it is half as
    // dark, at 0 it is gone and the bare checkerboard shows through.
    circleShadow(cr, cx, cy, r, 4, 0.25, r - cp::kOpacityKnobRing, opacity);
    setSource(cr, colour, opacity);
    disc(cr, cx, cy, r);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, cp::kOpacityKnobRing);
    // The 4-point stroke is centred on radius 12, so the ring spans 10 to 14 and ends flush with
    // the knob's edge.
    disc(cr, cx, cy, r - cp::kOpacityKnobRing / 2);
    cairo_stroke(cr);
    cairo_restore(cr);

    cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
    strokeInnerBorder(cr, capsule, frame, 0.5);
}

// One of the three controls: draws its part and turns a drag (from its first point on) into the
// model's value.
class VelraColourPickerControl : public Gtk::Widget {
public:
    VelraColourPickerControl(VelraQuickViewerView& viewer, VelraColourPickerPanel::Part part)
        : Glib::ObjectBase("VelraColourPickerControl"), viewer_(viewer), part_(part) {
        auto drag = Gtk::GestureDrag::create();
        // Claiming the sequence keeps other gestures from acting on the same press. The value is
        // applied at once, so a plain click sets it without any movement. The handler captures a
        // raw pointer because a counted one held by the gesture's own signal would keep the
        // gesture alive for ever.
        drag->signal_drag_begin().connect([this, d = drag.get()](double x, double y) {
            d->set_state(Gtk::EventSequenceState::CLAIMED);
            apply({x, y});
        });
        // GTK reports the distance from the press, not a position, so the start point is added
        // back: a press at x 100 followed by dx 20 gives 120. The pointer may leave the control
        // during a drag, and such points are passed on unclamped.
        drag->signal_drag_update().connect([this, d = drag.get()](double dx, double dy) {
            double x = 0, y = 0;
            d->get_start_point(x, y);
            apply({x + dx, y + dy});
        });
        add_controller(drag);
    }

    Size size() const {
        switch (part_) {
            case VelraColourPickerPanel::Part::field: return cp::kFieldSize;
            case VelraColourPickerPanel::Part::hue: return cp::kHueSize;
            default: return cp::kOpacitySize;
        }
    }

protected:
    // Minimum and natural size are equal, so the control asks for exactly its part's size; -1
    // reports that it has no baseline.
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        const Size s = size();
        minimum = natural = int(orientation == Gtk::Orientation::HORIZONTAL ? s.width : s.height);
        minimumBaseline = naturalBaseline = -1;
    }
    // The whole rounded shape takes the drag, its corners outside it do not.
    bool contains_vfunc(double x, double y) const override {
        const Size s = size();
        const VelraShape shape = part_ == VelraColourPickerPanel::Part::field
                                     ? VelraShape::roundedRectangle(cp::kFieldCornerRadius)
                                     : VelraShape::capsule();
        return shape.contains({0, 0, s.width, s.height}, {x, y});
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const Size s = size();
        // Room for the knobs' shadows beyond the hue slider's ends.
        const graphene_rect_t area = GRAPHENE_RECT_INIT(-8, -8, float(s.width + 16), float(s.height + 16));
        // The drawing area has to reach past the widget: at hue 0 the knob's centre is at 19 and
        // its shadow extends 22, ending 3 points beyond the left end. An area of just the widget's
        // size would cut it off.
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
        drawColourPickerPart(cr, part_, viewer_.editor().editorColourHue.get(), viewer_.editor().editorColourSaturation.get(),
                             viewer_.editor().editorColourBrightness.get(), viewer_.editor().editorColourOpacity.get());
        cairo_destroy(cr);
    }

private:
    // The sliders take x alone, so vertical drift during a drag has no effect on them; the field
    // uses both coordinates.
    void apply(Point p) {
        switch (part_) {
            case VelraColourPickerPanel::Part::field: viewer_.setColourFromField(p); break;
            case VelraColourPickerPanel::Part::hue: viewer_.setHueFromSlider(p.x); break;
            case VelraColourPickerPanel::Part::opacity: viewer_.setOpacityFromSlider(p.x); break;
        }
    }

    // Borrowed, not owned: it is read at each snapshot and written by apply, so it must outlive
    // the control.
    VelraQuickViewerView& viewer_;
    VelraColourPickerPanel::Part part_;
};

// The eyedropper's face: the symbol tinted white at 0.72 on a "353535" disc.
class VelraEyedropperLabel : public Gtk::Widget {
public:
    // The label is no pointer target, so presses on it go to the button that holds it.
    VelraEyedropperLabel() : Glib::ObjectBase("VelraEyedropperLabel") { set_can_target(false); }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = int(cp::kEyedropperSide);
        minimumBaseline = naturalBaseline = -1;
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        GtkSnapshot* s = snapshot->gobj();
        const double side = cp::kEyedropperSide;
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(side), float(side));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
        setSource(cr, colorFromHex("353535"));
        VelraShape::roundedRectangle(side / 2).addPath(cr, {0, 0, side, side});
        cairo_fill(cr);
        cairo_destroy(cr);
        // The artwork fills its 20-point frame; the stand-in symbol takes 0.72 of it.
        const int scale = std::max(1, get_scale_factor());
        auto& catalog = AssetCatalog::shared();
        double size = 20;
        // Asked for in device pixels, so that it stays sharp on scaled displays: at scale 2 the
        // 20-point icon is requested at 40.
        Glib::RefPtr<Gdk::Texture> texture = catalog.asset("editor-eyedropper-icon", int(20 * scale));
        if (!texture) {
            size = 14.4;
            // The pixel size is rounded up, so 14.4 points at scale 1 become 15 pixels; the drawn
            // size below is still 14.4 points.
            texture = catalog.symbol("eyedropper", int(std::ceil(size * scale)));
        }
        // With neither picture available, the button keeps its plain disc.
        if (!texture) return;
        const double w = texture->get_width(), h = texture->get_height();
        // The longer side is fitted to `size` and the shorter one follows, which keeps the
        // proportions. A 40 × 30 texture at size 20 is drawn 20 × 15, centred at (9, 11.5) in the
        // 38-point disc.
        const double fit = size / std::max(w, h);
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float((side - w * fit) / 2), float((side - h * fit) / 2),
                                                          float(w * fit), float(h * fit));
        appendTintedTexture(s, texture->gobj(), bounds, GdkRGBA{1, 1, 1, 0.72f});
    }
};

// The grip above the panel's top edge; dragging it moves the panel, measured in the window since the
// handle itself moves with the pointer.
class VelraColourPickerMoveHandle : public Gtk::Widget {
public:
    VelraColourPickerMoveHandle(VelraQuickViewerView& viewer, std::function<Size()> container)
        : Glib::ObjectBase("VelraColourPickerMoveHandle"), viewer_(viewer), container_(std::move(container)) {
        set_tooltip_text("Move colour picker");
        auto drag = Gtk::GestureDrag::create();
        // The press is remembered in window coordinates, and a zero offset is reported before any
        // movement, so the viewer hears of the move from its start.
        drag->signal_drag_begin().connect([this, d = drag.get()](double x, double y) {
            d->set_state(Gtk::EventSequenceState::CLAIMED);
            start_ = inWindow({x, y});
            viewer_.moveColourPicker({0, 0}, container_());
        });
        // The offset passed on is the total since the press, not a step since the last event.
        // Local offsets would not do: once the panel has followed a 30-point move, the pointer is
        // back over its first point in the handle, while in the window it is still 30 away. The
        // container's size is asked for anew each time, so a resize during the drag is taken into
        // account.
        drag->signal_drag_update().connect([this, d = drag.get()](double dx, double dy) {
            double x = 0, y = 0;
            d->get_start_point(x, y);
            const Point now = inWindow({x + dx, y + dy});
            viewer_.moveColourPicker({now.x - start_.x, now.y - start_.y}, container_());
        });
        drag->signal_drag_end().connect([this](double, double) { viewer_.endColourPickerMove(); });
        add_controller(drag);
    }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = int(orientation == Gtk::Orientation::HORIZONTAL ? cp::kMoveHandleSize.width
                                                                             : cp::kMoveHandleSize.height);
        minimumBaseline = naturalBaseline = -1;
    }
    // The whole 216 × 28 strip can be grabbed, not just the small grip drawn in its middle.
    bool contains_vfunc(double x, double y) const override {
        return x >= 0 && y >= 0 && x < get_width() && y < get_height();
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const Size h = cp::kMoveHandleSize, g = cp::kGripSize;
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(h.width), float(h.height));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
        // Centred in the handle, the grip starts at (86, 11). As the handle begins 21 above the
        // panel, the grip floats between 10 and 4 points above the panel's top edge.
        VelraShape::capsule().addPath(cr, {(h.width - g.width) / 2, (h.height - g.height) / 2, g.width, g.height});
        cairo_fill(cr);
        cairo_destroy(cr);
    }

private:
    // The handle's point in the window, through where the handle is laid out now.
    Point inWindow(Point p) {
        // Without a root there is no window to measure in, and the point is returned in the
        // handle's own coordinates.
        GtkRoot* root = gtk_widget_get_root(gobj());
        double x = p.x, y = p.y;
        if (root) gtk_widget_translate_coordinates(gobj(), GTK_WIDGET(root), p.x, p.y, &x, &y);
        return {x, y};
    }

    VelraQuickViewerView& viewer_;
    std::function<Size()> container_;
    // Where the current drag was pressed, in window coordinates; set at each drag's begin and read
    // by its updates.
    Point start_;
};

}  // namespace

void drawColourPickerPart(cairo_t* cr, VelraColourPickerPanel::Part part, double hue, double saturation,
                          double brightness, double opacity) {
    switch (part) {
        case VelraColourPickerPanel::Part::field: drawField(cr, hue, saturation, brightness, opacity); break;
        case VelraColourPickerPanel::Part::hue: drawHue(cr, hue); break;
        case VelraColourPickerPanel::Part::opacity: drawOpacity(cr, hue, saturation, brightness, opacity); break;
    }
}

void drawColourPickerBackground(cairo_t* cr) {
    const Rect frame{0, 0, cp::kPanelWidth, cp::kPanelHeight};
    const VelraShape shape = VelraShape::roundedRectangle(cp::kCornerRadius);
    setSource(cr, colorFromHex("1E1E1E"));
    shape.addPath(cr, frame);
    cairo_fill(cr);
    setSource(cr, colorFromHex("393939"));
    strokeInnerBorder(cr, shape, frame, 1);
}

// ---- Panel ----

VelraColourPickerPanel::VelraColourPickerPanel(VelraQuickViewerView& viewer, std::function<Size()> container)
    : Glib::ObjectBase("VelraColourPickerPanel"), viewer_(viewer) {
    holdTooltipsOutside(*this);
    field_ = Gtk::make_managed<VelraColourPickerControl>(viewer, Part::field);
    hue_ = Gtk::make_managed<VelraColourPickerControl>(viewer, Part::hue);
    opacity_ = Gtk::make_managed<VelraColourPickerControl>(viewer, Part::opacity);
    // Parenting by hand makes the panel responsible for placing, drawing and unparenting these
    // children. Snapshots follow the order of parenting, so the handle, added last, is drawn on
    // top.
    for (Gtk::Widget* w : {field_, hue_, opacity_}) w->set_parent(*this);

    auto* label = Gtk::make_managed<VelraEyedropperLabel>();
    const StyledButton styled = ScaleOnlyBounceButtonStyle::lively().makeButton(
        *label, [this] { viewer_.startScreenColourSampling(); });
    // The button lives inside its region. The region is what the panel parents and places, while
    // this pointer serves the tooltip and the accessor.
    eyedropper_ = styled.button;
    eyedropper_->set_tooltip_text("Pick colour from screen");
    eyedropperRegion_ = styled.region;
    eyedropperRegion_->set_parent(*this);

    handle_ = Gtk::make_managed<VelraColourPickerMoveHandle>(viewer, std::move(container));
    handleRegion_ = &macCursorModifier(*handle_, Cursor::arrow());
    handleRegion_->set_parent(*this);

    // The three are redrawn together because their looks overlap: the hue recolours the field and
    // the opacity slider as well, and the opacity shows in the field's dot.
    bindings_.onChange(
        [this] {
            for (Gtk::Widget* w : {field_, hue_, opacity_}) w->queue_draw();
        },
        viewer.editor().editorColourHue, viewer.editor().editorColourSaturation, viewer.editor().editorColourBrightness,
        viewer.editor().editorColourOpacity);
    // The destroy signal can come before the C++ destructor, so both call release, which tolerates
    // a second call.
    signal_destroy().connect([this] { release(); });
}

VelraColourPickerPanel::~VelraColourPickerPanel() { release(); }

void VelraColourPickerPanel::release() {
    // Disconnected first, so that no change of colour can reach the redraw callback once the
    // pointers below are null.
    bindings_.disconnect();
    if (!field_) return;  // released already
    for (Gtk::Widget* w : {field_, hue_, opacity_, eyedropperRegion_, handleRegion_}) w->unparent();
    // The null pointers mark the panel as released; size_allocate_vfunc and a second release test
    // field_ for this.
    field_ = hue_ = opacity_ = eyedropperRegion_ = handleRegion_ = nullptr;
}

// The centre is that of the panel without its handle, so the top moves up by a further 21. A
// centre of (470, 508) gives x 354, y 508 - 134 - 21 = 353 and a size of 232 × 289.
Rect VelraColourPickerPanel::frameIn(const VelraQuickViewerView& viewer, Size container) {
    const Point c = viewer.colourPickerCentre(container);
    return {c.x - cp::kHalfWidth, c.y - cp::kHalfHeight - cp::kMoveHandleRise, cp::kPanelWidth,
            cp::kPanelHeight + cp::kMoveHandleRise};
}

// Valid until release, which clears the pointers dereferenced here.
Gtk::Widget& VelraColourPickerPanel::part(Part which) const {
    return which == Part::field ? *field_ : which == Part::hue ? *hue_ : *opacity_;
}
Gtk::Widget& VelraColourPickerPanel::eyedropperButton() const { return *eyedropper_; }
Gtk::Widget& VelraColourPickerPanel::moveHandle() const { return *handle_; }

void VelraColourPickerPanel::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                           int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = int(orientation == Gtk::Orientation::HORIZONTAL ? cp::kPanelWidth
                                                                         : cp::kPanelHeight + cp::kMoveHandleRise);
    minimumBaseline = naturalBaseline = -1;
}

void VelraColourPickerPanel::size_allocate_vfunc(int, int, int) {
    if (!field_) return;
    // The part frames count from the panel's corner, which lies 21 below the widget's top, so that
    // rise is added: the field's y of 8 becomes 29 and the handle's -21 becomes 0. GTK takes over
    // the transform, so it is not freed here.
    auto place = [](Gtk::Widget& w, const Rect& f) {
        const graphene_point_t origin = GRAPHENE_POINT_INIT(float(f.x), float(f.y + cp::kMoveHandleRise));
        gtk_widget_allocate(w.gobj(), int(f.width), int(f.height), -1, gsk_transform_translate(nullptr, &origin));
    };
    place(*field_, cp::kFieldFrame);
    place(*hue_, cp::kHueFrame);
    place(*opacity_, cp::kOpacityFrame);
    place(*eyedropperRegion_, cp::kEyedropperFrame);
    place(*handleRegion_, cp::kMoveHandleFrame);
}

bool VelraColourPickerPanel::contains_vfunc(double x, double y) const {
    // The panel itself; the strip above it belongs to the handle alone.
    return VelraShape::roundedRectangle(cp::kCornerRadius)
        .contains({0, cp::kMoveHandleRise, cp::kPanelWidth, cp::kPanelHeight}, {x, y});
}

void VelraColourPickerPanel::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect frame{0, cp::kMoveHandleRise, cp::kPanelWidth, cp::kPanelHeight};
    const GskRoundedRect outline = VelraShape::roundedRectangle(cp::kCornerRadius).roundedClip(frame);
    const GdkRGBA shadow{0, 0, 0, 0.21f};
    // An outset shadow is drawn outside the outline alone, here shifted 4 points down; the panel's
    // fill is painted separately.
    gtk_snapshot_append_outset_shadow(s, &outline, &shadow, 0, 4, 0, float(gskBlurRadius(16)));
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, float(frame.y), float(frame.width), float(frame.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
    // The background draws at the origin, so the context is moved down past the handle's strip
    // first.
    cairo_translate(cr, 0, frame.y);
    drawColourPickerBackground(cr);
    cairo_destroy(cr);
    // This override replaces GTK's own drawing of children, so they are drawn here, after the
    // background that would otherwise cover them.
    for (Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling())
        snapshot_child(*child, snapshot);
}

}  // namespace velra
