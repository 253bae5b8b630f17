/*
 * Places the account badge and the profile page's back pill in the same trailing corner and lets
 * the home's state decide which one shows. Clicks only call the home's openProfilePage or
 * closeProfilePage; the flags those pages publish then drive two watchers, which set each
 * control's effect and whether it can be clicked.
 */
#include "home/FreeHomeTopBarControls.h"

#include <gtkmm/box.h>

#include "account/OnboardingSequence.h"
#include "account/ProfileBadge.h"
#include "ui/BackgroundBin.h"
#include "ui/FreeHomeStyle.h"
#include "ui/HeaderGlassPillSurface.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/TextLabel.h"
#include "ui/NaturalSize.h"

namespace velra {

namespace {
constexpr double kBadgeSize = 30;
constexpr double kPillHeight = 30;


// Fading and sliding are separate, so a control can fade where it stands: shown false with shifted
// false gives opacity 0 and offset 0.
Effect shownOrShifted(bool shown, bool shifted) {
    return Effect{.opacity = shown ? 1.0 : 0.0, .offsetX = shifted ? FreeHomeTopBarControls::hiddenShift : 0.0};
}
}  // namespace

Gtk::Widget* FreeHomeTopBarControls::headerBackPillLabel(Gtk::Widget& content) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    row->set_margin_start(8);
    row->set_margin_end(12);
    row->set_size_request(-1, int(kPillHeight));
    content.set_valign(Gtk::Align::CENTER);
    row->append(content);
    return Gtk::make_managed<BackgroundBin>(*Gtk::make_managed<HeaderGlassPillSurface>(VelraShape::capsule()), *row);
}

Gtk::Widget* FreeHomeTopBarControls::profileBackButtonContent() {
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
    content->append(*makeHomeIcon("profile-home-icon", "arrow.uturn.backward", 20, homeWhite(0.5)));
    auto* title = makeTextLabel("Home", {16, PANGO_WEIGHT_NORMAL, homeWhite(0.5)});
    title->set_valign(Gtk::Align::CENTER);
    content->append(*title);
    return content;
}

FreeHomeTopBarControls::FreeHomeTopBarControls(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeTopBarControls"), home_(home) {
    // The account's badge; it follows the published picture as the profile page's does.
    auto* badge = Gtk::make_managed<ProfileBadge>(home.sequence.profileImageURL.get(), kBadgeSize);
    // The badge was built with the present picture, so only later changes have to be passed on.
    bindings_.onChange([badge, &home] { badge->setImageURL(home.sequence.profileImageURL.get()); },
                       home.sequence.profileImageURL);
    badgeView_ = badge;
    badge_ = makeStyledButton(*badge, VelraShape::circle(), [&home] { home.openProfilePage(false); }, {});
    badge_.button->setAccessibleName("Profile");
    auto* group = Gtk::make_managed<EffectBin>(*badge_.region);
    add(*group, [](Size s) { return Rect{s.width - inset - kBadgeSize, inset, kBadgeSize, kBadgeSize}; });

    back_ = ScaleOnlyBounceButtonStyle::lively().makeButton(
        *headerBackPillLabel(*profileBackButtonContent()), [&home] { home.closeProfilePage(); });
    back_.button->setTakesPressesWhereShown(true);
    auto* backBin = Gtk::make_managed<EffectBin>(*back_.region);
    // The pill's width follows its content, so the frame is measured back from the trailing edge:
    // in a bar 800 wide, a pill 90 wide starts at x 700 and ends at 790, as the badge does.
    add(*backBin, [this](Size s) {
        const double w = naturalWidth(*back_.region);
        return Rect{s.width - inset - w, inset, w, kPillHeight};
    });

    bindings_.watch(
        [this, group] {
            // A retired identity or a visible All Recents toolbar slides the badge 76 points while
            // it fades; the profile page alone fades it in place. Clicks stop at once in either
            // case, even if the fade is still running.
            const bool moved = home_.isTopIdentityRetired.get() || home_.isAllRecentsToolbarVisible.get();
            const bool shown = !moved && !home_.isShowingProfilePage.get();
            followEffect(group->model(), shownOrShifted(shown, moved));
            group->set_can_target(shown);
        },
        home.isTopIdentityRetired, home.isAllRecentsToolbarVisible, home.isShowingProfilePage);
    bindings_.watch(
        [this, backBin] {
            // The pill was added after the badge and its frame covers the badge's, so it must not
            // be a click target while hidden, or it could take clicks meant for the badge.
            const bool visible = home_.isProfileHomeButtonVisible.get();
            followEffect(backBin->model(), shownOrShifted(visible, !visible));
            // Also while the page moves: the click waits for the move to end (closeProfilePage).
            backBin->set_can_target(visible);
        },
        home.isProfileHomeButtonVisible, home.isProfilePageTransitioning);
    // The watchers hold plain pointers to child widgets, so they are cut off when the bar is
    // destroyed.
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

}  // namespace velra
