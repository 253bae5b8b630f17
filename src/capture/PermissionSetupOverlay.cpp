/*
 * Keeps a sliding permission sheet in step with the root view's active kind. Changes of the kind
 * go to the model, whose change signal builds or drops the sheet and then presents it; help text
 * goes straight to the sheet that exists at the time. Kind changes are held back from the model
 * until the overlay is first mapped.
 */
#include "capture/PermissionSetupOverlay.h"

#include "capture/PermissionSetupSheet.h"

namespace velra {

PermissionSetupOverlay::PermissionSetupOverlay(Observable<std::optional<PermissionSetupKind>>& activeKind,
                                               double height, double bottomInset, std::function<void()> close,
                                               std::function<void()> allow, Observable<std::string>* help)
    : Glib::ObjectBase("PermissionSetupOverlay"),
      PopupSheetOverlayFrame(PermissionSetupOverlayModel::kSheetWidth, PermissionSetupOverlayModel::kSheetHeight, 0,
                             height, bottomInset,
                             [this] {
                                 // The base is constructed before close_, so this callback must
                                 // not run during construction; it reads the member only when
                                 // called.
                                 if (close_) close_();
                             }),
      activeKind_(activeKind),
      close_(std::move(close)),
      allow_(std::move(allow)),
      help_(help) {
    modelChange_ = model_.signalChanged().connect([this](bool animated) { modelChanged(animated); });
    kindChange_ = activeKind_.observe([this](const std::optional<PermissionSetupKind>& kind) {
        if (shownOnce_) model_.handlePermissionKindChange(kind);
    });
    signal_destroy().connect([this] { disconnectAll(); });
    if (help_) {
        helpChange_ = help_->observe([this](const std::string& text) {
            if (sheet_) sheet_->setHelpText(text);
        });
    }
}

PermissionSetupOverlay::~PermissionSetupOverlay() { disconnectAll(); }

// Runs on the destroy signal and again from the destructor, so every step must bear repeating.
void PermissionSetupOverlay::disconnectAll() {
    kindChange_.disconnect();
    helpChange_.disconnect();
    modelChange_.disconnect();
    sheet_ = nullptr;
}

void PermissionSetupOverlay::on_map() {
    PopupSheetOverlayFrame::on_map();
    if (shownOnce_) return;
    shownOnce_ = true;
    // Catches up with a kind chosen before the first map.
    model_.handlePermissionKindChange(activeKind_.get());
}

void PermissionSetupOverlay::modelChanged(bool animated) {
    // A new kind swaps the sheet's content at once; only the slide and the dimming move.
    if (model_.displayedKind() != builtKind_) {
        builtKind_ = model_.displayedKind();
        sheet_ = nullptr;
        if (builtKind_) {
            sheet_ = Gtk::make_managed<PermissionSetupSheet>(
                *builtKind_,
                [this] {
                    if (close_) close_();
                },
                [this] {
                    if (allow_) allow_();
                });
            // The help may have been set before this sheet existed, when the observer had nothing
            // to pass it to.
            if (help_) sheet_->setHelpText(help_->get());
        }
        setSheet(sheet_);
    }
    present(model_.isSheetVisible(), animated);
}

}  // namespace velra
