/*
 * Builds the root widget of the main window and keeps it in step with a ContentViewState. One of
 * two pages is shown at a time, an onboarding column or a home pane, and changes in the observed
 * state are gathered into one scheduled refresh() that swaps or updates the page. Measurements
 * travel the other way: the pages post their heights to the state after the layout pass. The root
 * also follows window activation, shows the account alert and routes Escape. Widgets are owned by
 * their GTK parents, so the plain pointers to them are cleared on removal, and posted callbacks
 * carry a lifetime token.
 */
#include "app/ContentView.h"

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include "app/MainWindowDragRegion.h"
#include "account/NameEntryField.h"
#include <cmath>
#include <memory>

#include "account/SignInFailureToast.h"
#include "account/SignUpButtons.h"
#include "account/SpeechCaption.h"
#include "app/TrafficLightPill.h"
#include "account/AccountRecords.h"
#include "account/FreeHomeProfilePage.h"
#include "account/NicknameEditorOverlay.h"
#include "account/ProfileDangerConfirmationOverlay.h"
#include "capture/PermissionSetupOverlay.h"
#include "recents/DeleteConfirmationOverlay.h"
#include "recents/RecentsSettingsOverlay.h"
#include "home/FreeHomeBody.h"
#include "ui/ApplicationActivity.h"
#include "ui/FreeHomeToastRow.h"
#include "ui/KeyboardReach.h"
#include "ui/VelraGradientSurface.h"
#include "ui/VelraShape.h"
#include "updates/AppFooter.h"
#include "updates/UpdateDownloadSheet.h"
#include "updates/UpdateRowView.h"
#include "updates/VelraUpdater.h"
#include "web/FigmaCornerPreviewPreloader.h"
#include "web/FigmaPrototypeThumbnailLoader.h"
#include "web/URLPresentationPreviewLoader.h"

namespace velra {

namespace {

void installRootStyle() {
    static bool installed = false;
    // The provider is display-wide, so it is added once however many root views are made.
    if (installed) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(".velra-black { background-color: #000000; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// A managed widget's destructor runs after GTK has disposed of it, too late to hand its children
// back: containers do that when they are destroyed.
void releaseChildrenOnDestroy(Gtk::Widget& container) {
    // Capturing the container by reference holds because the signal is its own. The loop reads the
    // first child afresh each time, since unparenting takes that child out of the list.
    container.signal_destroy().connect([&container] {
        while (auto* child = container.get_first_child()) child->unparent();
    });
}

// Leaves a clip on the snapshot's stack: the caller must match each call with one
// gtk_snapshot_pop(). The top corners get radius 0 and stay square.
void pushBottomRoundedClip(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double width, double height, double radius) {
    const GskRoundedRect clip = VelraShape::roundedCorners(0, 0, radius, radius).roundedClip({0, 0, width, height});
    gtk_snapshot_push_rounded_clip(snapshot->gobj(), &clip);
}

// Children stacked over each other, each given the whole area; optionally clipped to a rectangle
// whose bottom corners are rounded.
class LayerStack : public Gtk::Widget {
public:
    explicit LayerStack(double bottomRadius = 0) : bottomRadius_(bottomRadius) { releaseChildrenOnDestroy(*this); }
    // gobj() is null once GTK has disposed of the widget, and the destroy handler has released the
    // children by then. Only a stack deleted from the C++ side still has children to hand back
    // here.
    ~LayerStack() override {
        if (gobj())
            while (auto* child = get_first_child()) child->unparent();
    }

    // Adds a layer on top of the others.
    void add(Gtk::Widget& layer) { layer.set_parent(*this); }
    // Inserting before a sibling also sets the parent, so the layer must not have one yet. Earlier
    // siblings are drawn first, which puts the new layer underneath.
    void addBelow(Gtk::Widget& layer, Gtk::Widget& above) { layer.insert_before(*this, above); }
    // Unparenting drops the stack's reference. A managed layer that nothing else holds is
    // destroyed by it, so callers must clear their own pointer.
    void remove(Gtk::Widget& layer) { layer.unparent(); }
    // Runs at the end of each allocation, inside the layout pass, even when the size is the same
    // as before. The receiver has to filter repeats and put off anything that could change the
    // layout.
    std::function<void(int width, int height)> onAllocate;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }
    // The stack asks for as much as its most demanding visible child, not for the sum: natural
    // heights of 40 and 90 give 90. Baselines of -1 mean there is none.
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = 0;
        minimumBaseline = naturalBaseline = -1;
        for (auto* child = get_first_child(); child; child = child->get_next_sibling()) {
            if (!child->get_visible()) continue;
            int cmin = 0, cnat = 0, b1 = -1, b2 = -1;
            child->measure(orientation, forSize, cmin, cnat, b1, b2);
            minimum = std::max(minimum, cmin);
            natural = std::max(natural, cnat);
        }
    }
    void size_allocate_vfunc(int width, int height, int baseline) override {
        for (auto* child = get_first_child(); child; child = child->get_next_sibling())
            if (child->get_visible()) child->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
        if (onAllocate) onAllocate(width, height);
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        // The push and the pop below test the same value; a clip left on the stack would unbalance
        // the snapshot.
        if (bottomRadius_ > 0) pushBottomRoundedClip(snapshot, get_width(), get_height(), bottomRadius_);
        for (auto* child = get_first_child(); child; child = child->get_next_sibling()) snapshot_child(*child, snapshot);
        if (bottomRadius_ > 0) gtk_snapshot_pop(snapshot->gobj());
    }

private:
    double bottomRadius_;
};

// An empty slot that a later view fills; it keeps its place in the layout and nothing else.
class Slot : public Gtk::Widget {
public:
    explicit Slot(const char* name) { set_name(name); }
};

// The onboarding caption block: spacer 64, the caption lines, spacer 14, the sign-in buttons, the
// name step and a flexible spacer, over the gradient, with rounded bottom corners. It reports the
// height its content needs whenever that changes. Without a sequence of its own it shows the one
// of the root view it is placed in.
class CaptionBlock : public Gtk::Widget {
public:
    // With a sequence the column is filled at once. Without one it stays empty until root_vfunc()
    // finds a ContentView among the ancestors, which is only possible once the block is in a
    // window.
    explicit CaptionBlock(OnboardingSequence* sequence = nullptr) {
        gradient_ = Gtk::make_managed<VelraGradientSurface>();
        gradient_->set_parent(*this);
        column_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        column_->set_parent(*this);
        column_->set_halign(Gtk::Align::FILL);
        releaseChildrenOnDestroy(*this);
        set_overflow(Gtk::Overflow::HIDDEN);
        if (sequence) fill(*sequence);
    }
    ~CaptionBlock() override {
        if (gobj())
            while (auto* child = get_first_child()) child->unparent();
    }

    std::function<void(double)> onHeightChanged;

protected:
    void root_vfunc() override {
        Gtk::Widget::root_vfunc();
        // A widget can be rooted more than once; the flag keeps a second rooting from appending
        // the rows again.
        if (filled_) return;
        for (Gtk::Widget* w = get_parent(); w; w = w->get_parent())
            if (auto* root = dynamic_cast<ContentView*>(w)) {
                fill(root->state().sequence);
                return;
            }
    }
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        // The column alone decides the size; the gradient and the toast have no say, so a toast
        // that appears does not move the layout.
        column_->measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
        // The block gives way to the window: only the footer below it may not be squeezed.
        if (orientation == Gtk::Orientation::VERTICAL) minimum = 0;
    }
    void size_allocate_vfunc(int width, int height, int baseline) override {
        gradient_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
        int minimum = 0, natural = 0, b1 = -1, b2 = -1;
        // The column never gets less than its own minimum, even when the block does. With 300
        // allocated and a minimum of 420, the column is laid out at 420 and the clip hides the
        // lower 120.
        column_->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, b1, b2);
        column_->size_allocate(Gtk::Allocation(0, 0, width, std::max(height, minimum)), baseline);
        if (failureToast_) {
            // The toast lies over the column from a fixed top offset. Its height is rounded up, so
            // that a row of 41.2 gets 42 and loses no fraction.
            auto& toast = failureToast_->row();
            toast.size_allocate(Gtk::Allocation(0, int(SignInFailureToast::topPadding), width,
                                                int(std::ceil(toast.rowHeight(width)))), -1);
        }
        // The natural height is compared, not the allocated one: a window that resizes in answer
        // to the report changes the latter, and reporting that would feed back into itself. The
        // initial -1 makes the first allocation report.
        if (natural != reported_) {
            reported_ = natural;
            // Not from inside the layout: the report may resize the window.
            Scheduler::main().post(0, [this, alive = lifetime_.token(), natural] {
                // The block can be destroyed, or lose its listener, between the post and this
                // call, so both are checked here.
                if (alive && onHeightChanged) onHeightChanged(natural);
            });
        }
    }
    // The drawing order is written out here: gradient, column, then toast on top. All three lie
    // inside the clip, so an oversized column cannot spill over the rounded corners.
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        pushBottomRoundedClip(snapshot, get_width(), get_height(), 38);
        snapshot_child(*gradient_, snapshot);
        snapshot_child(*column_, snapshot);
        if (failureToast_) snapshot_child(failureToast_->row(), snapshot);
        gtk_snapshot_pop(snapshot->gobj());
    }

private:
    // Must run once per block. The last spacer expands and takes up the height left over, which
    // keeps the rows above it at the top.
    void fill(OnboardingSequence& sequence) {
        filled_ = true;
        auto spacer = [](int height) {
            auto* s = Gtk::make_managed<Slot>("spacer");
            s->set_size_request(-1, height);
            return s;
        };
        auto* speech = Gtk::make_managed<SpeechCaption>(sequence, SpeechCaption::Metrics{});
        speech->set_margin_start(24);
        speech->set_margin_end(24);
        auto* signUp = Gtk::make_managed<SignUpButtons>(sequence);
        signUp->set_margin_start(10);
        auto* name = Gtk::make_managed<NameEntryField>(sequence);
        name->set_margin_start(10);
        auto* flexible = spacer(10);
        flexible->set_vexpand(true);
        for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{spacer(64), speech, spacer(14), signUp, name, flexible})
            column_->append(*w);
        failureToast_ = std::make_unique<SignInFailureToast>(sequence);
        // The row is a child of the block and not of the column, so it can overlap the caption
        // lines without taking room from them. From here on size_allocate_vfunc() and
        // snapshot_vfunc() include it.
        failureToast_->row().set_parent(*this);
    }

    Gtk::Widget* gradient_;
    Gtk::Box* column_;
    std::unique_ptr<SignInFailureToast> failureToast_;  // over the column, once filled
    bool filled_ = false;
    int reported_ = -1;
    Lifetime lifetime_;
};

}  // namespace

// ---- Popup hosts ----

PopupOverlayHost::PopupOverlayHost(ContentViewState::Popup popup, int zIndex) : popup_(popup), zIndex_(zIndex) {
    // The content is handed back while the GTK object still exists. This also clears content_, so
    // the destructor finds nothing left to unparent.
    signal_destroy().connect([this] { setContent(nullptr); });
    set_hexpand(true);
    set_vexpand(true);
    set_visible(false);
    // A host spans the whole pane, so while closed it must not catch clicks meant for the page
    // below.
    set_can_target(false);
}

PopupOverlayHost::~PopupOverlayHost() {
    if (content_) content_->unparent();
}

// The old content is released before the new one is taken in, and null just empties the host. The
// new widget must have no parent yet.
void PopupOverlayHost::setContent(Gtk::Widget* content) {
    if (content_) content_->unparent();
    content_ = content;
    if (content_) content_->set_parent(*this);
}

void PopupOverlayHost::setGeometry(double height, double bottomInset) {
    height_ = height;
    bottomInset_ = bottomInset;
}

// Opening shows the host at once and calls off a pending hide. Closing stops clicks at once but
// keeps the host visible for kExitDuration, leaving time for the exit to be seen.
// HomePane::refresh() calls this for each host every time, so an unchanged value must return early
// or it would restart the timer.
void PopupOverlayHost::setOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    set_can_target(open);
    if (open) {
        exitEnd_.cancel();
        set_visible(true);
        return;
    }
    if (!get_visible()) return;
    exitEnd_ = Scheduler::main().schedule(kExitDuration, [this] {
        // Hides only if the host is still closed when the time is up.
        if (!open_) set_visible(false);
    });
}

void PopupOverlayHost::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                     int& naturalBaseline) const {
    // Asks for no room, so a popup cannot make the window grow; the content is simply given the
    // area the host receives.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void PopupOverlayHost::size_allocate_vfunc(int width, int height, int baseline) {
    if (content_) content_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

// ---- Onboarding column ----

class ContentView::OnboardingColumn : public Gtk::Overlay {
public:
    explicit OnboardingColumn(ContentViewState& state) {
        caption = Gtk::make_managed<CaptionBlock>(&state.sequence);
        caption->set_vexpand(true);
        // The height goes straight to the state; CaptionBlock has already moved the call out of
        // the layout pass.
        caption->onHeightChanged = [&state](double h) { state.captionBlockHeightChanged(h); };
        footer = Gtk::make_managed<AppFooter>(VelraUpdater::shared());
        // During onboarding the footer's way to the profile is shut and its handler is empty.
        // HomePane connects the same handler to the state.
        footer->setCanOpenProfile(false);
        footer->setOpenProfileUpdates([] {});
        column_.append(*caption);
        column_.append(*footer);
        column_.add_css_class("velra-black");
        set_child(column_);
        auto* pill = Gtk::make_managed<TrafficLightPill>();
        pill->set_margin_top(10);
        pill->set_margin_start(10);
        add_overlay(*pill);
    }

    CaptionBlock* caption = nullptr;
    AppFooter* footer = nullptr;

private:
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 0};
};

// ---- Home pane ----

class ContentView::HomePane : public Gtk::Overlay {
public:
    explicit HomePane(ContentViewState& state) : state_(state) {
        area_ = Gtk::make_managed<LayerStack>(38);
        area_->set_vexpand(true);
        area_->onAllocate = [this](int, int height) {
            // Widths are ignored, since only the height is passed on. The -1 that areaHeight_
            // starts with lets the first allocation through.
            if (height == areaHeight_) return;
            areaHeight_ = height;
            // Posted because new geometry must not be set from inside the layout pass. The area
            // ends above the footer while the popups cover both, so they get the sum and the
            // footer as inset: an area of 600 over a footer of 40 would give 640 and 40.
            Scheduler::main().post(0, [this, alive = lifetime_.token(), height] {
                if (!alive) return;
                state_.setHomeAreaHeight(height);
                for (auto* host : hosts) host->setGeometry(height + ContentViewState::kFooterHeight, ContentViewState::kFooterHeight);
                for (auto* overlay : overlays)
                    overlay->setGeometry(height + ContentViewState::kFooterHeight, ContentViewState::kFooterHeight);
            });
        };
        black_ = Gtk::make_managed<Slot>("backdrop");
        black_->add_css_class("velra-black");
        gradient_ = Gtk::make_managed<VelraGradientSurface>();
        area_->add(*black_);
        area_->add(*gradient_);

        footer = Gtk::make_managed<AppFooter>(VelraUpdater::shared());
        footer->setOpenProfileUpdates([&state] { state.openProfileUpdates(); });
        column_.append(*area_);
        column_.append(*footer);
        column_.add_css_class("velra-black");
        set_child(column_);

        // The order of popupLayers() decides the stacking, as later overlays are drawn above
        // earlier ones. The overlays vector keeps that order, and ContentView::handleEscape()
        // walks it backwards to reach the top sheet first. All sheets are built here once;
        // refresh() only opens and closes them.
        for (const auto& layer : ContentViewState::popupLayers()) {
            auto* host = Gtk::make_managed<PopupOverlayHost>(layer.popup, layer.zIndex);
            hosts.push_back(host);
            add_overlay(*host);
            // Stays null for a popup without a case below; its host is then kept but has no
            // content.
            PopupSheetOverlayFrame* overlay = nullptr;
            switch (layer.popup) {
                case ContentViewState::Popup::permissionSetup:
                    // The widget is stored twice: by its own type for the accessors of
                    // ContentView, and as the common base for geometry and Escape.
                    overlay = permissionOverlay = Gtk::make_managed<PermissionSetupOverlay>(
                        state.activePermissionSheet, host->overlayHeight(), host->bottomInset(),
                        [&state] { state.closePopup(ContentViewState::Popup::permissionSetup); },
                        [&state] { state.permissionFlow.allowPermission(); }, &state.permissionFlow.missingPermissionHelp);
                    break;
                case ContentViewState::Popup::deleteConfirmation:
                    // A slide's confirmation lands 0.19 s after the release, when the root view
                    // may be gone (the application quitting).
                    overlay = deleteOverlay = Gtk::make_managed<DeleteConfirmationOverlay>(
                        state.pendingScreenshotDeletion, host->overlayHeight(), host->bottomInset(),
                        [&state] { state.closePopup(ContentViewState::Popup::deleteConfirmation); },
                        [&state, alive = lifetime_.token()](const Uuid& id) {
                            if (alive) state.confirmDeletion(id);
                        });
                    break;
                case ContentViewState::Popup::recentsSettings:
                    overlay = settingsOverlay = Gtk::make_managed<RecentsSettingsOverlay>(
                        state.recentsSettings, host->overlayHeight(), host->bottomInset());
                    break;
                case ContentViewState::Popup::nicknameEditor:
                    overlay = nicknameOverlay = Gtk::make_managed<NicknameEditorOverlay>(
                        state.isShowingNicknameEditor, [&state] { return state.currentNickname(); },
                        [&state](const std::string& name) { state.applyNickname(name); }, host->overlayHeight(),
                        host->bottomInset());
                    break;
                case ContentViewState::Popup::profileDangerConfirmation:
                    overlay = dangerOverlay = makeProfileDangerOverlay(*host);
                    break;
                case ContentViewState::Popup::updateDownload:
                    overlay = Gtk::make_managed<UpdateDownloadOverlay>(VelraUpdater::shared(), host->overlayHeight(),
                                                                       host->bottomInset());
                    break;
                default: break;
            }
            if (overlay) {
                overlays.push_back(overlay);
                host->setContent(overlay);
            }
        }
        // Added after the hosts, so the pill stays above an open popup.
        auto* pill = Gtk::make_managed<TrafficLightPill>();
        pill->set_margin_top(10);
        pill->set_margin_start(10);
        add_overlay(*pill);
    }

    // Log out and account deletion, confirmed by sliding; the root view runs what is confirmed.
    ProfileDangerConfirmationOverlay* makeProfileDangerOverlay(PopupOverlayHost& host) {
        // The account is passed as a function, so name, picture and date are read when the overlay
        // asks for them and not when the pane is built. Cancelling only clears the pending action;
        // the observer and the next refresh do the rest.
        auto* danger = Gtk::make_managed<ProfileDangerConfirmationOverlay>(
            [this] {
                return ProfileDangerAccount{state_.sequence.userName.get(), state_.sequence.profileImageURL.get(),
                                            activeAccountMemberSinceDate()};
            },
            nullptr, host.overlayHeight(), host.bottomInset(), [this] { state_.pendingProfileDangerAction = std::nullopt; },
            [this, alive = lifetime_.token()](ProfileDangerAction action) {
                if (alive) state_.runProfileDangerAction(action);
            });
        // The host is made visible by a refresh that comes after the action has changed, so the
        // change can reach the overlay before it is mapped. Mapping hands it the current action
        // again.
        danger->signal_map().connect([this, danger] { danger->followAction(state_.pendingProfileDangerAction.get()); });
        dangerChange_ = state_.pendingProfileDangerAction.observe(
            [danger](const std::optional<ProfileDangerAction>& action) { danger->followAction(action); });
        // The observer holds a plain pointer to the overlay, so it must be cut when the overlay
        // goes.
        danger->signal_destroy().connect([this] { dangerChange_.disconnect(); });
        return danger;
    }

    // Brings the pane in line with the state and can be repeated freely: widgets are made or
    // removed only where the wanted and the present state differ.
    void refresh() {
        const bool black = state_.homeBackdropIsBlack();
        black_->set_visible(black);
        gradient_->set_visible(!black);

        const bool wantsCaption = state_.showsCaptionBlockInHome();
        if (wantsCaption && !caption) {
            caption = Gtk::make_managed<CaptionBlock>();
            caption->onHeightChanged = [this](double h) { state_.captionBlockHeightChanged(h); };
            // A caption that arrives after the home view must still go underneath it, hence the
            // insertion below instead of on top.
            if (homeViewSlot) area_->addBelow(*caption, *homeViewSlot);
            else area_->add(*caption);
        } else if (!wantsCaption && caption) {
            area_->remove(*caption);
            // Removing the caption destroys it; a pointer left standing would make the next
            // refresh use a dead widget.
            caption = nullptr;
        }

        // A new account gets a new home view, so its widget is made afresh as well.
        dropStaleHomeView();
        FreeHomeView* model = state_.homeView();
        // Remembers which model the widget was built for, so that dropStaleHomeView() can notice a
        // replacement by comparing pointers.
        homeViewModel_ = model;
        if (model && !homeViewSlot) {
            homeViewSlot = Gtk::make_managed<FreeHomeBody>(*model);
            area_->add(*homeViewSlot);
        }
        if (homeViewSlot) {
            // Opacity and click handling are separate answers from the state, so a home that is
            // still fading in need not take clicks yet.
            homeViewSlot->set_opacity(state_.homeViewOpacity());
            homeViewSlot->set_can_target(state_.homeViewTakesClicks());
        }
        // The finished onboarding stays under the home; the keyboard and screen readers leave it
        // from the moment the home takes over.
        if (caption) setKeyboardInert(*caption, state_.homeViewTakesClicks());

        footer->setVersionVisible(state_.isFooterVersionVisible.get());
        footer->setCanOpenProfile(state_.canOpenProfile());

        // The overlays exist only once the home content shows.
        for (auto* host : hosts) host->setOpen(state_.isPopupOpen(host->popup()));
        // This leaves the visible flag alone, which belongs to setOpen() and its exit timer, and
        // only decides whether the host may be mapped.
        for (auto* host : hosts) host->set_child_visible(state_.popupsExist());
    }

    // The widget of a home view that is being replaced goes before its model does.
    void dropStaleHomeView() {
        // Does nothing without a widget or while the model is the same, so it can be called both
        // from refresh() and directly from the replacement signal.
        if (!homeViewSlot || state_.homeView() == homeViewModel_) return;
        area_->remove(*homeViewSlot);
        homeViewSlot = nullptr;
        homeViewModel_ = nullptr;
    }

    // GTK owns the widgets behind these pointers; they are good only as long as the pane exists.
    // Hosts without content appear here but not in overlays, so the two vectors need not match by
    // index.
    std::vector<PopupOverlayHost*> hosts;
    PermissionSetupOverlay* permissionOverlay = nullptr;
    DeleteConfirmationOverlay* deleteOverlay = nullptr;
    RecentsSettingsOverlay* settingsOverlay = nullptr;
    NicknameEditorOverlay* nicknameOverlay = nullptr;
    ProfileDangerConfirmationOverlay* dangerOverlay = nullptr;
    sigc::connection dangerChange_;
    std::vector<PopupSheetOverlayFrame*> overlays;
    CaptionBlock* caption = nullptr;
    FreeHomeBody* homeViewSlot = nullptr;
    AppFooter* footer = nullptr;

    bool backdropIsBlack() const { return black_->get_visible(); }

private:
    ContentViewState& state_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 0};
    LayerStack* area_ = nullptr;
    Slot* black_ = nullptr;
    Gtk::Widget* gradient_ = nullptr;
    FreeHomeView* homeViewModel_ = nullptr;
    int areaHeight_ = -1;
    Lifetime lifetime_;
};

// ---- Root view ----

ContentView::ContentView(std::unique_ptr<ContentViewState> state)
    : Gtk::Box(Gtk::Orientation::VERTICAL), state_(state ? std::move(state) : std::make_unique<ContentViewState>()) {
    installRootStyle();
    // updateRowFactory() hands out a reference to a setting shared by the home bodies. It has to
    // be filled before the refresh() at the end of this constructor, which may build the first
    // body.
    FreeHomeBody::updateRowFactory() = [](FreeHomeView& home) { return Gtk::make_managed<UpdateRowView>(home.updates()); };
    add_css_class("velra-content");
    add_css_class("velra-black");
    // The window gives the 420 points; nothing inside asks for width of its own.
    set_hexpand(true);
    set_vexpand(true);

    body_.set_vexpand(true);
    append(body_);
    // As an overlay of body_ the drag region outlasts the page swaps, which replace only the main
    // child.
    dragRegion_ = Gtk::make_managed<MainWindowDragView>();
    body_.add_overlay(*dragRegion_);

    // Set before the first refresh(), which may ask the state for its home view.
    state_->setWebLoaderFactory([] {
        return FreeHomeWebLoaders{std::make_shared<URLPresentationPreviewLoader>(),
                                  std::make_shared<FigmaPrototypeThumbnailLoader>(),
                                  std::make_shared<FigmaCornerPreviewPreloader>()};
    });

    auto& s = *state_;
    auto& q = s.sequence;
    // Each watched value does no more than schedule a refresh; the new value is ignored here,
    // because refresh() reads the state as a whole. The connections are kept so that the
    // destructor can cut them.
    auto watch = [this](auto& observable) {
        connections_.push_back(observable.signalChanged().connect([this](const auto&) { scheduleRefresh(); }));
    };
    watch(q.onboardingComplete);
    watch(q.showHomeContent);
    watch(q.homeTransitionProgress);
    watch(q.restoredHomeSession);
    watch(s.isFooterVersionVisible);
    watch(s.activePermissionSheet);
    watch(s.pendingScreenshotDeletion);
    watch(s.isShowingRecentsSettings);
    watch(s.isShowingNicknameEditor);
    watch(s.pendingProfileDangerAction);
    watch(VelraUpdater::shared().isShowingUpdateSheet);
    connections_.push_back(s.signalHomeViewReplaced().connect([this] {
        // At once: the old home view's model goes as soon as this returns.
        if (home_) home_->dropStaleHomeView();
        scheduleRefresh();
    }));
    connections_.push_back(s.accountActionError.signalChanged().connect([this](const auto&) { refreshAlert(); }));
    // The first refresh is direct, so a page is in place when the constructor returns.
    refresh();
}

ContentView::~ContentView() {
    // Cut before disappear(), so that changes it makes to the state cannot schedule a refresh of a
    // view that is going away. The shared updater is not owned by this view either, and its signal
    // must not reach it later.
    for (auto& c : connections_) c.disconnect();
    windowActive_.disconnect();
    state_->disappear();
    if (alert_) alert_->hide();
}

void ContentView::on_map() {
    Gtk::Box::on_map();
    state_->appear();
}

void ContentView::root_vfunc() {
    Gtk::Box::root_vfunc();
    // Drops the connection to an earlier window, in case the view is being moved to a new one.
    windowActive_.disconnect();
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) {
        guardKeyboardFocus(*window);
        // After the focus widget has seen the key: a field or a control that answers Escape
        // itself keeps it.
        escape_ = Gtk::EventControllerKey::create();
        escape_->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType state) {
                const auto modifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                                       Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK;
                // Only a bare Escape counts: Shift+Escape and the like go on to others. Lock keys
                // are not in the mask, so Caps Lock does not get in the way.
                if (keyval != GDK_KEY_Escape || (state & modifiers) != Gdk::ModifierType(0)) return false;
                return handleEscape();
            },
            false);
        // The controller sits on the window and not on this view, so Escape arrives even when the
        // focus is outside the view. That is why unroot_vfunc() has to remove it.
        window->add_controller(escape_);
    }
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
        windowActive_ = window->property_is_active().signal_changed().connect([this] {
            // Focus may be passing to another of our windows: look once it has settled.
            Scheduler::main().post(0, [this, alive = lifetime_.token()] {
                if (alive) applicationActivityMayHaveChanged();
            });
        });
}

// Undoes what root_vfunc() attached to the window. The key handler captures this view, and a
// window that outlives it would otherwise go on calling it.
void ContentView::unroot_vfunc() {
    windowActive_.disconnect();
    // By the controller's own widget: a window being destroyed unroots its children after its C++
    // side may already be gone.
    if (escape_)
        if (GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(escape_->gobj())))
            gtk_widget_remove_controller(window, GTK_EVENT_CONTROLLER(escape_->gobj()));
    escape_.reset();
    Gtk::Box::unroot_vfunc();
}

// The application counts as active while at least one of its toplevels is, so moving between its
// own windows changes nothing. From unknown, a first activation only emits the signal; a later
// loss calls the resign handler, and the next activation calls both return handlers.
void ContentView::applicationActivityMayHaveChanged() {
    bool active = false;
    for (auto* window : Gtk::Window::list_toplevels()) active = active || window->is_active();
    // applicationActive_ is an optional: while empty it equals neither true nor false, so the
    // first look goes on past this line.
    if (applicationActive_ == active) return;
    const bool wasKnown = applicationActive_.has_value();
    applicationActive_ = active;
    // Emitted for the first activation too, unlike the return handlers below.
    if (active) applicationDidBecomeActive().emit();
    if (!wasKnown && active) return;  // the first activation at launch is no return
    if (active) {
        state_->permissionFlow.handleAppDidBecomeActive();
        if (FreeHomeView* home = state_->homeView()) home->handleDidBecomeActive();
    } else {
        state_->permissionFlow.handleAppDidResignActive();
    }
}

void ContentView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // The main window's own corner radius, for compositors that show the window's transparent corners.
    const GskRoundedRect clip = VelraShape::roundedRectangle(25).roundedClip({0, 0, double(get_width()), double(get_height())});
    // Wraps the base class's drawing, so pages and popups alike are cut to the rounded shape.
    gtk_snapshot_push_rounded_clip(snapshot->gobj(), &clip);
    Gtk::Box::snapshot_vfunc(snapshot);
    gtk_snapshot_pop(snapshot->gobj());
}

void ContentView::scheduleRefresh() {
    // A pending step covers this change as well, since refresh() reads the state only when it
    // runs.
    if (refreshStep_) return;
    // Changes made together (a restored home sets several at once) are drawn together.
    refreshStep_ = Scheduler::main().schedule(0, [this] { refresh(); });
}

// Leaves exactly one of the two pages in place. The old page is removed first, which destroys it,
// and its pointer is cleared in the same branch.
void ContentView::refresh() {
    // Clears the step whether this call comes from it or directly. A change made during the
    // refresh can then schedule another one.
    refreshStep_.cancel();
    auto& s = *state_;
    if (s.showsOnboarding()) {
        if (home_) {
            body_.unset_child();
            home_ = nullptr;
        }
        if (!onboarding_) {
            onboarding_ = Gtk::make_managed<OnboardingColumn>(s);
            body_.set_child(*onboarding_);
        }
        onboarding_->footer->setVersionVisible(s.isFooterVersionVisible.get());
    } else {
        if (onboarding_) {
            body_.unset_child();
            onboarding_ = nullptr;
        }
        if (!home_) {
            home_ = Gtk::make_managed<HomePane>(s);
            body_.set_child(*home_);
        }
        // Also needed right after construction: the pane's constructor adds neither the home view
        // nor the caption.
        home_->refresh();
    }
}

// Follows the error in both directions: no error hides and drops the dialog, while a new one
// creates it or reuses the one that is open.
void ContentView::refreshAlert() {
    auto& s = *state_;
    if (!s.isAccountActionAlertPresented()) {
        if (alert_) alert_->hide();
        alert_.reset();
        return;
    }
    if (!alert_) {
        auto* window = dynamic_cast<Gtk::Window*>(get_root());
        // The dialog needs a parent window, so nothing is shown while the view is not in one.
        if (!window) return;
        alert_ = std::make_unique<Gtk::MessageDialog>(*window, ContentViewState::kAccountActionAlertTitle, false,
                                                      Gtk::MessageType::OTHER, Gtk::ButtonsType::OK, true);
        alert_->signal_response().connect([this](int) {
            // Dismissing can lead back into refreshAlert(), which destroys the dialog. Posting
            // lets the dialog finish its own response signal first.
            Scheduler::main().post(0, [this, alive = lifetime_.token()] {
                if (alive) state_->dismissAccountActionAlert();
            });
        });
    }
    // Set on each call, so a dialog that is already open shows the latest message.
    alert_->set_secondary_text(s.accountActionAlertMessage());
    alert_->present();
}

// Each press closes at most one thing, the first that accepts. False means nothing did, and the
// key goes on to other handlers.
bool ContentView::handleEscape() {
    if (!home_ || !state_->popupsExist()) return false;
    // The root view's sheets, top first; then the home's own confirmation (for clearing browsing
    // data), over the profile page; then the page itself.
    for (auto it = home_->overlays.rbegin(); it != home_->overlays.rend(); ++it)
        if ((*it)->dismissFromKeyboard()) return true;
    if (FreeHomeBody* body = home_->homeViewSlot; body && body->browsingDataConfirmation().dismissFromKeyboard())
        return true;
    FreeHomeView* home = state_->homeView();
    // Without a home view, or when it has nothing to go back from, the key counts as unhandled.
    return home && home->goBack();
}

AppFooter* ContentView::footer() const {
    if (onboarding_) return onboarding_->footer;
    if (home_) return home_->footer;
    return nullptr;
}

// The hosts are made together with the pane but are reported only while the state says that popups
// exist, the same condition refresh() uses to let them map.
std::vector<PopupOverlayHost*> ContentView::popupHosts() const {
    if (!home_ || !state_->popupsExist()) return {};
    return home_->hosts;
}

// Searches through popupHosts(), so the result is also null while popups do not exist yet.
PopupOverlayHost* ContentView::popupHost(ContentViewState::Popup popup) const {
    for (auto* host : popupHosts())
        if (host->popup() == popup) return host;
    return nullptr;
}

// Unlike popupHosts(), this and the accessors below do not ask whether popups exist: they answer
// as soon as there is a home pane. Callers should not keep the pointer, because a switch back to
// onboarding destroys the pane.
PermissionSetupOverlay* ContentView::permissionSetupOverlay() const { return home_ ? home_->permissionOverlay : nullptr; }

DeleteConfirmationOverlay* ContentView::deleteConfirmationOverlay() const { return home_ ? home_->deleteOverlay : nullptr; }

RecentsSettingsOverlay* ContentView::recentsSettingsOverlay() const { return home_ ? home_->settingsOverlay : nullptr; }

NicknameEditorOverlay* ContentView::nicknameEditorOverlay() const { return home_ ? home_->nicknameOverlay : nullptr; }
ProfileDangerConfirmationOverlay* ContentView::profileDangerConfirmationOverlay() const {
    return home_ ? home_->dangerOverlay : nullptr;
}
FreeHomeBody* ContentView::homeBody() const { return home_ ? home_->homeViewSlot : nullptr; }

// Tells only of the caption inside the home pane; the one on the onboarding page gives false.
bool ContentView::homeShowsCaptionBlock() const { return home_ && home_->caption; }

bool ContentView::homeBackdropIsBlack() const { return home_ && home_->backdropIsBlack(); }

// The result changes with the page, and is null on a home pane that shows no caption.
Gtk::Widget* ContentView::captionBlock() const {
    if (onboarding_) return onboarding_->caption;
    if (home_) return home_->caption;
    return nullptr;
}

}  // namespace velra
