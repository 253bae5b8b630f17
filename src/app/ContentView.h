#pragma once
// The root view of the main window: the onboarding column until onboarding is complete, then the
// home pane over the 48-point footer with the six popup overlays; the drag area at the top, the
// close-and-minimise pill and the account-action alert. Its state and decisions live in
// ContentViewState; this widget draws them.
//
// The update download popup's sheet comes with its own work: until then it has an empty slot here.
// The onboarding views, the home view's widget and the permission set-up, delete confirmation,
// recents settings, nickname editor and profile danger confirmation overlays are in place.

#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/overlay.h>

#include <array>
#include <memory>

#include "app/ContentViewState.h"

namespace velra {

class AppFooter;
class FreeHomeBody;
class MainWindowDragView;
class DeleteConfirmationOverlay;
class NicknameEditorOverlay;
class ProfileDangerConfirmationOverlay;
class PermissionSetupOverlay;
class RecentsSettingsOverlay;

// Where one popup overlay goes: taking clicks only while its popup is open, and shown while it is
// open and for the exit motion after a close, so the sheet can slide out (clicks pass through
// meanwhile). The overlay (its sheet and backdrop) is set as its content by the popup's own work.
class PopupOverlayHost : public Gtk::Widget {
public:
    // How long a popup's exit takes: the shared sheet motion, after which the overlays retire
    // their sheets.
    static constexpr double kExitDuration = 0.84;

    PopupOverlayHost(ContentViewState::Popup popup, int zIndex);
    ~PopupOverlayHost() override;

    ContentViewState::Popup popup() const { return popup_; }
    int zIndex() const { return zIndex_; }
    void setContent(Gtk::Widget* content);
    // The overlay's inputs: the home state's height and the footer's height below the sheet.
    void setGeometry(double height, double bottomInset);
    double overlayHeight() const { return height_; }
    double bottomInset() const { return bottomInset_; }
    void setOpen(bool open);
    bool isOpen() const { return open_; }
    // Closed, with the exit motion still on screen.
    bool isExiting() const { return !open_ && exitEnd_.pending(); }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    ContentViewState::Popup popup_;
    int zIndex_;
    Gtk::Widget* content_ = nullptr;
    double height_ = 0, bottomInset_ = ContentViewState::kFooterHeight;
    bool open_ = false;
    StepHandle exitEnd_;
};

class ContentView : public Gtk::Box {
public:
    // The state defaults to a fresh one with the real capture tracker.
    explicit ContentView(std::unique_ptr<ContentViewState> state = nullptr);
    ~ContentView() override;

    ContentViewState& state() { return *state_; }

    // ---- What is on screen, for tests and screenshots ----
    bool showsOnboardingColumn() const { return onboarding_ != nullptr; }
    bool showsHomePane() const { return home_ != nullptr; }
    AppFooter* footer() const;
    // The popup hosts of the home pane, bottom to top (empty before the home content shows).
    std::vector<PopupOverlayHost*> popupHosts() const;
    PopupOverlayHost* popupHost(ContentViewState::Popup popup) const;
    // The permission set-up overlay in its host; null before the home pane exists.
    PermissionSetupOverlay* permissionSetupOverlay() const;
    DeleteConfirmationOverlay* deleteConfirmationOverlay() const;
    NicknameEditorOverlay* nicknameEditorOverlay() const;
    ProfileDangerConfirmationOverlay* profileDangerConfirmationOverlay() const;
    RecentsSettingsOverlay* recentsSettingsOverlay() const;
    // The widget of the home view; null while the home content is not shown.
    FreeHomeBody* homeBody() const;
    bool homeShowsCaptionBlock() const;
    bool homeBackdropIsBlack() const;
    Gtk::Widget* captionBlock() const;
    Gtk::MessageDialog* accountActionAlert() const { return alert_.get(); }

    // Escape in the main window: the sheet on top closes, else the page shown over the home goes
    // back one step. Whether it did anything.
    bool handleEscape();

protected:
    void on_map() override;
    void root_vfunc() override;
    void unroot_vfunc() override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    class OnboardingColumn;
    class HomePane;

    void scheduleRefresh();
    void refresh();
    void refreshAlert();
    void applicationActivityMayHaveChanged();

    std::unique_ptr<ContentViewState> state_;
    Gtk::Overlay body_;
    MainWindowDragView* dragRegion_ = nullptr;
    OnboardingColumn* onboarding_ = nullptr;
    HomePane* home_ = nullptr;
    std::unique_ptr<Gtk::MessageDialog> alert_;
    StepHandle refreshStep_;
    std::vector<sigc::connection> connections_;
    sigc::connection windowActive_;
    Glib::RefPtr<Gtk::EventControllerKey> escape_;
    std::optional<bool> applicationActive_;
    Lifetime lifetime_;
};

}  // namespace velra
