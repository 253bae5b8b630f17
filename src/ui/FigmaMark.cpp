/*
 * Paints five flat-coloured pieces with cairo, from a table of cells scaled to whatever size is
 * asked for. The static draw needs no widget, so the snapshot here and FigmaPrototypeAsset's
 * fallback share it. The widget requests no room of its own, so its parent has to give it a size
 * before anything shows.
 */
#include "ui/FigmaMark.h"

#include <gtk/gtk.h>

#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"

namespace velra {

// For 20 × 30 each cell is 10 × 10 and the last piece starts at y 20. The sixth cell, at the
// bottom right, stays empty.
std::array<FigmaMark::Piece, 5> FigmaMark::pieces(const Size& size) {
    const double cw = size.width / 2, ch = size.height / 3;
    return {{
        {"F24E1E", {0, 0, cw, ch}, Piece::Shape::TopLeftRounded},
        {"FF7262", {cw, 0, cw, ch}, Piece::Shape::Circle},
        {"A259FF", {0, ch, cw, ch}, Piece::Shape::Rectangle},
        {"1ABCFE", {cw, ch, cw, ch}, Piece::Shape::Circle},
        {"0ACF83", {0, 2 * ch, cw, ch}, Piece::Shape::Circle},
    }};
}

void FigmaMark::draw(cairo_t* cr, const Size& size) {
    for (const Piece& p : pieces(size)) {
        const Gdk::RGBA c = colorFromHex(p.hex);
        cairo_set_source_rgba(cr, c.get_red(), c.get_green(), c.get_blue(), 1);
        cairo_new_path(cr);
        switch (p.shape) {
        case Piece::Shape::TopLeftRounded:
            VelraShape::roundedCorners(p.cell.height / 2, 0, 0, 0, true).addPath(cr, p.cell);
            break;
        case Piece::Shape::Circle:
            VelraShape::circle().addPath(cr, p.cell);
            break;
        case Piece::Shape::Rectangle:
            VelraShape::rectangle().addPath(cr, p.cell);
            break;
        }
        cairo_fill(cr);
    }
}

// Clicks pass through the mark to what lies behind it.
FigmaMark::FigmaMark() : Glib::ObjectBase("FigmaMark") { set_can_target(false); }

void FigmaMark::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                              int& natural_baseline) const {
    minimum = natural = 0;
    // -1 tells GTK that the widget has no baseline.
    minimum_baseline = natural_baseline = -1;
}

void FigmaMark::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(get_width()), float(get_height()));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    draw(cr, {double(get_width()), double(get_height())});
    cairo_destroy(cr);
}

}  // namespace velra
