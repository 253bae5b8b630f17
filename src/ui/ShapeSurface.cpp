/*
 * Paints a shape's fill and then its outline with cairo, so the outline stays visible over the
 * fill. draw() depends only on its arguments, and the widget's snapshot passes it the allocated
 * size as bounds. Since the widget measures as zero, that size comes wholly from its parent's
 * layout.
 */
#include "ui/ShapeSurface.h"
#include "ui/RendererCache.h"

#include <gtk/gtk.h>

namespace velra {

ShapeSurface::ShapeSurface(VelraShape shape, std::optional<ShapeFill> fill, std::optional<ShapeStroke> stroke)
    : Glib::ObjectBase("VelraShapeSurface"), shape_(std::move(shape)), fill_(fill), stroke_(stroke) {
    // Takes the widget out of pointer picking, so a press goes to whatever lies beneath it.
    set_can_target(false);
}

void ShapeSurface::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                 int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void ShapeSurface::draw(cairo_t* cr, const VelraShape& shape, const Rect& bounds, const std::optional<ShapeFill>& fill,
                        const std::optional<ShapeStroke>& stroke) {
    if (bounds.isEmpty()) return;
    if (fill) {
        cairo_new_path(cr);
        shape.addPath(cr, bounds);
        if (shape.evenOdd()) cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        if (fill->top == fill->bottom) {
            gdk_cairo_set_source_rgba(cr, fill->top.gobj());
            cairo_fill(cr);
        } else {
            // The gradient spans the bounds, not the whole context: with y 10 and height 60, the
            // top colour sits at 10 and the bottom colour at 70.
            cairo_pattern_t* gradient = cairo_pattern_create_linear(0, bounds.y, 0, bounds.maxY());
            cairo_pattern_add_color_stop_rgba(gradient, 0, fill->top.get_red(), fill->top.get_green(),
                                              fill->top.get_blue(), fill->top.get_alpha());
            cairo_pattern_add_color_stop_rgba(gradient, 1, fill->bottom.get_red(), fill->bottom.get_green(),
                                              fill->bottom.get_blue(), fill->bottom.get_alpha());
            cairo_set_source(cr, gradient);
            cairo_fill(cr);
            // cairo_set_source took its own reference, so this gives up only the one from the
            // create call.
            cairo_pattern_destroy(gradient);
        }
        // The fill rule belongs to the context and would carry over into the caller's later fills,
        // so it goes back to cairo's default.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }
    if (stroke) {
        // Stroked along the inside of the outline, as a view's own border is.
        cairo_new_path(cr);
        // Cairo centres a stroke on its path. With width 1 the path moves in by 0.5, and the line
        // covers 0 to 1 inside the edge.
        const double inset = stroke->width / 2;
        shape.addPath(cr, bounds.insetBy(inset, inset));
        gdk_cairo_set_source_rgba(cr, stroke->colour.gobj());
        cairo_set_line_width(cr, stroke->width);
        cairo_stroke(cr);
    }
}

void ShapeSurface::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const Rect bounds{0, 0, double(get_width()), double(get_height())};
    if (bounds.isEmpty()) return;
    const graphene_rect_t area = GRAPHENE_RECT_INIT(-1, -1, float(bounds.width + 2), float(bounds.height + 2));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    draw(cr, shape_, bounds, fill_, stroke_);
    cairo_destroy(cr);
}

}  // namespace velra
