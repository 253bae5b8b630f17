/*
 * Stacks a folding header over the recents tray and lays both out from one animated value.
 * listProgress_ takes the model's list progress, headerHeight() turns it into a height, and the
 * layout closures of header and tray both read that height, so the tray's top stays on the
 * header's bottom edge in mid-fold. The header's opacity is bound separately, to
 * isRecentHeaderVisible.
 */
#include "recents/FreeHomeRecentsSection.h"

#include <gtkmm/box.h>

#include "recents/FreeHomeRecentsTray.h"
#include "recents/RecentsLayout.h"
#include "ui/FreeHomeStyle.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/TextLabel.h"

namespace velra {

FreeHomeRecentsSection::FreeHomeRecentsSection(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeRecentsSection"), home_(home) {
    header_ = Gtk::make_managed<FrameStack>();
    header_->setClip([] { return VelraShape::rectangle(); });
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* title = makeTextLabel("Recents", {16, PANGO_WEIGHT_NORMAL, homeWhite(0.2)});
    title->set_valign(Gtk::Align::CENTER);
    title->set_hexpand(true);
    row->append(*title);
    auto* seeAllLabel = makeTextLabel("See all", {16, PANGO_WEIGHT_NORMAL, homeWhite(0.34)});
    seeAll_ = ScaleOnlyBounceButtonStyle::lively().makeButton(
        *seeAllLabel, [&home] { home.openAllRecents(); });
    seeAll_.region->set_valign(Gtk::Align::CENTER);
    row->append(*seeAll_.region);
    // Laid out at its full 48 points and cut by the fold.
    header_->add(*row, [](Size s) { return Rect{25, 14, s.width - 50, 20}; });
    headerBin_ = Gtk::make_managed<EffectBin>(*header_);
    add(*headerBin_, [this](Size s) { return Rect{0, 0, s.width, headerHeight()}; });

    tray_ = Gtk::make_managed<FreeHomeRecentsTray>(home);
    // The tray gets what the header leaves: at a width of 420 it is 400 wide, starting at x = 10.
    // The floor of 0 keeps its height from turning negative when the section is shorter than its
    // header.
    add(*tray_, [this](Size s) {
        const double top = headerHeight();
        return Rect{10, top, s.width - 20, std::max(0.0, s.height - top)};
    });
    follow(listProgress_);

    bindings_.value(
        listProgress_, [this] { return home_.allRecentsListProgress.get(); }, home.allRecentsListProgress);
    bindings_.effect(
        headerBin_->model(), [this] { return Effect{.opacity = home_.isRecentHeaderVisible.get() ? 1.0 : 0.0}; },
        home.isRecentHeaderVisible);
    // The bound closures capture this, so they are cut as soon as the widget is destroyed and not
    // only in the destructor.
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

FreeHomeRecentsSection::~FreeHomeRecentsSection() { bindings_.disconnect(); }

double FreeHomeRecentsSection::headerHeight() const {
    return recents_layout::sectionHeaderHeight(listProgress_.value());
}

}  // namespace velra
