#pragma once
// The home pane, the first page of the home: on black, the permission card below the top block
// while the set-up is incomplete, then the gradient panel with its rounded bottom edge and, on it,
// the input column (heading and source buttons). The top block is as high as the home's layout
// rules say for the pane's height; the panel grows over the rest of the pane while a page takes
// over, and panel and column slide up out of view as the All Recents tray opens.

#include "home/FreeHomeView.h"
#include "ui/AnimatedLength.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"

namespace velra {

class FreeHomeInputPanelColumn;
class FreeHomePermissionSetupCard;

class FreeHomePane : public FrameStack {
public:
    explicit FreeHomePane(FreeHomeView& home);

    // The top block's height for a pane of `bounds`, now (mid-animation included).
    double topBlockHeight(Size bounds) { return topBlock_.at(bounds); }

    FreeHomeInputPanelColumn& inputColumn() { return *column_; }
    FreeHomePermissionSetupCard& permissionCard() { return *card_; }
    Gtk::Widget& gradientPanel() { return *panel_; }

private:
    FreeHomeView& home_;
    FreeHomeInputPanelColumn* column_;
    EffectBin* columnBin_;
    FreeHomePermissionSetupCard* card_;
    FrameStack* panel_;
    AnimatedLength topBlock_;
    AnimatedValue trayExtension_{0};
    AnimatedValue allRecentsTray_{0};
    StateBindings bindings_;
};

}  // namespace velra
