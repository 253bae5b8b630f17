/*
 * Builds the bar as one row of two bouncing buttons whose clicks go straight to the home view, and
 * keeps no state of its own beyond the bindings. One watched flag of the home drives everything
 * that changes: the bar's opacity, its sideways offset and whether it can be clicked. A helper at
 * the end builds the back button's content and hangs its title on a binding set that the caller
 * owns.
 */
#include "recents/FreeHomeAllRecentsToolbar.h"

#include <gtkmm/box.h>

#include "ui/BackgroundBin.h"
#include "ui/FreeHomeStyle.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/TextLabel.h"

namespace velra {

namespace {
constexpr double kHiddenShift = 76;
}  // namespace

FreeHomeAllRecentsToolbar::FreeHomeAllRecentsToolbar(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeAllRecentsToolbar"), home_(home) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);

    auto* gear = Gtk::make_managed<Gtk::Box>();
    // With the row's spacing of 6 and Close at 85, this makes 30 + 6 + 85 = 121, the width the
    // header declares.
    gear->set_size_request(30, 30);
    auto* gearIcon = makeHomeIcon("recent-settings-icon", "gearshape", 20, homeWhite(0.34));
    gearIcon->set_halign(Gtk::Align::CENTER);
    // Takes the box's spare width so that the centring has room to act; otherwise the icon would
    // sit at the start edge.
    gearIcon->set_hexpand(true);
    gear->append(*gearIcon);
    auto* gearLabel = Gtk::make_managed<BackgroundBin>(
        *Gtk::make_managed<ShapeSurface>(VelraShape::circle(), ShapeFill::solid(homeWhite(0.1))), *gear);
    settings_ = ScaleOnlyBounceButtonStyle::lively().makeButton(*gearLabel, [&home] { home.openRecentsSettingsFromAllRecents(); });
    // The gear shows no text, so assistive technology gets its name from here.
    settings_.button->setAccessibleName("Recents settings");
    row->append(*settings_.region);

    // The chevron and the title centred in an 85 × 30 frame, whatever the font's widths.
    auto* close = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    close->set_size_request(85, 30);
    auto* closeContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
    closeContent->set_halign(Gtk::Align::CENTER);
    closeContent->set_hexpand(true);
    auto* chevron = Gtk::make_managed<PermissionAssetIcon>("", "chevron.down", 13);
    chevron->setForeground(homeWhite(0.34));
    chevron->set_size_request(20, 20);
    chevron->set_valign(Gtk::Align::CENTER);
    closeContent->append(*chevron);
    auto* closeTitle = makeTextLabel("Close", {16, PANGO_WEIGHT_NORMAL, homeWhite(0.34)});
    closeTitle->set_valign(Gtk::Align::CENTER);
    closeContent->append(*closeTitle);
    close->append(*closeContent);
    auto* closeLabel = Gtk::make_managed<BackgroundBin>(
        *Gtk::make_managed<ShapeSurface>(VelraShape::capsule(), ShapeFill::solid(homeWhite(0.1))), *close);
    close_ = ScaleOnlyBounceButtonStyle::lively().makeButton(*closeLabel, [&home] { home.closeAllRecents(); });
    // Close slides in at the bar's trailing end, where nothing else takes presses; the gear beside
    // it would take presses meant for Close along its path, so only Close does.
    close_.button->setTakesPressesWhereShown(true);
    row->append(*close_.region);
    setChild(row);

    bindings_.watch(
        [this] {
            const bool visible = home_.isAllRecentsToolbarVisible.get();
            followEffect(model(), {.opacity = visible ? 1.0 : 0.0, .offsetX = visible ? 0.0 : kHiddenShift});
            // A widget at zero opacity still takes clicks in GTK. This switches with the flag and
            // not at the animation's end, so a bar that is fading out is deaf at once.
            set_can_target(visible);
        },
        home.isAllRecentsToolbarVisible);
    // The watcher captures this, so it is dropped as soon as the widget is destroyed, and again in
    // the destructor.
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

FreeHomeAllRecentsToolbar::~FreeHomeAllRecentsToolbar() { bindings_.disconnect(); }

Gtk::Widget* makeRecentSessionBackButtonContent(FreeHomeView& home, StateBindings& bindings) {
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
    content->append(*makeHomeIcon("profile-home-icon", "arrow.uturn.backward", 20, homeWhite(0.5)));
    auto* title = makeTextLabel("Home", {16, PANGO_WEIGHT_NORMAL, homeWhite(0.5)});
    title->set_valign(Gtk::Align::CENTER);
    content->append(*title);
    // The closure holds the bare label and the home by reference, so the caller must disconnect
    // its bindings before either goes away.
    bindings.watch([&home, title] { title->set_text(home.recentSessionOpenedFromHome.get() ? "Home" : "Recents"); },
                   home.recentSessionOpenedFromHome);
    return content;
}

}  // namespace velra
