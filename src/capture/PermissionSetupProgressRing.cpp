/*
 * Draws a fixed-size ring of two arcs around a count. The granted count is the only state: a
 * change renews the accessible label and queues a redraw, and each snapshot derives opacities and
 * text from it. One label function feeds both the drawn text and the accessible name, so they
 * agree.
 */
#include "capture/PermissionSetupProgressRing.h"

#include <gtk/gtk.h>

#include <cmath>

#include "capture/PermissionSetupSheetModel.h"
#include "ui/RendererCache.h"

namespace velra {

namespace {
constexpr int kFrame = 44;
constexpr double kPadding = 2;
constexpr double kLineWidth = 4;
}  // namespace

PermissionSetupProgressRing::PermissionSetupProgressRing(int grantedCount)
    : Glib::ObjectBase("PermissionSetupProgressRing"), grantedCount_(grantedCount) {
    updateAccessibleLabel();
}

void PermissionSetupProgressRing::updateAccessibleLabel() {
    const std::string label = permissionProgressRingLabel(grantedCount_);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

void PermissionSetupProgressRing::setGrantedCount(int grantedCount) {
    if (grantedCount == grantedCount_) return;
    grantedCount_ = grantedCount;
    updateAccessibleLabel();
    queue_draw();
}

void PermissionSetupProgressRing::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                                int& naturalBaseline) const {
    minimum = natural = kFrame;
    minimumBaseline = naturalBaseline = -1;
}

void PermissionSetupProgressRing::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double w = get_width(), h = get_height();
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    const double cx = w / 2, cy = h / 2;
    // At 44 by 44 the radius is 22 - 2 = 20, and the stroke of 4 covers 18 to 22, just reaching
    // the widget's edge.
    const double radius = std::min(w, h) / 2 - kPadding;
    // Trimmed from the top (the outline turned by -90°), clockwise: right half, then left half.
    auto segment = [&](double from, double to, double opacity) {
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, radius, -M_PI / 2 + from * 2 * M_PI, -M_PI / 2 + to * 2 * M_PI);
        cairo_set_line_width(cr, kLineWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_source_rgba(cr, 0, 0, 0, opacity);
        cairo_stroke(cr);
    };
    const auto [right, left] = permissionProgressRingOpacities(grantedCount_);
    // Fractions of a full turn: 0.03 to 0.47 is 10.8° to 169.2°, which leaves 21.6° between the
    // segments at top and bottom. The round caps take part of that gap.
    segment(0.03, 0.47, right);
    segment(0.53, 0.97, left);

    auto layout = create_pango_layout(permissionProgressRingLabel(grantedCount_));
    PangoAttrList* attrs = pango_attr_list_new();
    // An absolute size is in device units, so the font resolution does not enlarge the text beyond
    // the ring.
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(14 * PANGO_SCALE));
    pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum"));  // monospaced digits
    pango_layout_set_attributes(layout->gobj(), attrs);
    // The layout holds its own reference to the list.
    pango_attr_list_unref(attrs);
    int lw = 0, lh = 0;
    layout->get_pixel_size(lw, lh);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, (w - lw) / 2, (h - lh) / 2);
    pango_cairo_show_layout(cr, layout->gobj());
    cairo_destroy(cr);
}

}  // namespace velra
