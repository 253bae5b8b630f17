#include "home/FreeHomeBody.h"

#include "app/VelraWindowMotionLock.h"
#include "app/WindowSizeManager.h"
#include "home/FreeHomeAlerts.h"
#include "home/FreeHomeGrowthShade.h"
#include "home/FreeHomeInputPanelColumn.h"
#include "home/FreeHomePane.h"
#include "home/FreeHomeStartButton.h"
#include "home/FreeHomeToastRow.h"
#include "home/FreeHomeTopBarControls.h"
#include "ui/BackdropBlurs.h"
#include "ui/ColorFromHex.h"
#include "ui/ShapeSurface.h"
#include "ui/VelraGradientSurface.h"

namespace velra {

namespace {
constexpr double kHeaderFadeHeight = 50;
constexpr double kHiddenPaneRise = -18;
}  // namespace

FreeHomeBody::FreeHomeBody(FreeHomeView& home) : Glib::ObjectBase("FreeHomeBody"), home_(home) {
    set_hexpand(true);
    set_vexpand(true);
    // The background: black, and the gradient under the option page.
    add(*Gtk::make_managed<ShapeSurface>(VelraShape::rectangle(), ShapeFill::solid(colorFromHex("000000"))));
    gradientBin_ = Gtk::make_managed<EffectBin>(*Gtk::make_managed<VelraGradientSurface>());
    add(*gradientBin_);

    // The pages, back to front. The option page, the session detail and the profile page are drawn
    // by their own work over the home pane, which always stays underneath.
    pane_ = Gtk::make_managed<FreeHomePane>(home);
    paneBin_ = Gtk::make_managed<EffectBin>(*pane_);
    add(*paneBin_);

    // Until the option page arrives, the page shows only its Start button, and asks for the page
    // resize when the hand-off asks the page to scroll to its top.
    startButton_ = Gtk::make_managed<FreeHomeStartButton>(home);
    add(*startButton_, [](Size s) {
        return Rect{(s.width - FreeHomeStartButton::width) / 2, s.height - FreeHomeStartButton::height - 24,
                    double(FreeHomeStartButton::width), double(FreeHomeStartButton::height)};
    });
    bindings_.watch([this] { startButton_->set_visible(home_.isShowingImageSelection.get()); },
                    home.isShowingImageSelection);
    connections_.push_back(home.imageScrollResetRequest.observe([this](const int&) { home_.resizeForOptionPage(); }));

    shade_ = Gtk::make_managed<FreeHomeGrowthShade>();
    add(*shade_, [this](Size s) {
        const double h = FreeHomeGrowthShade::height(s.height, pane_->topBlockHeight(s));
        return Rect{0, s.height - h, s.width, h};
    });
    add(*Gtk::make_managed<SoftHeaderScrollFade>(), [](Size s) { return Rect{0, 0, s.width, kHeaderFadeHeight}; });
    topBar_ = Gtk::make_managed<FreeHomeTopBarControls>(home);
    add(*topBar_);
    toast_ = Gtk::make_managed<FreeHomeToastRow>(home);
    add(*toast_, [](Size s) { return Rect{0, toastTopPadding, s.width, FreeHomeToastRow::height}; });

    setClip([this] {
        const double r = bottomRadius_.value();
        return VelraShape::roundedCorners(0, 0, r, r);
    });
    follow(bottomRadius_);

    bindings_.value(
        bottomRadius_,
        [this] {
            return home_.isShowingImageSelection.get() || home_.isShowingProfilePage.get() ? pageBottomRadius : 0;
        },
        home.isShowingImageSelection, home.isShowingProfilePage);
    bindings_.effect(
        gradientBin_->model(), [this] { return Effect{.opacity = home_.isShowingImageSelection.get() ? 1.0 : 0.0}; },
        home.isShowingImageSelection);
    bindings_.effect(
        paneBin_->model(),
        [this] {
            const bool visible = home_.isHomeSurfaceVisible.get();
            return Effect{.opacity = visible ? 1.0 : 0.0, .offsetY = visible ? 0.0 : kHiddenPaneRise};
        },
        home.isHomeSurfaceVisible);
    bindings_.watch(
        [this] {
            const bool takesClicks = home_.isHomeSurfaceVisible.get() && !home_.isShowingImageSelection.get() &&
                                     !home_.isImagePageTransitioning.get() &&
                                     !home_.isRecentSessionTransitioning.get() && !home_.isShowingProfilePage.get() &&
                                     !home_.isProfilePageTransitioning.get() && !home_.selectedRecentSessionID.get();
            paneBin_->set_can_target(takesClicks);
        },
        home.isHomeSurfaceVisible, home.isShowingImageSelection, home.isImagePageTransitioning,
        home.isRecentSessionTransitioning, home.isShowingProfilePage, home.isProfilePageTransitioning,
        home.selectedRecentSessionID);

    auto& sizer = home.windowSizeManager;
    bindings_.watch(
        [this] {
            shade_->set_visible(home_.showsGrowthShade());
            relayout();
        },
        sizer.isResizing, sizer.isExpanding, home.isGreetingRetiring, home.isHomeSurfaceVisible,
        home.isShowingImageSelection, home.isShowingProfilePage, home.isProfilePageTransitioning,
        home.isRecentSessionTransitioning, home.selectedRecentSessionID, home.allRecentsListProgress,
        home.visibleHeight, home.permissionSetupCompleted, home.hasCompletedOptionsEntrance, home.captionStage,
        home.recentSessions);

    // The toast layer holds one row: the undo toasts (with the recents) before the home toast.
    bindings_.watch(
        [this] {
            const bool undoPending = home_.pendingSessionUndo.get() || home_.pendingScreenshotUndo.get();
            toast_->showPhase(undoPending ? std::nullopt : home_.sourceToastPhase.get());
        },
        home.sourceToastPhase, home.pendingSessionUndo, home.pendingScreenshotUndo);

    bindMotionLocks();
    alerts_ = std::make_unique<FreeHomeAlerts>(home, *this);
    signal_destroy().connect([this] { release(); });
}

FreeHomeBody::~FreeHomeBody() { release(); }

void FreeHomeBody::release() {
    bindings_.disconnect();
    for (auto& c : connections_) c.disconnect();
    connections_.clear();
    if (alerts_) alerts_->hideAll();
}

FreeHomeSourceOptionButtons& FreeHomeBody::sourceButtons() { return pane_->inputColumn().buttons(); }

void FreeHomeBody::bindMotionLocks() {
    motionLock_ = Gtk::make_managed<VelraWindowMotionLockView>();
    add(*motionLock_, [](Size) { return Rect{}; });
    // The window holds still while the home moves. (The All Recents chain joins this once it
    // publishes whether it runs.)
    bindings_.watch(
        [this] {
            const bool moving =
                home_.isImagePageTransitioning.get() || home_.isRecentSessionTransitioning.get() ||
                home_.isProfilePageTransitioning.get() || home_.isGreetingRetiring.get() ||
                home_.isRecentScreenshotNavigating.get() || home_.isSettingsWindowResizing.get() ||
                !(home_.windowDrawerLayoutSettled.get() && home_.customisationDrawerLayoutSettled.get());
            motionLock_->setActive(moving);
        },
        home_.isImagePageTransitioning, home_.isRecentSessionTransitioning, home_.isProfilePageTransitioning,
        home_.isGreetingRetiring, home_.isRecentScreenshotNavigating, home_.isSettingsWindowResizing,
        home_.windowDrawerLayoutSettled, home_.customisationDrawerLayoutSettled);

    // And while the top bar's controls swap places, between their two ends.
    for (Observable<bool>* flag :
         {&home_.isTopIdentityRetired, &home_.isAllRecentsToolbarVisible, &home_.isRecentSessionBackButtonVisible}) {
        ProgressLock entry{Gtk::make_managed<VelraWindowMotionProgressLock>(),
                           std::make_unique<AnimatedValue>(flag->get() ? 1.0 : 0.0)};
        auto* lock = entry.lock;
        AnimatedValue* progress = entry.progress.get();
        add(*lock, [](Size) { return Rect{}; });
        connections_.push_back(progress->signalChanged().connect(
            [lock, progress] { lock->setProgress(progress->isAnimating() ? 0.5 : progress->target()); }));
        connections_.push_back(
            progress->signalSettled().connect([lock, progress] { lock->setProgress(progress->value()); }));
        bindings_.value(
            *progress, [flag] { return flag->get() ? 1.0 : 0.0; }, *flag);
        progressLocks_.push_back(std::move(entry));
    }
}

bool FreeHomeBody::holdsWindowStill() const {
    if (motionLock_->holdsLease()) return true;
    for (const auto& entry : progressLocks_)
        if (entry.lock->holdsLease()) return true;
    return false;
}

void FreeHomeBody::on_map() {
    FrameStack::on_map();
    if (appeared_) return;
    appeared_ = true;
    home_.handleAppear();
    // An alert raised before the home had its window shows now.
    alerts_->refresh();
}

void FreeHomeBody::on_unmap() {
    if (appeared_) {
        appeared_ = false;
        home_.handleDisappear();
    }
    FrameStack::on_unmap();
}

}  // namespace velra
