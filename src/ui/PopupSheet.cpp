/*
 * Builds the surface, dimming layer, close button and vertical slide that popup sheets are put
 * together from. The backdrop and the slide each pair a model holding the state with a widget that
 * draws it. Changes go into the model, whose signals then refresh the window-motion lease and, for
 * the backdrop, kick the ticker. The close button is layered: a drawn circle with an icon, a fixed
 * frame around it, then the press style.
 */
#include "ui/PopupSheet.h"

#include <gtk/gtk.h>

#include "ui/ColorFromHex.h"
#include "ui/PermissionPressButtonStyle.h"

namespace velra {

PopupSheetBackground::PopupSheetBackground() : Glib::ObjectBase("PopupSheetBackground"), BackdropView() {}

// The material goes down first and the near-black fill over it at 0.8, so a fifth of the material
// still shows through. The fill is a plain rectangle, so it needs the rounded clip to keep the
// corners; the pop must match the push.
void PopupSheetBackground::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect b = bounds();
    paintMaterial(s, sampler_, VelraMaterial::ultraThin(), shape(), b);
    const GskRoundedRect clip = shape().roundedClip(b);
    gtk_snapshot_push_rounded_clip(s, &clip);
    const Gdk::RGBA fill = withOpacity(colorFromHex("0D0D0D"), 0.8);
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
    gtk_snapshot_append_color(s, fill.gobj(), &area);
    gtk_snapshot_pop(s);
}

PopupSheetBackground* popupSheetBackground() { return Gtk::make_managed<PopupSheetBackground>(); }

// The lease and the ticker watch different values: the lease follows the visibility progress,
// while the ticker runs as long as the fill animates. A change of dimming alone therefore redraws
// without holding the window.
DismissiblePopupBackdrop::DismissiblePopupBackdrop(bool isVisible, double dimmingOpacity, std::function<void()> dismiss)
    : Glib::ObjectBase("DismissiblePopupBackdrop"),
      model_(isVisible, dimmingOpacity, std::move(dismiss)),
      lock_(*this),
      ticker_(*this, [this] { return model_.fill().isAnimating(); }) {
    set_hexpand(true);
    set_vexpand(true);
    // Decorative: the sheet above it carries everything assistive technologies need.
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    click_ = Gtk::GestureClick::create();
    // The click is passed on unconditionally; the model drops it when the backdrop is not visible.
    click_->signal_released().connect([this](int, double, double) { model_.tap(); });
    add_controller(click_);
    model_.signalChanged().connect([this] {
        lock_.setActive(model_.holdsMotionLease());
        ticker_.kick();
    });
}

// Asks for no space of its own, so it never enlarges the overlay; the expand flags let it fill
// what is there.
void DismissiblePopupBackdrop::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                             int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

void DismissiblePopupBackdrop::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double opacity = model_.fillOpacity();
    if (opacity <= 0) return;
    Gdk::RGBA black;
    black.set_rgba(0, 0, 0, opacity);
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(get_width()), float(get_height()));
    gtk_snapshot_append_color(snapshot->gobj(), black.gobj(), &area);
}

SheetCloseIcon::SheetCloseIcon() : Glib::ObjectBase("SheetCloseIcon"), icon_("permission_close", "xmark", 20) {
    icon_.setForeground(withOpacity(colorFromHex("FFFFFF"), 0.72));
    icon_.set_parent(*this);
    // Presses pass through to the button that wraps this label.
    set_can_target(false);
    // The icon is a member, not a managed child, so it must be unparented before it is destroyed.
    // Destroy and the destructor both try, and the parent check makes the second attempt do
    // nothing.
    signal_destroy().connect([this] {
        if (icon_.get_parent() == this) icon_.unparent();
    });
}

SheetCloseIcon::~SheetCloseIcon() {
    if (icon_.get_parent() == this) icon_.unparent();
}

void SheetCloseIcon::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                                   int& minimum_baseline, int& natural_baseline) const {
    icon_.measure(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
    minimum_baseline = natural_baseline = -1;
}

// The icon keeps its natural size and is centred; only the circle grows with the frame. In a 30 ×
// 30 frame the 20-point icon lands at (30 - 20) / 2 = 5 on both axes.
void SheetCloseIcon::size_allocate_vfunc(int width, int height, int) {
    int min = 0, nat = 0, b1 = 0, b2 = 0;
    icon_.measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, b1, b2);
    const int w = nat;
    icon_.measure(Gtk::Orientation::VERTICAL, -1, min, nat, b1, b2);
    const int h = nat;
    icon_.size_allocate(Gtk::Allocation((width - w) / 2, (height - h) / 2, w, h), -1);
}

void SheetCloseIcon::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect b{0, 0, double(get_width()), double(get_height())};
    const GskRoundedRect circle = VelraShape::circle().roundedClip(b);
    gtk_snapshot_push_rounded_clip(s, &circle);
    Gdk::RGBA white;
    white.set_rgba(1, 1, 1, 0.1);
    gtk_snapshot_append_color(s, white.gobj(), &circle.bounds);
    gtk_snapshot_pop(s);
    gtk_widget_snapshot_child(gobj(), icon_.gobj(), s);
}

SheetCloseIcon* sheetCloseIcon() { return Gtk::make_managed<SheetCloseIcon>(); }

SheetCloseIcon* popupSheetCloseButtonLabel() {
    auto* icon = sheetCloseIcon();
    icon->set_size_request(30, 30);
    icon->set_halign(Gtk::Align::CENTER);
    icon->set_valign(Gtk::Align::CENTER);
    return icon;
}

StyledButton popupSheetCloseButton(std::function<void()> close) {
    StyledButton styled = PermissionPressButtonStyle{}.makeButton(*popupSheetCloseButtonLabel(), std::move(close));
    styled.button->setAccessibleName("Close");
    return styled;
}

VelraPopupSheetSlide::VelraPopupSheetSlide(Gtk::Widget& sheet, double translation)
    : Glib::ObjectBase("VelraPopupSheetSlide"), EffectBin(), slide_(translation), lock_(*this) {
    setChild(&sheet);
    // The bin starts at the same translation as slide_, so what is drawn and what the lease is
    // based on agree from the beginning.
    model().set(Effect{1, 0, translation, 1, 0, -1});
    slide_.value().signalChanged().connect([this] { refreshLock(); });
    // Being away from rest depends on whether the value is animating as well as on the value
    // itself, so settling has to refresh the lease too.
    slide_.value().signalSettled().connect([this] { refreshLock(); });
    // A sheet built off its resting place, at 322 for instance, needs its lease before any signal
    // has fired.
    refreshLock();
}

void VelraPopupSheetSlide::setTranslation(double translation, const Animation& animation) {
    // The bin draws the same motion the model decides on.
    model().offsetY().animateTo(translation, animation);
    // Both values must get the same target and animation, or the lease would no longer match the
    // motion on screen.
    slide_.setTranslation(translation, animation);
}

void VelraPopupSheetSlide::refreshLock() { lock_.setActive(slide_.holdsMotionLease()); }

// Walks from the widget itself up through all its ancestors, so with nested slides a single one
// away from rest is enough to strip the animation. Outside any slide the request comes back
// unchanged.
Animation VelraPopupSheetSlide::animationFor(Gtk::Widget& inner, const Animation& requested) {
    for (Gtk::Widget* w = &inner; w; w = w->get_parent())
        if (auto* slide = dynamic_cast<VelraPopupSheetSlide*>(w))
            if (slide->slide_.isAwayFromRest()) return Animation::none();
    return requested;
}

}  // namespace velra
