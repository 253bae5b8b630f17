/*
 * Builds the website row once, in its constructor, and leaves the rest to the home's models.
 * Return and the clear button call the home's own entry points, a click on the row sets
 * focusedInput, and the text in the options model decides whether the clear button shows. The
 * connections made through bindings_ last until the widget is destroyed.
 */
#include "home/FreeHomeWebsiteOptionRow.h"

#include <gtkmm/box.h>
#include <gtkmm/gestureclick.h>

#include "home/HomeSourceOptionsModel.h"
#include "home/FreeHomeLinkField.h"
#include "ui/FrameStack.h"
#include "ui/FreeHomeStyle.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"

namespace velra {

FreeHomeWebsiteOptionRow::FreeHomeWebsiteOptionRow(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeWebsiteOptionRow"),
      BackgroundBin(*makeHomePanelSurface(VelraShape::roundedRectangle(30)),
                    *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12)) {
    // The cast relies on the Gtk::Box handed to BackgroundBin in the initializer above; another
    // kind of content there would break it.
    auto* row = static_cast<Gtk::Box*>(content());
    row->set_margin_start(20);
    row->set_margin_end(15);
    row->append(*makeHomeIcon("url-option-icon", "link", 24, homeWhite(0.9)));
    field_ = makeHomeLinkField(home, home.options().websiteURLText, HomeInputField::websiteURL,
                               {placeholder, homeWhite(0.9), homeWhite(0.9), [&home] { home.submitWebsiteURL(); }},
                               bindings_);
    field_->set_hexpand(true);
    row->append(*field_);

    // The clear button: a 30-point circle with a cross, there only while the field holds text.
    auto* face = Gtk::make_managed<FrameStack>();
    face->setNaturalSize(Size{30, 30});
    face->add(*makeHomePanelSurface(VelraShape::circle()));
    auto* cross = makeHomeIcon("", "xmark", 20, homeWhite(0.72));
    cross->set_halign(Gtk::Align::CENTER);
    // Centres the 20-point cross: on the 30-point face it sits 5 in from each edge.
    face->add(*cross, [](Size s) { return Rect{(s.width - 20) / 2, (s.height - 20) / 2, 20, 20}; });
    clearButton_ = ScaleOnlyBounceButtonStyle::lively().makeButton(
        *face, [&home] { home.clearWebsiteURL(); });
    clearButton_.button->setAccessibleName("Clear");
    clearButton_.region->set_valign(Gtk::Align::CENTER);
    row->append(*clearButton_.region);
    // The button turns transparent instead of being hidden, so it keeps its place and the field's
    // width doesn't jump with the first character. With targeting off, a click there reaches the
    // row and focuses the field.
    bindings_.watch(
        [this, &home] {
            const bool hasText = !home.options().websiteURLText.get().empty();
            clearButton_.region->set_opacity(hasText ? 1 : 0);
            clearButton_.region->set_can_target(hasText);
        },
        home.options().websiteURLText);

    // The whole row is the hit area: a click on its empty part focuses the field too.
    auto click = Gtk::GestureClick::create();
    click->signal_released().connect(
        [&home](int, double, double) { home.options().focusedInput = HomeInputField::websiteURL; });
    add_controller(click);
    // The watcher above captures this and the button, so it must not run once the widgets are
    // being taken down.
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

}  // namespace velra
