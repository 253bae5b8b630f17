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

// Black over all of its allocation, behind the home's pages. Drawn as a colour node: a cairo
// drawing of the same is made again at every new size, which is every frame of a window resize
// (rasterised and uploaded as a texture under GL). Takes no clicks.
class FreeHomeBlackFill : public Gtk::Widget {
public:
    FreeHomeBlackFill();

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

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
