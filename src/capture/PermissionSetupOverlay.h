#pragma once
// The permission sheet's overlay: a dimming backdrop and the sheet, which slides up from below the
// overlay's bottom edge when the root view opens a permission and down again when it closes it.
// The overlay follows the root view's active kind and never changes it: the sheet's close button
// and a tap on the backdrop both call `close`, which makes the root view clear it.

#include <functional>
#include <optional>
#include <string>

#include "capture/PermissionSetupKind.h"
#include "capture/PermissionSetupSheetModel.h"
#include "core/Observable.h"
#include "ui/PopupSheetOverlay.h"

namespace velra {

class PermissionSetupSheet;

class PermissionSetupOverlay : public PopupSheetOverlayFrame {
public:
    // `help`: the set-up flow's explanation for a refused permission without settings (optional).
    PermissionSetupOverlay(Observable<std::optional<PermissionSetupKind>>& activeKind, double height,
                           double bottomInset, std::function<void()> close, std::function<void()> allow,
                           Observable<std::string>* help = nullptr);
    ~PermissionSetupOverlay() override;

    PermissionSetupOverlayModel& model() { return model_; }
    PermissionSetupSheet* sheet() const { return sheet_; }

protected:
    void on_map() override;

private:
    void modelChanged(bool animated);
    void disconnectAll();

    Observable<std::optional<PermissionSetupKind>>& activeKind_;
    std::function<void()> close_, allow_;
    Observable<std::string>* help_;
    PermissionSetupOverlayModel model_;
    PermissionSetupSheet* sheet_ = nullptr;
    std::optional<PermissionSetupKind> builtKind_;
    bool shownOnce_ = false;
    sigc::connection kindChange_, helpChange_, modelChange_;
};

}  // namespace velra
