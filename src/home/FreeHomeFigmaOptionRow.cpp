#include "home/FreeHomeFigmaOptionRow.h"

#include <gtkmm/box.h>
#include <gtkmm/gestureclick.h>

#include "home/FreeHomeLinkField.h"
#include "home/FreeHomeStyle.h"
#include "ui/ContentShapeButton.h"
#include "ui/FigmaPrototypeAsset.h"
#include "ui/PremiumPressButtonStyle.h"
#include "ui/ShapeBin.h"
#include "ui/TextLabel.h"
#include "ui/VelraSweepingBorder.h"
#include "ui/ViewAnimation.h"

namespace velra {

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
    field_ = makeHomeLinkField(home, home.figmaPrototypeURLText, FreeHomeView::HomeInputField::figmaURL,
                               {placeholder, homeWhite(1), homeWhite(0.3), [&home] { home.commitFigmaPrototypeURL(); }},
                               bindings_);
    field_->set_hexpand(true);
    row->append(*field_);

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
            const bool valid = home.canSubmitFigmaPrototypeURL();
            findButton_->set_opacity(valid ? 1.0 : 0.42);
            findButton_->set_can_target(valid);
        },
        home.figmaPrototypeURLText);
    add(*row);

    // The outline and the hint's sweep along it; neither takes clicks.
    add(*Gtk::make_managed<ShapeSurface>(shape, std::nullopt, ShapeStroke{homeWhite(0.08), 1}));
    sweep_ = Gtk::make_managed<VelraSweepingBorder>(shape, 0, false);
    add(*sweep_);

    auto click = Gtk::GestureClick::create();
    click->signal_released().connect(
        [&home](int, double, double) { home.focusedInput = FreeHomeView::HomeInputField::figmaURL; });
    add_controller(click);

    bindings_.watch([this, &home] { sweep_->setActive(home.isFigmaOptionShimmerActive.get()); },
                    home.isFigmaOptionShimmerActive);
    bindings_.value(
        sweep_->progress(), [&home] { return home.figmaOptionShimmerProgress.get(); }, home.figmaOptionShimmerProgress);
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

}  // namespace velra
