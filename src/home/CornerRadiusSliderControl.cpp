/*
 * Draws a capsule slider for a number and lets the pointer or the keyboard change it. A press or
 * drag goes through the tracking model, which turns the position into a value, stores it and calls
 * back; the control then updates its label fades, queues a redraw and tells its owner. Keys store
 * into the same model and use the same callback, while setValue updates the display without
 * telling the owner. Positions are not stored: the layout is computed from the current value for
 * each snapshot.
 */
#include "home/CornerRadiusSliderControl.h"

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerkey.h>

#include <algorithm>
#include <cmath>

#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/HapticFeedback.h"
#include "ui/KeyboardReach.h"
#include "ui/ShapeSurface.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

// Halves round away from zero, so 7.5 gives 8. The shown number, the haptic ticks and the key
// steps all use this, which keeps a tick on the moment the number changes.
long long roundedStep(double value) { return std::llround(value); }

// The labels' accent: "52608A".
Gdk::RGBA accent(double opacity) { return withOpacity(colorFromHex("52608A"), opacity); }

// The text is centred on `centre`, or with alignTrailing ends at the right edge of a frame centred
// there: centre 100, frame 30 and text 18 wide start it at 97.
void drawText(GtkSnapshot* s, Gtk::Widget& widget, const std::string& text, double size, PangoWeight weight,
              const Gdk::RGBA& colour, Point centre, bool alignTrailing = false, double frameWidth = 0) {
    auto layout = widget.create_pango_layout(text);
    Pango::FontDescription font;
    font.set_absolute_size(size * PANGO_SCALE);
    font.set_weight(static_cast<Pango::Weight>(weight));
    layout->set_font_description(font);
    PangoAttrList* attrs = pango_attr_list_new();
    // Digits of equal width keep the number from shifting sideways as it changes.
    pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum"));
    pango_layout_set_attributes(layout->gobj(), attrs);
    // The layout holds its own reference to the list, so this one can be given up.
    pango_attr_list_unref(attrs);
    int w = 0, h = 0;
    layout->get_pixel_size(w, h);
    const double x = alignTrailing ? centre.x + frameWidth / 2 - w : centre.x - w / 2.0;
    gtk_snapshot_save(s);
    const graphene_point_t at = GRAPHENE_POINT_INIT(float(x), float(centre.y - h / 2.0));
    gtk_snapshot_translate(s, &at);
    const GdkRGBA c = *colour.gobj();
    gtk_snapshot_append_layout(s, layout->gobj(), &c);
    gtk_snapshot_restore(s);
}

}  // namespace

// ---- Tracking ----

double CornerRadiusTrackingModel::valueAt(double x, double width) const {
    // Half a thumb at each end is outside the travel. With a thumb of 40 on a width of 240, x = 20
    // gives the minimum, 120 the middle and 220 the maximum. The floor of 1 avoids dividing by
    // zero on a track no wider than the thumb.
    const double p = std::clamp((x - thumbWidth / 2) / std::max(width - thumbWidth, 1.0), 0.0, 1.0);
    return minimumValue + (maximumValue - minimumValue) * p;
}

// A press jumps to the value under the pointer without a tick; the step it lands on is the one the
// following drag is compared with.
void CornerRadiusTrackingModel::mouseDown(double x, double width) {
    lastHapticStep = roundedStep(currentValue);
    apply(x, width, false);
}

void CornerRadiusTrackingModel::mouseDragged(double x, double width) { apply(x, width, true); }

void CornerRadiusTrackingModel::apply(double x, double width, bool isDrag) {
    const double value = valueAt(x, width);
    const long long step = roundedStep(value);
    // Dragging from 7.4 to 7.6 ticks, since the step goes from 7 to 8; going on to 8.3 does not.
    if (isDrag && (!lastHapticStep || *lastHapticStep != step))
        HapticFeedback::perform(HapticFeedback::Pattern::alignment);
    lastHapticStep = step;
    // The value is stored before the callback, because the control's listener reads currentValue
    // to refresh itself.
    currentValue = value;
    if (onValueChanged) onValueChanged(value);
}

// ---- Layout ----

CornerRadiusSliderLayout CornerRadiusSliderLayout::compute(double value, double minimum, double maximum,
                                                           double defaultValue, double minimumFillWidth,
                                                           double trackWidth) {
    CornerRadiusSliderLayout l;
    const double span = maximum - minimum;
    // An empty or reversed range puts the slider at its start instead of dividing by zero.
    const double p = span > 0 ? std::clamp((value - minimum) / span, 0.0, 1.0) : 0.0;
    // With a minimum fill of 40 on a track of 240, the middle of the range fills 40 + 200 × 0.5 =
    // 140.
    l.fillWidth = minimumFillWidth + std::max(trackWidth - minimumFillWidth, 1.0) * p;
    l.shownValue = roundedStep(value);
    l.isAtDefault = l.shownValue == static_cast<long long>(std::trunc(defaultValue));
    // On a track of 240 the number moves inside once the fill reaches 178, which is 20 before the
    // 30 wide frame of the outside label begins.
    l.isValueInsideFill = trackWidth - 62 <= l.fillWidth;
    const double midY = CornerRadiusSliderControl::height / 2;
    // The marks follow the fill's end but stop short of the left edge: a fill of 40 would put this
    // one at -46, so it stays at 35.
    l.defaultMarkCentre = {std::max(l.fillWidth - 86, 35.0), midY};
    l.outsideLabelCentre = {trackWidth - 27, midY};
    l.insideLabelCentre = {std::max(l.fillWidth - 42, 24.0), midY};
    l.knobCentre = {std::max(l.fillWidth - 20, 20.0), midY};
    return l;
}

// ---- Widget ----

CornerRadiusSliderControl::CornerRadiusSliderControl(Range range)
    : Glib::ObjectBase("CornerRadiusSliderControl"), range_(range), ticker_(*this, [this] {
          return defaultMarkOpacity_.isAnimating() || insideLabelOpacity_.isAnimating() ||
                 outsideLabelOpacity_.isAnimating();
      }) {
    // The thumb is as wide as the smallest fill, so pointer and fill travel the same distance:
    // within the range, the fill's end stays half that width to the right of the pointer.
    tracking_.minimumValue = range.minimumValue;
    tracking_.maximumValue = range.maximumValue;
    tracking_.thumbWidth = range.minimumFillWidth;
    tracking_.currentValue = range.defaultValue;
    tracking_.onValueChanged = [this](double v) {
        refreshFlags(true);
        queue_draw();
        if (onValueChanged) onValueChanged(v);
    };
    // The first state is set without fades, so the control appears with its labels already
    // settled.
    refreshFlags(false);

    // The radius is set from the keyboard too, and read out as a slider with its value.
    g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_SLIDER, nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Corner Radius",
                                   GTK_ACCESSIBLE_PROPERTY_VALUE_MIN, range.minimumValue,
                                   GTK_ACCESSIBLE_PROPERTY_VALUE_MAX, range.maximumValue, -1);
    updateAccessibleValue();
    set_focusable(true);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect([this](guint keyval, guint, Gdk::ModifierType) { return stepByKey(keyval); },
                                       false);
    add_controller(keys);
    // The focus ring is painted in the snapshot, so a change of focus needs a redraw to show.
    signal_state_flags_changed().connect([this](Gtk::StateFlags) { queue_draw(); });

    // A press is the slider's alone: it never reaches the window behind (so never
    // moves it), and the first click in an inactive window acts like any other.
    drag_ = Gtk::GestureDrag::create();
    drag_->set_button(GDK_BUTTON_PRIMARY);
    drag_->signal_drag_begin().connect([this](double x, double) {
        drag_->set_state(Gtk::EventSequenceState::CLAIMED);
        // Drag updates report the distance from the press, so its place is kept to be added back:
        // a press at 50 and an offset of 12 mean 62.
        pressX_ = x;
        tracking_.mouseDown(x, get_width());
    });
    drag_->signal_drag_update().connect(
        [this](double dx, double) { tracking_.mouseDragged(pressX_ + dx, get_width()); });
    add_controller(drag_);
}

CornerRadiusSliderControl::~CornerRadiusSliderControl() = default;

void CornerRadiusSliderControl::setValue(double value) {
    // An unchanged value ends here, and the owner is not called for a changed one either, so an
    // owner that writes the value back from its callback starts no loop.
    if (value == tracking_.currentValue) return;
    tracking_.currentValue = value;
    refreshFlags(true);
    queue_draw();
}

// Arrows step from the rounded value: from 7.4, Left gives 6 and Right gives 8. Keys not listed
// return false and stay available to others.
bool CornerRadiusSliderControl::stepByKey(guint keyval) {
    const double step = double(roundedStep(tracking_.currentValue));
    double value = 0;
    switch (keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left: value = step - 1; break;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right: value = step + 1; break;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home: value = range_.minimumValue; break;
        case GDK_KEY_End:
        case GDK_KEY_KP_End: value = range_.maximumValue; break;
        default: return false;
    }
    value = std::clamp(value, range_.minimumValue, range_.maximumValue);
    // At the end of the range nothing changes and the owner is not called, yet the key still
    // counts as handled.
    if (value != tracking_.currentValue) {
        tracking_.currentValue = value;
        tracking_.lastHapticStep = roundedStep(value);
        tracking_.onValueChanged(value);
    }
    return true;
}

// GTK 4.8 gives the value interface only to its own range widgets: the description carries the
// shown number too, which screen readers read after the name.
void CornerRadiusSliderControl::updateAccessibleValue() {
    const std::string shown = std::to_string(roundedStep(tracking_.currentValue));
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, tracking_.currentValue,
                                   GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, shown.c_str(),
                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, shown.c_str(), -1);
}

// Only the layout's two flags are used here, to choose which labels fade in or out.
void CornerRadiusSliderControl::refreshFlags(bool animated) {
    const auto l = CornerRadiusSliderLayout::compute(tracking_.currentValue, range_.minimumValue, range_.maximumValue,
                                                     range_.defaultValue, range_.minimumFillWidth, width);
    auto move = [animated](AnimatedValue& v, double target, double duration) {
        // This runs on every move of a drag; leaving an unchanged target alone keeps a fade under
        // way from starting again.
        if (v.target() == target) return;
        v.animateTo(target, animated ? Animation::easeOut(duration) : Animation::none());
    };
    move(defaultMarkOpacity_, l.isAtDefault ? 1 : 0, 0.12);
    move(insideLabelOpacity_, l.isValueInsideFill ? 1 : 0, 0.08);
    move(outsideLabelOpacity_, l.isValueInsideFill ? 0 : 1, 0.08);
    // The ticker runs only while one of the opacities is animating, so it is started after the
    // fades are set.
    ticker_.kick();
    updateAccessibleValue();
}

Gtk::SizeRequestMode CornerRadiusSliderControl::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void CornerRadiusSliderControl::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                              int& minimumBaseline, int& naturalBaseline) const {
    // Minimum and natural size are the same, which asks for a fixed size whatever the other
    // dimension is; -1 means no baseline.
    minimum = natural = int(orientation == Gtk::Orientation::HORIZONTAL ? width : height);
    minimumBaseline = naturalBaseline = -1;
}

void CornerRadiusSliderControl::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    // Before the control has been given a size, its standard width is used.
    const double W = get_width() > 0 ? get_width() : width;
    const auto l = CornerRadiusSliderLayout::compute(tracking_.currentValue, range_.minimumValue, range_.maximumValue,
                                                     range_.defaultValue, range_.minimumFillWidth, W);
    const Rect track{0, 0, W, height};
    // One pixel is left free on each side, so the outline and its smoothed edge are not cut off.
    const graphene_rect_t area = GRAPHENE_RECT_INIT(-1.f, -1.f, float(W + 2), float(height + 2));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
    const auto white = [](double opacity) { return withOpacity(colorFromHex("FFFFFF"), opacity); };
    const auto capsule = VelraShape::capsule();
    ShapeSurface::draw(cr, capsule, track, ShapeFill::verticalGradient(white(0.06), white(0.22)),
                       ShapeStroke{white(0.08), 1});
    ShapeSurface::draw(cr, capsule, {0, 0, l.fillWidth, height}, ShapeFill::solid(white(1)), std::nullopt);
    if (const double o = defaultMarkOpacity_.value(); o > 0)
        ShapeSurface::draw(cr, capsule, {l.defaultMarkCentre.x - 30, l.defaultMarkCentre.y - 13, 60, 26},
                           ShapeFill::solid(accent(0.12 * o)), std::nullopt);
    ShapeSurface::draw(cr, capsule, {l.knobCentre.x - 2.5, l.knobCentre.y - 12, 5, 24}, ShapeFill::solid(accent(1)),
                       std::nullopt);
    // The shapes are finished before the text is added, which puts the labels on top of the fill.
    cairo_destroy(cr);

    const std::string number = std::to_string(l.shownValue);
    // The word and the pill behind it share one opacity, so they fade together and are skipped at
    // zero.
    if (const double o = defaultMarkOpacity_.value(); o > 0)
        drawText(s, *this, "Default", 12, PANGO_WEIGHT_NORMAL, accent(0.72 * o), l.defaultMarkCentre);
    if (const double o = outsideLabelOpacity_.value(); o > 0)
        drawText(s, *this, number, 16, PANGO_WEIGHT_MEDIUM, withOpacity(colorFromHex("FFFFFF"), 0.82 * o),
                 l.outsideLabelCentre, true, 30);
    if (const double o = insideLabelOpacity_.value(); o > 0)
        drawText(s, *this, number, 16, PANGO_WEIGHT_MEDIUM, accent(o), l.insideLabelCentre);
    if (showsKeyboardFocus(GTK_WIDGET(gobj()))) appendFocusRing(s, capsule.roundedClip(track));
}

}  // namespace velra
