#pragma once
// The home's profile page: one column 420 points wide in a scroll area as tall as the home, from
// the top: the profile badge, the nickname row, the privacy section with its two permission rows,
// the version row, the update row's slot, the browsing data row, "Report a Bug" and the danger
// zone. Each child appears once the home's reveal stage passes its threshold (blurred, 8 points
// lower, 0.985 and transparent before), taking its place in the layout all along.
//
//   auto* page = Gtk::make_managed<FreeHomeProfilePage>(home.profile(), pageState, updateRow);

#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <vector>

#include "account/ProfileModel.h"
#include "core/Observable.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"
#include "ui/StyledButton.h"

namespace velra {

class EffectBin;
class ProfileBadge;

class FreeHomeProfilePage : public FrameStack {
public:
    static constexpr double width = 420;
    static constexpr double rowWidth = 400;
    static constexpr double rowHeight = 50;
    static constexpr const char* updateRowScrollID = "profile-check-updates";

    // What the page follows of the home it lies in.
    struct HomeState {
        Observable<bool>& isShowingProfilePage;
        Observable<int>& profilePageRevealStage;  // 0...13
        Observable<double>& visibleHeight;
        // The window height the home takes for its pages.
        double pageWindowHeight = 0;
    };

    // `updateRow`: the software-update row the update work made; none keeps an empty 50-point slot.
    FreeHomeProfilePage(ProfileModel& profile, HomeState home, Gtk::Widget* updateRow);
    ~FreeHomeProfilePage() override;

    Gtk::ScrolledWindow& scrollView() { return *scroll_; }
    // The revealed children in column order, with their thresholds.
    struct RevealedChild {
        EffectBin* bin = nullptr;
        int threshold = 0;
    };
    const std::vector<RevealedChild>& revealedChildren() const { return revealed_; }
    ContentShapeButton& badgeButton() { return *badge_.button; }
    ProfileBadge& badge() { return *badgeView_; }
    Gtk::Widget& nicknameRow() { return *nicknameRow_; }
    Gtk::Label& nicknameLabel() { return *nicknameLabel_; }
    ContentShapeButton& screenRecordingSwitch() { return *screenSwitch_.button; }
    ContentShapeButton& inputMonitoringSwitch() { return *inputSwitch_.button; }
    ContentShapeButton& clearBrowsingDataButton() { return *clear_.button; }
    Gtk::Label& clearBrowsingDataLabel() { return *clearLabel_; }
    ContentShapeButton& changelogButton() { return *changelog_.button; }
    ContentShapeButton& reportBugButton() { return *reportBug_.button; }
    ContentShapeButton& logOutButton() { return *logOut_.button; }
    ContentShapeButton& deleteAccountButton() { return *deleteAccount_.button; }
    // The update row's slot ("profile-check-updates").
    Gtk::Widget& updateRowSlot() { return *updateSlot_; }

private:
    void addRevealed(Gtk::Widget& child, int threshold, double sideInset);
    void addGap(int height);
    // Whether `child` of the column shows in the scroll area (or will, once the window has grown).
    bool isInView(Gtk::Widget& child) const;
    Gtk::Widget* makeNicknameRow();
    Gtk::Widget* makePrivacyHeader();
    Gtk::Widget* makePermissionRow(const char* asset, const char* symbol, const char* title, const char* description,
                                   Observable<bool>& granted, std::function<void()> action, StyledButton& styled);
    Gtk::Widget* makeVersionRow();
    Gtk::Widget* makeBrowsingDataRow();
    Gtk::Widget* makeLinkRow(const char* asset, const char* symbol, const char* title, bool templateIcon);
    void release();

    ProfileModel& profile_;
    HomeState home_;
    Gtk::ScrolledWindow* scroll_ = nullptr;
    Gtk::Box* column_ = nullptr;
    std::vector<RevealedChild> revealed_;
    StyledButton badge_;
    ProfileBadge* badgeView_ = nullptr;
    Gtk::Widget* nicknameRow_ = nullptr;
    Gtk::Label* nicknameLabel_ = nullptr;
    StyledButton screenSwitch_, inputSwitch_, clear_, changelog_, reportBug_, logOut_, deleteAccount_;
    Gtk::Label* clearLabel_ = nullptr;
    Gtk::Widget* updateSlot_ = nullptr;
    StateBindings bindings_;
};

}  // namespace velra
