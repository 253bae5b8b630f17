/*
 * Draws the viewer's result notice and lays it out. The capsule owns three children, the painted
 * surface, the symbol and the label, and places them by hand. A new notice goes through setNotice,
 * which changes the label and the symbol and asks for a new layout, since the width depends on the
 * text. The children are attached with set_parent, so they have to be detached by hand before the
 * capsule goes.
 */
#include "viewer/VelraExportNoticeCapsule.h"

#include <algorithm>
#include <cmath>

#include "ui/BackdropBlurs.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"
#include "ui/ShapeSurface.h"
#include "ui/TextLabel.h"

namespace velra {

class VelraExportNoticeSurface : public BackdropView {
public:
    VelraExportNoticeSurface() : Glib::ObjectBase("VelraExportNoticeSurface"), BackdropView() {}

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        GtkSnapshot* s = snapshot->gobj();
        const Rect b = bounds();
        if (b.isEmpty()) return;
        const VelraShape capsule = VelraShape::capsule();
        // One outline serves both shadow and fill, so the shadow follows the capsule's round ends
        // at whatever width the text gives.
        const GskRoundedRect outline = capsule.roundedClip(b);
        GdkRGBA shadow{0, 0, 0, 0.24f};
        gtk_snapshot_append_outset_shadow(s, &outline, &shadow, 0, 7, 0, float(gskBlurRadius(18)));
        paintMaterial(s, sampler_, VelraMaterial::ultraThin(), capsule, b);
        Gdk::RGBA fill = colorFromHex("0D0D0D");
        fill.set_alpha(0.84);
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
        ShapeSurface::draw(cr, capsule, b, ShapeFill::solid(fill), std::nullopt);
        // The outline lies inside the edge.
        ShapeSurface::draw(cr, capsule, b.insetBy(0.5, 0.5), std::nullopt, ShapeStroke{Gdk::RGBA(1, 1, 1, 0.1), 1});
        // Destroying the context ends the drawing into the node, so it comes after the last
        // stroke.
        cairo_destroy(cr);
    }
};

VelraNoticeSymbol::VelraNoticeSymbol() : Glib::ObjectBase("VelraNoticeSymbol") { set_can_target(false); }

void VelraNoticeSymbol::setSuccess(bool isSuccess) {
    // An unchanged outcome returns early and costs no redraw; the size is the same for both marks,
    // so a draw is enough when it does change.
    if (isSuccess_ == isSuccess) return;
    isSuccess_ = isSuccess;
    queue_draw();
}

void VelraNoticeSymbol::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                      int& naturalBaseline) const {
    minimum = natural = int(kSize);
    minimumBaseline = naturalBaseline = -1;
}

void VelraNoticeSymbol::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // The shorter side sets the diameter, and all the mark's measures are fractions of it: at 15
    // points the stroke is 15 × 0.12 = 1.8 wide.
    const double d = std::min(get_width(), get_height());
    if (d <= 0) return;
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(get_width()), float(get_height()));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    const Gdk::RGBA colour = colorFromHex(isSuccess_ ? "73A9FF" : "FF8A80");
    const double c = d / 2;
    cairo_arc(cr, c, c, c, 0, 2 * M_PI);
    gdk_cairo_set_source_rgba(cr, colour.gobj());
    cairo_fill(cr);
    // The mark is a hole: the capsule shows through it.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, d * 0.12);
    if (isSuccess_) {
        cairo_move_to(cr, d * 0.30, d * 0.52);
        cairo_line_to(cr, d * 0.44, d * 0.66);
        cairo_line_to(cr, d * 0.70, d * 0.36);
        cairo_stroke(cr);
    } else {
        cairo_move_to(cr, c, d * 0.27);
        cairo_line_to(cr, c, d * 0.56);
        cairo_stroke(cr);
        // The dot of the exclamation mark is filled, not stroked, still under the clearing
        // operator set above, so it is cut out like the stem.
        cairo_arc(cr, c, d * 0.73, d * 0.075, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
}

VelraExportNoticeCapsule::VelraExportNoticeCapsule() : Glib::ObjectBase("VelraExportNoticeCapsule") {
    surface_ = Gtk::make_managed<VelraExportNoticeSurface>();
    surface_->set_parent(*this);
    symbol_ = Gtk::make_managed<VelraNoticeSymbol>();
    symbol_->set_parent(*this);
    TextStyle style;
    style.size = 12;
    style.weight = PANGO_WEIGHT_MEDIUM;
    style.colour = Gdk::RGBA(1, 1, 1, 0.82);
    style.lines = TextStyle::Lines::natural;
    label_ = makeTextLabel("", style);
    label_->set_parent(*this);
    // release() runs on destruction of the GTK object and again from the destructor; the pointers
    // it nulls make the second run do nothing.
    signal_destroy().connect([this] { release(); });
}

VelraExportNoticeCapsule::~VelraExportNoticeCapsule() { release(); }

void VelraExportNoticeCapsule::release() {
    auto drop = [](auto*& child) {
        if (child) child->unparent();
        child = nullptr;
    };
    drop(surface_);
    drop(symbol_);
    drop(label_);
}

void VelraExportNoticeCapsule::setNotice(const std::string& message, bool isSuccess) {
    label_->set_text(message);
    symbol_->setSuccess(isSuccess);
    queue_resize();
}

// Across, the fixed parts come to 2 × 14 + 15 + 8 = 51, so a label 100 wide asks for 151. Minimum
// equals natural, so the capsule is never asked to be narrower than its text needs.
void VelraExportNoticeCapsule::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                             int& minimumBaseline, int& naturalBaseline) const {
    int labelMin = 0, labelNat = 0, b0 = -1, b1 = -1;
    label_->measure(orientation, -1, labelMin, labelNat, b0, b1);
    if (orientation == Gtk::Orientation::HORIZONTAL)
        natural = int(std::ceil(2 * kInset + VelraNoticeSymbol::kSize + kSpacing)) + labelNat;
    else
        natural = std::max(int(kHeight), labelNat);
    minimum = natural;
    minimumBaseline = naturalBaseline = -1;
}

// The label starts at 14 + 15 + 8 = 37 and gets what is left before the right inset, the same 51
// points that measuring added. In a narrower allocation its width stops at 0 and does not turn
// negative.
void VelraExportNoticeCapsule::size_allocate_vfunc(int width, int height, int) {
    surface_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    const int s = int(VelraNoticeSymbol::kSize);
    const int x = int(kInset);
    symbol_->size_allocate(Gtk::Allocation(x, (height - s) / 2, s, s), -1);
    int labelMin = 0, labelNat = 0, b0 = -1, b1 = -1;
    label_->measure(Gtk::Orientation::VERTICAL, -1, labelMin, labelNat, b0, b1);
    const int lx = x + s + int(kSpacing);
    label_->size_allocate(Gtk::Allocation(lx, (height - labelNat) / 2, std::max(width - lx - int(kInset), 0), labelNat),
                          -1);
}

}  // namespace velra
