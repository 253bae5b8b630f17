#pragma once
// The widget of the home view: draws a FreeHomeView and hands it the user's actions. Back to front:
// black and the gradient (shown under the option page), the home's pages (the home pane first), the
// growth shade, the soft fade under the top edge, the top bar and the toast; the window's home area
// that holds it rounds its bottom corners. It keeps the window still while the home moves, owns
// the home's two alerts, and tells the model when it appears (mapped) and disappears (unmapped).
//
// The recents block lies under the top block of the home pane and rises to 50 points from the top
// as the All Recents list opens; the session detail is a page over the home pane; the All Recents
// toolbar and the detail's back pill share the top bar's trailing corner; an undo toast takes the
// toast layer before the home toast. The option page (FreeHomeOptionPage) lies over the home pane
// while a chosen source has a picture; the profile page (FreeHomeProfilePage) while it is shown,
// with the home's confirmation for clearing browsing data over everything but the alerts.

#include <gtkmm/box.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "home/FreeHomeView.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"
#include "ui/StyledButton.h"

namespace velra {

class FreeHomeAlerts;
class FreeHomeProfilePage;
class ProfileDangerConfirmationOverlay;
class ProfileImageChooser;
class FreeHomeGrowthShade;
class FreeHomeOptionPage;
class FreeHomePane;
class FreeHomeSourceOptionButtons;
class FreeHomeToastRow;
class FreeHomeRecentsSection;
class FreeHomeRecentSessionDetailPage;
class FreeHomeAllRecentsToolbar;
class FreeHomeUndoToastRow;
class FreeHomeTopBarControls;
class VelraWindowMotionLockView;
class VelraWindowMotionProgressLock;

class FreeHomeBody : public FrameStack {
public:
    static constexpr double width = 420;
    static constexpr double toastTopPadding = 54;
    // The profile page's software-update row, made by the update work for the home; without it
    // the page keeps an empty slot. Set once at start-up.
    using UpdateRowFactory = std::function<Gtk::Widget*(FreeHomeView& home)>;
    static UpdateRowFactory& updateRowFactory();

    explicit FreeHomeBody(FreeHomeView& home);
    ~FreeHomeBody() override;

    FreeHomeView& home() { return home_; }
    FreeHomePane& homePane() { return *pane_; }
    FreeHomeSourceOptionButtons& sourceButtons();
    FreeHomeTopBarControls& topBar() { return *topBar_; }
    FreeHomeToastRow& toastRow() { return *toast_; }
    FreeHomeAlerts& alerts() { return *alerts_; }
    FreeHomeGrowthShade& growthShade() { return *shade_; }
    FreeHomeRecentsSection& recentsSection() { return *recents_; }
    FreeHomeRecentSessionDetailPage& recentSessionDetail() { return *detail_; }
    FreeHomeAllRecentsToolbar& allRecentsToolbar() { return *toolbar_; }
    ContentShapeButton& recentSessionBackButton() { return *detailBack_.button; }
    FreeHomeUndoToastRow& undoToastRow() { return *undoToast_; }
    // The option page of the chosen source; none while no source has a picture.
    FreeHomeOptionPage* optionPage() { return optionPage_; }
    // The profile page once it has been shown (hidden while closed); the home's confirmation for
    // clearing browsing data.
    FreeHomeProfilePage* profilePage() { return profilePage_; }
    ProfileDangerConfirmationOverlay& browsingDataConfirmation() { return *browsingDataOverlay_; }
    ProfileImageChooser& profileImageChooser() { return *profileImageChooser_; }
    // Whether the window is held still now.
    bool holdsWindowStill() const;

protected:
    void on_map() override;
    void on_unmap() override;

private:
    void bindMotionLocks();
    void addRecents();
    void bindOptionPage();
    // Whether `event` is over `widget` (GTK's own test, in the widget's coordinates).
    bool pointIsOn(Gtk::Widget& widget, const Glib::RefPtr<const Gdk::Event>& event);
    void bindProfilePage();
    void addBrowsingDataConfirmation();
    void release();

    FreeHomeView& home_;
    EffectBin* gradientBin_ = nullptr;
    EffectBin* paneBin_ = nullptr;
    FreeHomePane* pane_ = nullptr;
    EffectBin* optionPageBin_ = nullptr;
    Gtk::Box* optionPageSlot_ = nullptr;
    FreeHomeOptionPage* optionPage_ = nullptr;
    Gtk::Box* profilePageSlot_ = nullptr;
    FreeHomeProfilePage* profilePage_ = nullptr;
    ProfileDangerConfirmationOverlay* browsingDataOverlay_ = nullptr;
    std::unique_ptr<ProfileImageChooser> profileImageChooser_;
    FreeHomeGrowthShade* shade_ = nullptr;
    FreeHomeTopBarControls* topBar_ = nullptr;
    FreeHomeToastRow* toast_ = nullptr;
    VelraWindowMotionLockView* motionLock_ = nullptr;
    FreeHomeRecentsSection* recents_ = nullptr;
    EffectBin* recentsBin_ = nullptr;
    FreeHomeRecentSessionDetailPage* detail_ = nullptr;
    EffectBin* detailBin_ = nullptr;
    FreeHomeAllRecentsToolbar* toolbar_ = nullptr;
    StyledButton detailBack_;
    EffectBin* detailBackBin_ = nullptr;
    FreeHomeUndoToastRow* undoToast_ = nullptr;
    AnimatedValue recentsRise_{0};
    struct ProgressLock {
        VelraWindowMotionProgressLock* lock = nullptr;
        std::unique_ptr<AnimatedValue> progress;
    };
    std::vector<ProgressLock> progressLocks_;
    std::unique_ptr<FreeHomeAlerts> alerts_;
    std::vector<sigc::connection> connections_;
    StateBindings bindings_;
    bool appeared_ = false;
};

}  // namespace velra
