#pragma once
// The home's top bar at the window's top trailing corner (10 points in from the top and the
// trailing edge): the profile group with the account badge, and the profile page's "Home" back
// pill, which takes the group's place while the profile page shows. Hidden controls slide 76 points
// to the trailing side and fade.

#include "home/FreeHomeView.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"
#include "ui/StyledButton.h"

namespace velra {

class ProfileBadge;

class FreeHomeTopBarControls : public FrameStack {
public:
    static constexpr double inset = 10;
    static constexpr double hiddenShift = 76;

    explicit FreeHomeTopBarControls(FreeHomeView& home);

    // The capsule label of the top bar's back buttons around `content`: white at 0.5 on the header
    // glass, 30 points high.
    static Gtk::Widget* headerBackPillLabel(Gtk::Widget& content);
    // The profile page's back pill content: the home icon and "Home".
    static Gtk::Widget* profileBackButtonContent();

    ContentShapeButton& profileBadgeButton() { return *badge_.button; }
    ProfileBadge& profileBadge() { return *badgeView_; }
    ContentShapeButton& profileBackButton() { return *back_.button; }

private:
    FreeHomeView& home_;
    StyledButton badge_;
    ProfileBadge* badgeView_ = nullptr;
    StyledButton back_;
    StateBindings bindings_;
};

}  // namespace velra
