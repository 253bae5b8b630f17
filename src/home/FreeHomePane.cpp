/*
 * Lays out the home pane as layers: a black ground, the permission card, the gradient panel and
 * the input column. Their frames are computed from the pane's size, the top block's height and two
 * animated tray values, so the layers move together. Bindings carry changes in the home and
 * recents state into those values and into the layers' visibility.
 */
#include "home/FreeHomePane.h"

#include "capture/FreeHomePermissionSetupCard.h"
#include "home/FreeHomeInputPanelColumn.h"
#include "recents/RecentsModel.h"
#include "ui/VelraGradientSurface.h"

namespace velra {

namespace {
constexpr double kPanelBottomRadius = 38;
}

// Takes no pointer input, so clicks on bare black are not caught by it.
FreeHomeBlackFill::FreeHomeBlackFill() : Glib::ObjectBase("FreeHomeBlackFill") { set_can_target(false); }

// Asks for no space, so the fill never affects the pane's size; -1 means it has no baseline.
void FreeHomeBlackFill::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                      int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void FreeHomeBlackFill::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(get_width()), float(get_height()));
    if (bounds.size.width <= 0 || bounds.size.height <= 0) return;
    const GdkRGBA black{0, 0, 0, 1};
    gtk_snapshot_append_color(snapshot->gobj(), &black, &bounds);
}

FreeHomePane::FreeHomePane(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomePane"),
      home_(home),
      topBlock_([this](Size s) { return home_.entranceMinimumHeight(s.height); }) {
    // Cut to its frame, on black.
    setClip([] { return VelraShape::rectangle(); });
    add(*Gtk::make_managed<FreeHomeBlackFill>());

    // The recents block (under the panel, on black) comes with the recents.

    card_ = Gtk::make_managed<FreeHomePermissionSetupCard>(home.capture());
    add(*card_, [this](Size s) {
        return Rect{0, topBlock_.at(s), FreeHomePermissionSetupCard::width, FreeHomePermissionSetupCard::height};
    });

    panel_ = Gtk::make_managed<FrameStack>();
    panel_->add(*Gtk::make_managed<VelraGradientSurface>());
    panel_->setClip([] { return VelraShape::roundedCorners(0, 0, kPanelBottomRadius, kPanelBottomRadius); });
    // With a pane 800 high and a top block of 500, the panel is 500 high at extension 0, 650 at
    // 0.5 and the full 800 at 1. An all-recents value of 1 lifts it by 500.
    add(*panel_, [this](Size s) {
        const double top = topBlock_.at(s);
        return Rect{0, -top * allRecentsTray_.value(), s.width, top + (s.height - top) * trayExtension_.value()};
    });

    column_ = Gtk::make_managed<FreeHomeInputPanelColumn>(home);
    columnBin_ = Gtk::make_managed<EffectBin>(*column_);
    // Rises by the same offset as the panel but keeps the top block's height, so extending the
    // tray does not stretch the controls.
    add(*columnBin_, [this](Size s) {
        const double top = topBlock_.at(s);
        return Rect{0, -top * allRecentsTray_.value(), s.width, top};
    });

    follow(topBlock_.motion());
    follow(trayExtension_);
    follow(allRecentsTray_);
    // The top block is told of the change first, so that the new layout reads its updated state.
    bindings_.onChange(
        [this] {
            topBlock_.stateChanged();
            relayout();
        },
        home.captionStage, home.isReturningFromPresentation, home.permissionSetupCompleted,
        home.hasCompletedOptionsEntrance, home.recents().recentSessions, home.recents().loadedRecentAccountID);
    bindings_.value(
        trayExtension_, [this] { return home_.homeTrayTransitionExtensionProgress.get(); },
        home.homeTrayTransitionExtensionProgress);
    bindings_.value(
        allRecentsTray_, [this] { return home_.recents().allRecentsTrayProgress.get(); },
        home.recents().allRecentsTrayProgress);
    bindings_.watch([this] { card_->set_visible(!home_.permissionSetupCompleted.get()); },
                    home.permissionSetupCompleted);
    // Opacity alone would leave the faded column clickable, so its input is switched off as well
    // while the profile page shows.
    bindings_.watch(
        [this] {
            const bool profile = home_.isShowingProfilePage.get();
            followEffect(columnBin_->model(), {.opacity = profile ? 0.0 : 1.0});
            columnBin_->set_can_target(!profile);
        },
        home.isShowingProfilePage);
    // The callbacks use this pane and its children, so they must stop once it is destroyed.
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

}  // namespace velra
