#pragma once
// The main window's 48-point black footer: the logo on the leading side and, on the trailing
// side, the round update button, which carries a red dot while an update is known to be available.
// The version label slides out from behind the button while the root view keeps it visible and
// while the pointer rests on the button.

#include <gtkmm/widget.h>

#include <functional>
#include <string>

#include "ui/Animation.h"
#include "ui/AnimationTicker.h"

namespace velra {

class VelraUpdater;

class AppFooter : public Gtk::Widget {
public:
    static constexpr int kHeight = 48;

    explicit AppFooter(VelraUpdater& updater);
    ~AppFooter() override { availableConnection_.disconnect(); }

    VelraUpdater& updater() const { return updater_; }

    bool isVersionVisible() const { return isVersionVisible_; }
    void setVersionVisible(bool visible);
    bool canOpenProfile() const { return canOpenProfile_; }
    // The keyboard reaches the button only while it acts.
    void setCanOpenProfile(bool can) {
        canOpenProfile_ = can;
        set_focusable(can);
    }
    void setOpenProfileUpdates(std::function<void()> action) { openProfileUpdates_ = std::move(action); }
    bool isHoveringUpdateIcon() const { return isHoveringUpdateIcon_; }
    void setHoveringUpdateIcon(bool hovering);

    // The update button ("Open profile and check for updates"): acts only while the profile can
    // be opened.
    void activateProfileButton();

    // "V" followed by the short version ("V1.26" when the build has none).
    static std::string versionText();

    // The button's 100 × 30 frame and its icon, in the footer's coordinates.
    bool isInsideProfileButton(double x, double y) const;
    bool isOverUpdateIcon(double x, double y) const;
    // Where the version label's trailing edge is now (its frame slides).
    double versionLabelOffset() const { return labelOffset_.value(); }
    bool showsUpdateDot() const;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void refreshLabel();
    double contentLeft() const;

    VelraUpdater& updater_;
    sigc::connection availableConnection_;
    bool isVersionVisible_ = true;
    bool canOpenProfile_ = false;
    bool isHoveringUpdateIcon_ = false;
    std::function<void()> openProfileUpdates_;
    AnimatedValue labelOffset_{-26};
    AnimationTicker ticker_;
};

}  // namespace velra
