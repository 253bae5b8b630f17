#include "ui/PremiumPressButtonStyle.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "ui/KeyboardReach.h"
#include "ui/RendererCache.h"
#include "ui/VelraShape.h"

namespace velra {

PremiumPressStyleModel::PremiumPressStyleModel(double cornerRadius, bool rasterizesLabel)
    : cornerRadius_(cornerRadius), rasterizesLabel_(rasterizesLabel) {}

void PremiumPressStyleModel::setPressed(bool pressed) {
    if (pressed == pressed_) return;
    pressed_ = pressed;
    amount_.animateTo(pressed ? 1 : 0, pressed ? pressAnimation() : releaseAnimation());
}

double PremiumPressStyleModel::veilOpacity() const { return 0.02 * std::clamp(amount(), 0.0, 1.0); }
double PremiumPressStyleModel::hairlineOpacity() const { return 0.07 * std::clamp(amount(), 0.0, 1.0); }

PremiumPressButtonStyle* PremiumPressButtonStyle::apply(Gtk::Button& button, Gtk::Widget& label, double cornerRadius,
                                                        bool rasterizesLabel) {
    // The arrow is the cursor of the lowest priority (10): the button declares none of its own and
    // lets the window's cursor arbitration show the arrow unless a stronger region covers it.
    auto* style = Gtk::make_managed<PremiumPressButtonStyle>(label, cornerRadius, rasterizesLabel);
    button.set_child(*style);
    adoptPressStyle(button, [style](bool pressed) { style->model_.setPressed(pressed); });
    // The style draws the button's focus ring, which comes and goes with its state alone.
    button.signal_state_flags_changed().connect([&button, style](Gtk::StateFlags before) {
        if (button.get_child() != style) return;  // the style was replaced
        if (((before ^ button.get_state_flags()) & (Gtk::StateFlags::FOCUSED | Gtk::StateFlags::FOCUS_VISIBLE)) !=
            Gtk::StateFlags::NORMAL)
            style->queue_draw();
    });
    return style;
}

PremiumPressButtonStyle::PremiumPressButtonStyle(Gtk::Widget& label, double cornerRadius, bool rasterizesLabel)
    : Glib::ObjectBase("PremiumPressButtonStyle"),
      bin_(label),
      model_(cornerRadius, rasterizesLabel),
      ticker_(*this, [this] { return model_.isAnimating(); }, [] { return AnimationTicker::Work::Allocate; }) {
    bin_.set_parent(*this);
    bin_.setCompositingGroup(rasterizesLabel);
    model_.amountValue().signalChanged().connect([this] { ticker_.kick(); });
    signal_destroy().connect([this] {
        if (bin_.get_parent() == this) bin_.unparent();
    });
}

PremiumPressButtonStyle::~PremiumPressButtonStyle() {
    if (bin_.get_parent() == this) bin_.unparent();
}

Gtk::SizeRequestMode PremiumPressButtonStyle::get_request_mode_vfunc() const { return bin_.get_request_mode(); }

void PremiumPressButtonStyle::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                                            int& minimum_baseline, int& natural_baseline) const {
    bin_.measure(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
}

void PremiumPressButtonStyle::size_allocate_vfunc(int width, int height, int baseline) {
    // The veil, the hairline and the label scale and move together, as one pressed surface.
    const double s = model_.scale(), dy = model_.offsetY();
    GskTransform* t = nullptr;
    const graphene_point_t shift = GRAPHENE_POINT_INIT(width / 2.0f, float(height / 2.0 + dy));
    const graphene_point_t back = GRAPHENE_POINT_INIT(-width / 2.0f, -height / 2.0f);
    t = gsk_transform_translate(t, &shift);
    t = gsk_transform_scale(t, float(s), float(s));
    t = gsk_transform_translate(t, &back);
    gtk_widget_allocate(GTK_WIDGET(bin_.gobj()), width, height, baseline, t);
}

void PremiumPressButtonStyle::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    gtk_widget_snapshot_child(gobj(), GTK_WIDGET(bin_.gobj()), s);
    // The keyboard's focus ring around the button's rounded outline, unless the button draws its
    // own (a content-shape button rings its shape).
    GtkWidget* button = gtk_widget_get_parent(GTK_WIDGET(gobj()));
    if (button && showsKeyboardFocus(button) && !gtk_widget_has_css_class(button, "velra-draws-focus-ring")) {
        const double w = get_width(), h = get_height();
        appendFocusRing(s, VelraShape::roundedRectangle(model_.cornerRadius(), true).roundedClip({0, 0, w, h}));
    }
    const double veil = model_.veilOpacity(), hairline = model_.hairlineOpacity();
    if (veil <= 0 && hairline <= 0) return;
    // Drawn in the label's transformed frame, so the overlays shrink with it.
    const double sc = model_.scale(), dy = model_.offsetY();
    const double w = get_width(), h = get_height();
    gtk_snapshot_save(s);
    const graphene_point_t shift = GRAPHENE_POINT_INIT(float(w / 2), float(h / 2 + dy));
    gtk_snapshot_translate(s, &shift);
    gtk_snapshot_scale(s, float(sc), float(sc));
    const graphene_point_t back = GRAPHENE_POINT_INIT(float(-w / 2), float(-h / 2));
    gtk_snapshot_translate(s, &back);
    const graphene_rect_t area = GRAPHENE_RECT_INIT(-1, -1, float(w + 2), float(h + 2));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
    const VelraShape shape = VelraShape::roundedRectangle(model_.cornerRadius(), true);
    shape.addPath(cr, {0, 0, w, h});
    cairo_set_source_rgba(cr, 0, 0, 0, veil);
    cairo_fill(cr);
    shape.addPath(cr, {0, 0, w, h});
    cairo_set_source_rgba(cr, 1, 1, 1, hairline);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    gtk_snapshot_restore(s);
}

}  // namespace velra
