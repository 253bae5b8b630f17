#pragma once
// The delete confirmation's overlay: the dimming backdrop and the slide-to-delete sheet, which
// slides up when the root view has a deletion pending and down again when it is cleared, keeping
// the last candidate on screen while it leaves. A new candidate id gets a new sheet, its slider
// at rest. Close (the close button, a click on the backdrop) and confirm go to the root view,
// which owns the pending candidate; confirm carries the id of the candidate the sheet shows.

#include <functional>
#include <optional>

#include "core/Observable.h"
#include "recents/DeleteConfirmationCandidate.h"
#include "ui/PopupSheetModels.h"
#include "ui/PopupSheetOverlay.h"

namespace velra {

class DeleteConfirmationSheet;

class DeleteConfirmationOverlayModel : public PopupSheetOverlayModel<DeleteConfirmationCandidate> {
public:
    static constexpr double kSheetHeight = 322;
    DeleteConfirmationOverlayModel() : PopupSheetOverlayModel(kSheetHeight) {}

    // The root view's pending candidate, on first showing and at every change. Only a change of id
    // moves the sheet: a candidate replaced by one with the same id leaves the earlier values shown.
    void syncPresentation(const std::optional<DeleteConfirmationCandidate>& candidate);
    // How many candidates have been followed: each one shown gets a sheet of its own.
    unsigned long candidateCount() const { return candidateCount_; }

private:
    unsigned long candidateCount_ = 0;
    std::optional<Uuid> followedID_;
    bool synced_ = false;
};

class DeleteConfirmationOverlay : public PopupSheetOverlayFrame {
public:
    DeleteConfirmationOverlay(Observable<std::optional<DeleteConfirmationCandidate>>& candidate, double height,
                              double bottomInset, std::function<void()> close,
                              std::function<void(const Uuid&)> confirm);
    ~DeleteConfirmationOverlay() override;

    DeleteConfirmationOverlayModel& model() { return model_; }
    DeleteConfirmationSheet* sheet() const { return sheet_; }

private:
    void modelChanged(bool animated);
    void disconnectAll();

    Observable<std::optional<DeleteConfirmationCandidate>>& candidate_;
    std::function<void()> close_;
    std::function<void(const Uuid&)> confirm_;
    DeleteConfirmationOverlayModel model_;
    DeleteConfirmationSheet* sheet_ = nullptr;
    std::optional<unsigned long> builtCount_;
    sigc::connection modelChange_;
};

}  // namespace velra
