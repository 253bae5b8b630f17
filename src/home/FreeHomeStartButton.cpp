/*
 * Builds a white capsule with an icon slot and a title, and refills both from the home whenever
 * the presentation state changes. A click only calls the home's action; the new label comes back
 * through the watched isPresenting flag, not from the click.
 */
#include "home/FreeHomeStartButton.h"

#include "home/FreeHomeStyle.h"
#include "presentation/PresentationSessionController.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/ShapeBin.h"
#include "ui/TextLabel.h"

namespace velra {

FreeHomeStartButton::FreeHomeStartButton(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeStartButton"), Gtk::Box(Gtk::Orientation::HORIZONTAL), home_(home) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    row->set_halign(Gtk::Align::CENTER);
    row->set_valign(Gtk::Align::CENTER);
    iconSlot_ = Gtk::make_managed<Gtk::Box>();
    // The slot keeps its 16 by 16 place ahead of the title, so swapping the icon inside it neither
    // reorders the row nor shifts the text.
    iconSlot_->set_size_request(16, 16);
    iconSlot_->set_valign(Gtk::Align::CENTER);
    row->append(*iconSlot_);
    title_ = makeTextLabel("", {.size = 16, .weight = PANGO_WEIGHT_MEDIUM, .colour = colorFromHex("000000")});
    row->append(*title_);
    auto* face = Gtk::make_managed<ShapeBin>(*row, VelraShape::capsule(), ShapeFill::solid(homeWhite(1)), std::nullopt,
                                             width, height, ShapeBin::ChildPlacement::centred);
    button_ = ScaleOnlyBounceButtonStyle{0.985, UnitPoint::center(), 0.38, 0.72}.makeButton(
        *face, [this] { home_.startButtonAction(); });
    append(*button_.region);
    set_halign(Gtk::Align::CENTER);

    bindings_.watch([this] { refresh(); }, home.presentationSession.isPresenting);
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

void FreeHomeStartButton::refresh() {
    title_->set_text(home_.startButtonTitle());
    while (auto* child = iconSlot_->get_first_child()) iconSlot_->remove(*child);
    // A new icon is made each time, so the slot has to be emptied first or icons would pile up in
    // it.
    iconSlot_->append(*makeHomeIcon(home_.startButtonIconAsset(), home_.startButtonIconFallbackSymbol(), 16,
                                    colorFromHex("000000")));
}

}  // namespace velra
