#pragma once
// The main window's 48-point footer: the logo, the version label and the profile-and-updates
// button. The footer's own drawing arrives with the update views; until then it is an empty
// 420 x 48 strip that keeps its inputs and honours the button's rule.

#include <gtkmm/widget.h>

#include <functional>
#include <string>

namespace velra {

class VelraUpdater;

class AppFooter : public Gtk::Widget {
public:
    static constexpr int kHeight = 48;

    explicit AppFooter(VelraUpdater& updater);

    VelraUpdater& updater() const { return updater_; }

    bool isVersionVisible() const { return isVersionVisible_; }
    void setVersionVisible(bool visible) { isVersionVisible_ = visible; }
    bool canOpenProfile() const { return canOpenProfile_; }
    void setCanOpenProfile(bool can) { canOpenProfile_ = can; }
    void setOpenProfileUpdates(std::function<void()> action) { openProfileUpdates_ = std::move(action); }

    // The profile-and-updates button ("Open profile and check for updates"): acts only while the
    // profile can be opened.
    void activateProfileButton();

    // "V" followed by the short version.
    static std::string versionText();

private:
    VelraUpdater& updater_;
    bool isVersionVisible_ = true;
    bool canOpenProfile_ = false;
    std::function<void()> openProfileUpdates_;
};

}  // namespace velra
