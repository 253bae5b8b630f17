#pragma once
// The profile danger confirmation's overlay state: the action its host wants confirmed, the one
// the sheet shows (kept while the sheet slides away), and the sheet's height, which for clearing
// browsing data follows the checklist's height.

#include <optional>

#include "account/ProfileDangerAction.h"
#include "ui/PopupSheetModels.h"
#include "ui/ScreenshotDeleteSliderModel.h"

namespace velra {

class ProfileDangerConfirmationModel : public PopupSheetOverlayModel<ProfileDangerAction> {
public:
    static constexpr double kAccountSheetHeight = 322;
    // 124 above the checklist, 80 below it.
    static constexpr double kChecklistChrome = 204;
    static constexpr double kDefaultListHeight = 236;
    static constexpr double kHiddenClearance = 56;

    ProfileDangerConfirmationModel() : PopupSheetOverlayModel(kAccountSheetHeight, kHiddenClearance) {}

    // The slider's caption and icon for each action.
    static ScreenshotDeleteSliderLabels sliderLabels(ProfileDangerAction action) {
        switch (action) {
            case ProfileDangerAction::logOut:
                return {"Slide to Log out", "profile-log-out-icon", "rectangle.portrait.and.arrow.right"};
            case ProfileDangerAction::clearBrowsingData: return {"Slide to Clear", "delete-screenshot-icon", "trash"};
            case ProfileDangerAction::deleteAccount: break;
        }
        return {};
    }

    static double heightFor(std::optional<ProfileDangerAction> action, double listHeight) {
        return action == ProfileDangerAction::clearBrowsingData ? listHeight + kChecklistChrome : kAccountSheetHeight;
    }

    // The host's action on first showing and at every change; a new action gets a new sheet.
    void followAction(std::optional<ProfileDangerAction> action, double listHeight) {
        if (followed_ && action == followedAction_) return;
        followed_ = true;
        followedAction_ = action;
        if (action) {
            displayedListHeight_ = listHeight;
            ++presentationCount_;
        }
        setSheetHeight(heightFor(action ? action : displayed(), displayedListHeight_));
        follow(action);
    }
    // The host's checklist height changed; followed while the host wants a clearing confirmed.
    void listHeightChanged(double listHeight) {
        if (followedAction_ != ProfileDangerAction::clearBrowsingData) return;
        displayedListHeight_ = listHeight;
        setSheetHeight(heightFor(followedAction_, listHeight));
    }

    // The sheet's height now, and how far below its resting place it lies (wholly out of sight
    // while it is not visible).
    double sheetHeight() const { return sheetHeight_; }
    double sheetOffset(double bottomInset) const {
        return isSheetVisible() ? 0 : bottomInset + sheetHeight_ + kHiddenClearance;
    }
    double displayedListHeight() const { return displayedListHeight_; }
    const std::optional<ProfileDangerAction>& followedAction() const { return followedAction_; }
    // Each presentation gets a sheet of its own (its slider at rest).
    unsigned long presentationCount() const { return presentationCount_; }

private:
    void setSheetHeight(double height) { sheetHeight_ = height; }

    double sheetHeight_ = kAccountSheetHeight;
    bool followed_ = false;
    std::optional<ProfileDangerAction> followedAction_;
    double displayedListHeight_ = kDefaultListHeight;
    unsigned long presentationCount_ = 0;
};

}  // namespace velra
