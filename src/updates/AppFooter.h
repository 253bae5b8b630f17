#pragma once
// The main window's 48-point footer: the logo, the version label and the profile-and-updates
// button, which shows a download arrow with a red dot while an update is available.

#include <gtkmm/widget.h>

#include <functional>
#include <string>

namespace velra {

class VelraUpdater;

class AppFooter : public Gtk::Widget {
public:
    static constexpr int kHeight = 48;

    explicit AppFooter(VelraUpdater& updater);
    ~AppFooter() override { phaseConnection_.disconnect(); }

    VelraUpdater& updater() const { return updater_; }

    bool isVersionVisible() const { return isVersionVisible_; }
    void setVersionVisible(bool visible) {
        isVersionVisible_ = visible;
        queue_draw();
    }
    bool canOpenProfile() const { return canOpenProfile_; }
    void setCanOpenProfile(bool can) { canOpenProfile_ = can; }
    void setOpenProfileUpdates(std::function<void()> action) { openProfileUpdates_ = std::move(action); }

    // The profile-and-updates button ("Open profile and check for updates"): acts only while the
    // profile can be opened.
    void activateProfileButton();

    // "V" followed by the short version.
    static std::string versionText();

    // The button's circle, in the footer's coordinates.
    bool isInsideProfileButton(double x, double y) const;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    bool isUpdateAvailable() const;
    VelraUpdater& updater_;
    sigc::connection phaseConnection_;
    bool isVersionVisible_ = true;
    bool canOpenProfile_ = false;
    std::function<void()> openProfileUpdates_;
};

}  // namespace velra
