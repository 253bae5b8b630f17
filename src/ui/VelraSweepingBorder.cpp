/*
 * Draws a short glowing segment that travels along a shape's outline. A progress value becomes two
 * clamped ranges of the outline's length, the outline is flattened to polylines, and each range is
 * cut out and stroked inside a clip of the same shape. Progress changes start the ticker, while
 * outline and activity changes ask for a redraw themselves.
 */
#include "ui/VelraSweepingBorder.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"

namespace velra {

SweepTrims SweepTrims::at(double p) {
    auto c = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return {c(p - 0.105), c(p), c(p - 0.026), c(p)};
}

VelraSweepingBorder::VelraSweepingBorder(VelraShape outline, double progress, bool isActive)
    : Glib::ObjectBase("VelraSweepingBorder"),
      outline_(std::move(outline)),
      progress_(progress),
      isActive_(isActive),
      ticker_(*this, [this] { return progress_.isAnimating(); }) {
    set_can_target(false);
    // The ticker's condition reads `progress_`, so a kick keeps it going only while the value is
    // animating.
    progress_.signalChanged().connect([this] { ticker_.kick(); });
}

void VelraSweepingBorder::setOutline(VelraShape outline) {
    outline_ = std::move(outline);
    queue_draw();
}

void VelraSweepingBorder::setActive(bool active) {
    isActive_ = active;
    queue_draw();
}

void VelraSweepingBorder::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                        int& natural_baseline) const {
    // Asks for no space, so the size drawn into comes entirely from the parent's allocation; -1
    // means no baseline.
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

void VelraSweepingBorder::draw(cairo_t* cr, const VelraShape& outline, const Rect& bounds, double progress) {
    const SweepTrims trims = SweepTrims::at(progress);
    // At progress 0 or below both tail ends clamp to 0, so the flattening is skipped.
    if (trims.tailTo <= trims.tailFrom) return;
    const auto lines = outline.flattened(bounds);
    cairo_save(cr);
    // addPath appends to the current path, so leftovers must go first or they would join the clip.
    cairo_new_path(cr);
    outline.addPath(cr, bounds);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    // Trimmed pieces stay open, so the round caps show at both ends.
    auto stroke = [&](double from, double to, const Gdk::RGBA& colour, double width) {
        const auto pieces = trimPolylines(lines, from, to);
        if (pieces.empty()) return;
        cairo_new_path(cr);
        for (const auto& piece : pieces) {
            cairo_move_to(cr, piece.front().x, piece.front().y);
            for (std::size_t i = 1; i < piece.size(); ++i) cairo_line_to(cr, piece[i].x, piece[i].y);
        }
        cairo_set_source_rgba(cr, colour.get_red(), colour.get_green(), colour.get_blue(), colour.get_alpha());
        cairo_set_line_width(cr, width);
        cairo_stroke(cr);
    };
    // The tail goes first so that the head paints over it where they overlap. With the clip, about
    // 0.625 of its 1.25 width remains visible.
    stroke(trims.tailFrom, trims.tailTo, withOpacity(colorFromHex("8CB9FF"), 0.52), 1.25);
    stroke(trims.headFrom, trims.headTo, withOpacity(colorFromHex("FFFFFF"), 0.92), 1.15);
    cairo_restore(cr);
}

void VelraSweepingBorder::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!isActive_) return;
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(get_width()), float(get_height()));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    draw(cr, outline_, {0, 0, double(get_width()), double(get_height())}, progress_.value());
    cairo_destroy(cr);
}

}  // namespace velra
