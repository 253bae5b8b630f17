#pragma once
// The confirmation of log out, account deletion and clearing browsing data: a sheet naming the
// action in red, showing the account (picture, name, since when) or, for clearing, the checklist
// of domains, above a slide-to-confirm control. The overlay slides it up when its host sets an
// action and down when the host clears it, keeping the sheet's content while it leaves. Two hosts
// place it: the root view (log out, deletion) and the home (clearing).

#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <string>

#include "account/ProfileDangerConfirmationModel.h"
#include "ui/FrameStack.h"
#include "ui/PopupSheetOverlay.h"

namespace velra {

class ScreenshotDeleteSlider;
class VelraBrowsingDataChecklist;
class VelraBrowsingDataSelection;
class ContentShapeButton;

struct ProfileDangerAccount {
    std::string userName;
    std::optional<std::string> profileImageURL;
    double memberSince = 0;  // seconds since 1970
};

class ProfileDangerConfirmationSheet : public PopupSheetCard {
public:
    static constexpr double kWidth = 404;

    ProfileDangerConfirmationSheet(ProfileDangerAction action, ProfileDangerAccount account,
                                   VelraBrowsingDataSelection* browsingData, double listHeight,
                                   std::function<void()> close, std::function<void()> confirm);
    ~ProfileDangerConfirmationSheet() override;

    static std::string title(ProfileDangerAction action);
    static std::string message(ProfileDangerAction action);
    // The account card's name line: the trimmed name, or "Velra user".
    static std::string accountName(const std::string& userName);
    static std::string memberSinceText(double memberSince);

    void setListHeight(double listHeight);
    ScreenshotDeleteSlider* slider() const { return slider_; }
    ContentShapeButton& closeButton() { return *closeButton_; }
    VelraBrowsingDataChecklist* checklist() const { return checklist_; }
    bool isSliderEnabled() const;

private:
    void rebuildSlider();
    void release();

    ProfileDangerAction action_;
    VelraBrowsingDataSelection* browsingData_;
    double listHeight_;
    std::function<void()> confirm_;
    FrameStack* layout_ = nullptr;
    ContentShapeButton* closeButton_ = nullptr;
    VelraBrowsingDataChecklist* checklist_ = nullptr;
    ScreenshotDeleteSlider* slider_ = nullptr;
    Gtk::Box* sliderSlot_ = nullptr;
    std::optional<bool> sliderDisabled_;
    sigc::connection selectionChange_, entriesChange_;
};

class ProfileDangerConfirmationOverlay : public PopupSheetOverlayFrame {
public:
    ProfileDangerConfirmationOverlay(std::function<ProfileDangerAccount()> account, VelraBrowsingDataSelection* browsingData,
                                     double height, double bottomInset, std::function<void()> close,
                                     std::function<void(ProfileDangerAction)> confirm);
    ~ProfileDangerConfirmationOverlay() override;

    // The host's action (and its checklist height), on first showing and at every change.
    void followAction(std::optional<ProfileDangerAction> action, double listHeight = 236);
    void setListHeight(double listHeight);
    ProfileDangerConfirmationModel& model() { return model_; }
    ProfileDangerConfirmationSheet* sheet() const { return sheet_; }

private:
    void modelChanged(bool animated);

    std::function<ProfileDangerAccount()> account_;
    VelraBrowsingDataSelection* browsingData_;
    std::function<void()> close_;
    std::function<void(ProfileDangerAction)> confirm_;
    ProfileDangerConfirmationModel model_;
    ProfileDangerConfirmationSheet* sheet_ = nullptr;
    std::optional<unsigned long> builtCount_;
    sigc::connection modelChange_;
};

}  // namespace velra
