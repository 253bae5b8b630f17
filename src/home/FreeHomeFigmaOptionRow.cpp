#include "home/FreeHomeFigmaOptionRow.h"

#include <gtkmm/box.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/overlay.h>

#include "home/HomeSourceOptionsModel.h"
#include "home/FreeHomeLinkField.h"
#include "ui/KeyboardReach.h"
#include "ui/ContentShapeButton.h"
#include "ui/FigmaPrototypeAsset.h"
#include "ui/FreeHomeStyle.h"
#include "ui/PremiumPressButtonStyle.h"
#include "ui/ShapeBin.h"
#include "ui/StableSingleLineTextField.h"
#include "ui/TextLabel.h"
#include "ui/VelraSweepingBorder.h"
#include "ui/ViewAnimation.h"

namespace velra {

namespace {

// Long links fade out over the last fifth of the field: the row's black drawn over the text from
// 0.78 of the width to fully opaque at the end. The row is plain black there, so this looks as a
// mask would (GTK 4.8 has no mask node); it takes no clicks. The field's focus ring is drawn again
// over it, which a mask of the text alone would leave whole.
class FigmaFieldTrailingFade : public Gtk::Widget {
public:
    explicit FigmaFieldTrailingFade(Gtk::Widget& field) : Glib::ObjectBase("FigmaFieldTrailingFade"), field_(field) {
        set_can_target(false);
        field.signal_state_flags_changed().connect([this](Gtk::StateFlags) { queue_draw(); });
    }

protected:
    bool contains_vfunc(double, double) const override { return false; }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const float w = float(get_width()), h = float(get_height());
        if (w <= 0 || h <= 0) return;
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0.78f * w, 0, 0.22f * w, h);
        const graphene_point_t from = GRAPHENE_POINT_INIT(0.78f * w, 0), to = GRAPHENE_POINT_INIT(w, 0);
        const GskColorStop stops[] = {{0, {0, 0, 0, 0}}, {1, {0, 0, 0, 1}}};
        gtk_snapshot_append_linear_gradient(snapshot->gobj(), &area, &from, &to, stops, 2);
        appendTextFocusRing(field_, snapshot);
    }

private:
    Gtk::Widget& field_;
};

}  // namespace

FreeHomeFigmaOptionRow::FreeHomeFigmaOptionRow(FreeHomeView& home) : Glib::ObjectBase("FreeHomeFigmaOptionRow") {
    const VelraShape shape = VelraShape::roundedRectangle(30);
    add(*Gtk::make_managed<ShapeSurface>(shape, ShapeFill::solid(colorFromHex("000000"))));

    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 11);
    row->set_margin_start(22);
    row->set_margin_end(6);
    // The icon, 15 × 22, two points right of the leading edge of its 23 × 22 frame.
    auto* icon = Gtk::make_managed<FigmaPrototypeAsset>();
    icon->set_size_request(15, 22);
    icon->set_margin_start(2);
    icon->set_margin_end(6);
    icon->set_valign(Gtk::Align::CENTER);
    row->append(*icon);
    field_ = makeHomeLinkField(home, home.options().figmaPrototypeURLText, HomeInputField::figmaURL,
                               {placeholder, homeWhite(1), homeWhite(0.3), [&home] { home.commitFigmaPrototypeURL(); }},
                               bindings_);
    auto* fieldStack = Gtk::make_managed<Gtk::Overlay>();
    fieldStack->set_child(*field_);
    fieldStack->add_overlay(*Gtk::make_managed<FigmaFieldTrailingFade>(*field_));
    fieldStack->set_hexpand(true);
    fieldStack->set_valign(Gtk::Align::CENTER);
    row->append(*fieldStack);

    // Find: black on a white capsule, 72 × 48; faint and deaf until the link is valid.
    auto* title = makeTextLabel(findTitle, {.size = 16, .weight = PANGO_WEIGHT_MEDIUM, .colour = colorFromHex("000000")});
    auto* face = Gtk::make_managed<ShapeBin>(*title, VelraShape::capsule(), ShapeFill::solid(homeWhite(1)), std::nullopt,
                                             72, 48, ShapeBin::ChildPlacement::centred);
    findButton_ = Gtk::make_managed<ContentShapeButton>(VelraShape::capsule());
    PremiumPressButtonStyle::apply(*findButton_, *face, 24, true);
    findButton_->signal_clicked().connect([&home] { home.submitFigmaPrototypeURL(); });
    findButton_->set_valign(Gtk::Align::CENTER);
    row->append(*findButton_);
    bindings_.watch(
        [this, &home] {
            const bool valid = home.options().canSubmitFigmaPrototypeURL();
            findButton_->set_opacity(valid ? 1.0 : 0.42);
            findButton_->set_can_target(valid);
            setShownDisabled(*findButton_, *findButton_, !valid);
        },
        home.options().figmaPrototypeURLText);
    add(*row);

    // The outline and the hint's sweep along it; neither takes clicks.
    add(*Gtk::make_managed<ShapeSurface>(shape, std::nullopt, ShapeStroke{homeWhite(0.08), 1}));
    sweep_ = Gtk::make_managed<VelraSweepingBorder>(shape, 0, false);
    add(*sweep_);

    auto click = Gtk::GestureClick::create();
    click->signal_released().connect(
        [&home](int, double, double) { home.options().focusedInput = HomeInputField::figmaURL; });
    add_controller(click);

    bindings_.watch([this, &home] { sweep_->setActive(home.options().isFigmaOptionShimmerActive.get()); },
                    home.options().isFigmaOptionShimmerActive);
    bindings_.value(
        sweep_->progress(), [&home] { return home.options().figmaOptionShimmerProgress.get(); },
        home.options().figmaOptionShimmerProgress);
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

}  // namespace velra
