#include "home/FreeHomeBody.h"

#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/native.h>

#include "home/HomeSourceOptionsModel.h"
#include "account/FreeHomeProfilePage.h"
#include "account/ProfileDangerConfirmationOverlay.h"
#include "account/ProfileImageChooser.h"
#include "account/AccountRecords.h"
#include "account/OnboardingSequence.h"
#include "home/FreeHomeAlerts.h"
#include "home/FreeHomeGrowthShade.h"
#include "home/FreeHomeInputPanelColumn.h"
#include "home/FreeHomeOptionPage.h"
#include "home/FreeHomePane.h"
#include "home/FreeHomeTopBarControls.h"
#include "recents/FreeHomeAllRecentsToolbar.h"
#include "recents/FreeHomeRecentSessionDetailPage.h"
#include "recents/FreeHomeRecentsSection.h"
#include "recents/FreeHomeUndoToastRow.h"
#include "ui/FreeHomeToastRow.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/BackdropBlurs.h"
#include "ui/BlurOffsetModifier.h"
#include "ui/KeyboardReach.h"
#include "ui/VelraGradientSurface.h"
#include "ui/VelraWindowMotionLock.h"
#include "ui/WindowSizeManager.h"

namespace velra {

namespace {
constexpr double kHeaderFadeHeight = 50;
constexpr double kHiddenPaneRise = -18;
}  // namespace

FreeHomeBody::UpdateRowFactory& FreeHomeBody::updateRowFactory() {
    static UpdateRowFactory factory;
    return factory;
}

FreeHomeBody::FreeHomeBody(FreeHomeView& home) : Glib::ObjectBase("FreeHomeBody"), home_(home) {
    set_hexpand(true);
    set_vexpand(true);
    // The background: black, and the gradient under the option page.
    add(*Gtk::make_managed<FreeHomeBlackFill>());
    gradientBin_ = Gtk::make_managed<EffectBin>(*Gtk::make_managed<VelraGradientSurface>());
    add(*gradientBin_);

    // The pages, back to front. The option page, the session detail and the profile page are drawn
    // by their own work over the home pane, which always stays underneath.
    pane_ = Gtk::make_managed<FreeHomePane>(home);
    paneBin_ = Gtk::make_managed<EffectBin>(*pane_);
    add(*paneBin_);
    addRecents();
    bindOptionPage();
    bindProfilePage();

    shade_ = Gtk::make_managed<FreeHomeGrowthShade>();
    add(*shade_, [this](Size s) {
        const double h = FreeHomeGrowthShade::height(s.height, pane_->topBlockHeight(s));
        return Rect{0, s.height - h, s.width, h};
    });
    add(*Gtk::make_managed<SoftHeaderScrollFade>(), [](Size s) { return Rect{0, 0, s.width, kHeaderFadeHeight}; });
    topBar_ = Gtk::make_managed<FreeHomeTopBarControls>(home);
    add(*topBar_);
    toast_ = Gtk::make_managed<FreeHomeToastRow>(
        [&home] { return FreeHomeToastRow::Content{home.sourceToastMessage, home.sourceToastIsSuccess}; });
    add(*toast_, [this](Size s) { return Rect{0, toastTopPadding, s.width, toast_->rowHeight(s.width)}; });
    undoToast_ = Gtk::make_managed<FreeHomeUndoToastRow>(home.recents());
    add(*undoToast_, [](Size s) { return Rect{0, toastTopPadding, s.width, FreeHomeUndoToastRow::height}; });

    // The top bar's recents controls: the All Recents toolbar and the detail's back pill.
    toolbar_ = Gtk::make_managed<FreeHomeAllRecentsToolbar>(home.recents());
    add(*toolbar_, [](Size s) {
        const double inset = FreeHomeTopBarControls::inset;
        return Rect{s.width - inset - FreeHomeAllRecentsToolbar::width, inset, FreeHomeAllRecentsToolbar::width,
                    FreeHomeAllRecentsToolbar::height};
    });
    detailBack_ = ScaleOnlyBounceButtonStyle::lively().makeButton(
        *FreeHomeTopBarControls::headerBackPillLabel(*makeRecentSessionBackButtonContent(home.recents(), bindings_)),
        [&home] { home.recents().closeRecentSessionDetail(); });
    detailBack_.button->setTakesPressesWhereShown(true);
    detailBackBin_ = Gtk::make_managed<EffectBin>(*detailBack_.region);
    add(*detailBackBin_, [this](Size s) {
        int minimum = 0, natural = 0, b1 = -1, b2 = -1;
        detailBack_.region->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
        const double inset = FreeHomeTopBarControls::inset;
        return Rect{s.width - inset - natural, inset, double(natural), 30};
    });
    bindings_.watch(
        [this] {
            const bool shown =
                home_.recents().selectedRecentSessionID.get() && home_.recents().isRecentSessionBackButtonVisible.get();
            followEffect(detailBackBin_->model(),
                         {.opacity = shown ? 1.0 : 0.0, .offsetX = shown ? 0.0 : FreeHomeTopBarControls::hiddenShift});
            detailBackBin_->set_can_target(shown);
        },
        home.recents().selectedRecentSessionID, home.recents().isRecentSessionBackButtonVisible);

    // No clip of its own for the pages' rounded bottom corners: the window's home area already cuts
    // its whole area to them, always. A second rounded clip over the whole window, its radius
    // animating, cost every frame a mask on cairo, an offscreen pass under GL and a layout.
    bindings_.effect(
        gradientBin_->model(),
        [this] { return Effect{.opacity = home_.options().isShowingImageSelection.get() ? 1.0 : 0.0}; },
        home.options().isShowingImageSelection);
    bindings_.effect(
        paneBin_->model(),
        [this] {
            const bool visible = home_.isHomeSurfaceVisible.get();
            return Effect{.opacity = visible ? 1.0 : 0.0, .offsetY = visible ? 0.0 : kHiddenPaneRise};
        },
        home.isHomeSurfaceVisible);
    bindings_.watch(
        [this] {
            // Under the option page too: its row backgrounds take no clicks, which would reach the
            // fields beneath.
            const bool takesClicks =
                home_.isHomeSurfaceVisible.get() && !home_.options().isShowingImageSelection.get() &&
                !home_.options().showImageCard.get() && !home_.options().isImagePageTransitioning.get() &&
                !home_.recents().isRecentSessionTransitioning.get() && !home_.isShowingProfilePage.get() &&
                !home_.isProfilePageTransitioning.get() && !home_.recents().selectedRecentSessionID.get();
            paneBin_->set_can_target(takesClicks);
            recentsBin_->set_can_target(takesClicks && home_.areHomeRecentsVisible.get());
        },
        home.areHomeRecentsVisible, home.isHomeSurfaceVisible, home.options().isShowingImageSelection,
        home.options().isImagePageTransitioning, home.recents().isRecentSessionTransitioning, home.isShowingProfilePage,
        home.isProfilePageTransitioning, home.recents().selectedRecentSessionID, home.options().showImageCard);

    auto& sizer = home.windowSizeManager;
    bindings_.watch(
        [this] {
            shade_->set_visible(home_.showsGrowthShade());
            relayout();
        },
        sizer.isResizing, sizer.isExpanding, home.isGreetingRetiring, home.isHomeSurfaceVisible,
        home.options().isShowingImageSelection, home.isShowingProfilePage, home.isProfilePageTransitioning,
        home.recents().isRecentSessionTransitioning, home.recents().selectedRecentSessionID,
        home.recents().allRecentsListProgress, home.visibleHeight, home.permissionSetupCompleted,
        home.hasCompletedOptionsEntrance, home.captionStage, home.recents().recentSessions);

    // The toast layer holds one row: the undo toasts (with the recents) before the home toast.
    bindings_.watch(
        [this] {
            const bool undoPending =
                home_.recents().pendingSessionUndo.get() || home_.recents().pendingScreenshotUndo.get();
            undoToast_->set_visible(undoPending);
            toast_->showPhase(undoPending ? std::nullopt : home_.sourceToastPhase.get());
        },
        home.sourceToastPhase, home.recents().pendingSessionUndo, home.recents().pendingScreenshotUndo);

    addBrowsingDataConfirmation();
    bindMotionLocks();
    alerts_ = std::make_unique<FreeHomeAlerts>(home, *this);
    profileImageChooser_ = std::make_unique<ProfileImageChooser>(home.profile(), *this);
    signal_destroy().connect([this] { release(); });
}

FreeHomeBody::~FreeHomeBody() { release(); }

void FreeHomeBody::release() {
    bindings_.disconnect();
    for (auto& c : connections_) c.disconnect();
    connections_.clear();
    if (alerts_) alerts_->hideAll();
    profileImageChooser_.reset();
}

void FreeHomeBody::bindProfilePage() {
    // The profile page is made when first shown and then kept, hidden while closed: making its
    // widgets, styles and text layouts again on every open cost the open's first frames dearly on a
    // software renderer. The home reveals its rows step by step.
    profilePageSlot_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    // An empty slot would take every click meant for the home pane beneath it.
    profilePageSlot_->set_can_target(false);
    add(*profilePageSlot_, [this](Size s) { return Rect{0, 0, s.width, std::max(0.0, home_.visibleHeight.get())}; });
    bindings_.watch(
        [this] {
            const bool shown = home_.isShowingProfilePage.get();
            profilePageSlot_->set_can_target(shown);
            if (!profilePage_) {
                if (!shown) return;
                // Made inside the open's animation: its rows start hidden at once rather than
                // fading out from shown, every row blurred, before they are revealed.
                withoutViewAnimation([this] {
                    Gtk::Widget* updateRow = updateRowFactory() ? updateRowFactory()(home_) : nullptr;
                    profilePage_ = Gtk::make_managed<FreeHomeProfilePage>(
                        home_.profile(),
                        FreeHomeProfilePage::HomeState{home_.isShowingProfilePage, home_.profilePageRevealStage,
                                                       home_.visibleHeight, FreeHomeView::pageWindowHeight},
                        updateRow);
                });
                profilePage_->set_vexpand(true);
                profilePageSlot_->append(*profilePage_);
                return;
            }
            // Each open starts at the top of the page, as a new page did.
            if (shown) profilePage_->scrollView().get_vadjustment()->set_value(0);
            profilePage_->set_visible(shown);
        },
        home_.isShowingProfilePage);
}

void FreeHomeBody::addBrowsingDataConfirmation() {
    // The home's own confirmation, for clearing browsing data, over all of its content.
    browsingDataOverlay_ = Gtk::make_managed<ProfileDangerConfirmationOverlay>(
        [this] {
            return ProfileDangerAccount{home_.sequence.userName.get(), home_.sequence.profileImageURL.get(),
                                        activeAccountMemberSinceDate()};
        },
        &home_.profile().browsingDataSelection(), std::max(0.0, home_.visibleHeight.get()), 0,
        [this] { home_.profile().closeBrowsingDataConfirmation(); },
        [this](ProfileDangerAction action) { home_.profile().confirmBrowsingDataClearing(action); });
    add(*browsingDataOverlay_, [](Size s) {
        return Rect{(s.width - PopupSheetOverlayFrame::kOverlayWidth) / 2, 0, PopupSheetOverlayFrame::kOverlayWidth, s.height};
    });
    bindings_.watch(
        [this] {
            const auto action = home_.profile().isShowingBrowsingDataConfirmation.get()
                                    ? std::optional<ProfileDangerAction>(ProfileDangerAction::clearBrowsingData)
                                    : std::nullopt;
            browsingDataOverlay_->followAction(action, home_.profile().browsingDataListHeight());
        },
        home_.profile().isShowingBrowsingDataConfirmation);
    bindings_.onChange([this] { browsingDataOverlay_->setListHeight(home_.profile().browsingDataListHeight()); },
                       home_.profile().browsingDataRevision);
    bindings_.onChange([this] { browsingDataOverlay_->setGeometry(std::max(0.0, home_.visibleHeight.get()), 0); },
                       home_.visibleHeight);
}

void FreeHomeBody::bindOptionPage() {
    // The option page exists while the chosen source has a picture; each source gets a page of its
    // own. It is revealed (and takes clicks) with showImageCard.
    optionPageSlot_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    optionPageBin_ = Gtk::make_managed<EffectBin>(*optionPageSlot_);
    add(*optionPageBin_, [this](Size s) { return Rect{0, 0, s.width, std::max(0.0, home_.visibleHeight.get())}; });
    bindings_.effect(
        optionPageBin_->model(),
        [this] {
            return home_.options().showImageCard.get() ? BlurOffsetModifier{}.effect()
                                                       : BlurOffsetModifier{0.8, 0, 0, 1}.effect();
        },
        home_.options().showImageCard);
    // While the page comes in only the card's close takes clicks, and the close waits for the page
    // to stand (removeSelectedSource); a click there would otherwise go to the window beneath.
    bindings_.watch(
        [this] {
            optionPageBin_->set_can_target(home_.options().showImageCard.get() &&
                                           !home_.recents().selectedRecentSessionID.get());
            // The page covers the source rows (as a session's detail and the profile do): the
            // keyboard and screen readers leave the rows beneath it alone.
            setKeyboardInert(*paneBin_, home_.options().showImageCard.get() ||
                                            home_.recents().isRecentSessionDetailVisible.get() ||
                                            home_.isShowingProfilePage.get());
        },
        home_.options().showImageCard, home_.recents().selectedRecentSessionID,
        home_.recents().isRecentSessionDetailVisible, home_.isShowingProfilePage);
    auto onlyClose = Gtk::EventControllerLegacy::create();
    onlyClose->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    onlyClose->signal_event().connect(
        [this](const Glib::RefPtr<const Gdk::Event>& event) {
            if (!home_.options().isImagePageTransitioning.get()) return false;
            switch (event->get_event_type()) {
                case Gdk::Event::Type::BUTTON_PRESS:
                case Gdk::Event::Type::BUTTON_RELEASE:
                case Gdk::Event::Type::SCROLL:
                case Gdk::Event::Type::TOUCH_BEGIN:
                case Gdk::Event::Type::TOUCH_UPDATE:
                case Gdk::Event::Type::TOUCH_END: break;
                default: return false;
            }
            return !optionPage_ || !pointIsOn(optionPage_->closeButton(), event);
        },
        false);
    optionPageBin_->add_controller(onlyClose);
    bindings_.watch(
        [this] {
            const bool exists = home_.options().currentSourcePreviewImage() != nullptr;
            if (exists == (optionPage_ != nullptr)) return;
            if (optionPage_) {
                optionPageSlot_->remove(*optionPage_);
                optionPage_ = nullptr;
            }
            if (exists) {
                optionPage_ = Gtk::make_managed<FreeHomeOptionPage>(home_);
                optionPage_->set_vexpand(true);
                optionPageSlot_->append(*optionPage_);
            }
        },
        home_.options().selectedImage, home_.options().selectedURL, home_.options().selectedFigmaPrototype);
    bindings_.watch([this] { relayout(); }, home_.visibleHeight);
}

bool FreeHomeBody::pointIsOn(Gtk::Widget& widget, const Glib::RefPtr<const Gdk::Event>& event) {
    auto* native = get_native();
    double x = 0, y = 0, nx = 0, ny = 0;
    if (!native || !event->get_position(x, y)) return false;
    native->get_surface_transform(nx, ny);
    const graphene_point_t inNative = GRAPHENE_POINT_INIT(float(x - nx), float(y - ny));
    graphene_point_t inWidget{};
    return gtk_widget_compute_point(GTK_WIDGET(native->gobj()), widget.gobj(), &inNative, &inWidget) &&
           widget.contains(inWidget.x, inWidget.y);
}

FreeHomeSourceOptionButtons& FreeHomeBody::sourceButtons() { return pane_->inputColumn().buttons(); }

void FreeHomeBody::addRecents() {
    // The recents block: under the top block at rest, 50 points from the top with the list open.
    recents_ = Gtk::make_managed<FreeHomeRecentsSection>(
        home_.recents(),
        RecentsTrayHome{[this] { return int(home_.homeRecentSessions().size()); }, home_.isReturningFromPresentation,
                        home_.isGreetingRetiring, home_.captionStage, home_.hasCompletedOptionsEntrance,
                        home_.permissionSetupCompleted});
    recentsBin_ = Gtk::make_managed<EffectBin>(*recents_);
    add(*recentsBin_, [this](Size s) {
        const double top = pane_->topBlockHeight(s);
        const double y = top + (50 - top) * recentsRise_.value();
        return Rect{0, y, s.width, std::max(home_.homeRecentsBlockHeight(), s.height - y)};
    });
    follow(recentsRise_);
    bindings_.value(
        recentsRise_, [this] { return home_.recents().allRecentsListProgress.get(); },
        home_.recents().allRecentsListProgress);
    bindings_.effect(
        recentsBin_->model(),
        [this] {
            // The list hands over to a session detail by fading and rising 10 points.
            const bool visible = home_.isHomeSurfaceVisible.get() && home_.areHomeRecentsVisible.get();
            const double handoff = home_.recents().recentSessionHandoffProgress.get();
            return Effect{.opacity = (visible ? 1.0 : 0.0) * (1 - handoff),
                          .offsetY = (home_.isHomeSurfaceVisible.get() ? 0.0 : kHiddenPaneRise) - 10 * handoff};
        },
        home_.isHomeSurfaceVisible, home_.areHomeRecentsVisible, home_.recents().recentSessionHandoffProgress);
    bindings_.watch(
        [this] {
            recentsBin_->set_visible(!home_.homeRecentSessions().empty() ||
                                     home_.recents().allRecentsListProgress.get() > 0);
            relayout();
        },
        home_.recents().recentSessions, home_.recents().loadedRecentAccountID, home_.captionStage,
        home_.hasCompletedOptionsEntrance, home_.permissionSetupCompleted, home_.isReturningFromPresentation,
        home_.recents().allRecentsListProgress);

    // The session detail, over the home pane.
    detail_ = Gtk::make_managed<FreeHomeRecentSessionDetailPage>(home_.recents());
    detailBin_ = Gtk::make_managed<EffectBin>(*detail_);
    add(*detailBin_, [](Size s) { return Rect{0, 0, s.width, std::max(1.0, recentSessionDetailWindowHeight - 48)}; });
    bindings_.watch(
        [this] {
            const bool selected = home_.recents().selectedRecentSession().has_value();
            const bool visible = home_.recents().isRecentSessionDetailVisible.get();
            detailBin_->set_visible(selected);
            followEffect(detailBin_->model(),
                         {.opacity = visible ? 1.0 : home_.recents().recentSessionPrewarmOpacity.get()});
            detailBin_->set_can_target(visible);
            // The detail covers the recent rows; the one opened is read on it.
            setKeyboardInert(*recentsBin_, visible);
            setKeyboardInert(*detailBin_, !visible);
        },
        home_.recents().selectedRecentSessionID, home_.recents().recentSessions, home_.recents().loadedRecentAccountID,
        home_.recents().isRecentSessionDetailVisible, home_.recents().recentSessionPrewarmOpacity);
}

void FreeHomeBody::bindMotionLocks() {
    motionLock_ = Gtk::make_managed<VelraWindowMotionLockView>();
    add(*motionLock_, [](Size) { return Rect{}; });
    // The window holds still while the home moves.
    bindings_.watch(
        [this] {
            const bool moving =
                home_.options().isImagePageTransitioning.get() || home_.recents().isRecentSessionTransitioning.get() ||
                home_.isProfilePageTransitioning.get() || home_.isGreetingRetiring.get() ||
                home_.recents().isRecentScreenshotNavigating.get() || home_.options().isSettingsWindowResizing.get() ||
                home_.recents().isAllRecentsTransitionRunning.get() ||
                !(home_.options().windowDrawerLayoutSettled.get() &&
                  home_.options().customisationDrawerLayoutSettled.get());
            motionLock_->setActive(moving);
        },
        home_.options().isImagePageTransitioning, home_.recents().isRecentSessionTransitioning,
        home_.isProfilePageTransitioning, home_.isGreetingRetiring, home_.recents().isRecentScreenshotNavigating,
        home_.options().isSettingsWindowResizing, home_.recents().isAllRecentsTransitionRunning,
        home_.options().windowDrawerLayoutSettled, home_.options().customisationDrawerLayoutSettled);

    // And while the top bar's controls swap places, between their two ends.
    for (Observable<bool>* flag : {&home_.isTopIdentityRetired, &home_.recents().isAllRecentsToolbarVisible,
                                   &home_.recents().isRecentSessionBackButtonVisible}) {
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
