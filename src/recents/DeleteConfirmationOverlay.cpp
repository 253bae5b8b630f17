#include "recents/DeleteConfirmationOverlay.h"

#include "recents/DeleteConfirmationSheet.h"

namespace velra {

void DeleteConfirmationOverlayModel::syncPresentation(const std::optional<DeleteConfirmationCandidate>& candidate) {
    std::optional<Uuid> id;
    if (candidate) id = candidate->id;
    if (synced_ && id == followedID_) return;
    synced_ = true;
    followedID_ = id;
    if (candidate) ++candidateCount_;
    follow(candidate);
}

DeleteConfirmationOverlay::DeleteConfirmationOverlay(Observable<std::optional<DeleteConfirmationCandidate>>& candidate,
                                                     double height, double bottomInset, std::function<void()> close,
                                                     std::function<void(const Uuid&)> confirm)
    : Glib::ObjectBase("DeleteConfirmationOverlay"),
      PopupSheetOverlayFrame(DeleteConfirmationOverlayModel::kSheetWidth, DeleteConfirmationOverlayModel::kSheetHeight, 0,
                             height, bottomInset,
                             [this] {
                                 if (close_) close_();
                             }),
      candidate_(candidate),
      close_(std::move(close)),
      confirm_(std::move(confirm)) {
    modelChange_ = model_.signalChanged().connect([this](bool animated) { modelChanged(animated); });
    followFromFirstMap<std::optional<DeleteConfirmationCandidate>>(
        candidate_, [this](const std::optional<DeleteConfirmationCandidate>& c) { model_.syncPresentation(c); });
    signal_destroy().connect([this] { disconnectAll(); });
}

DeleteConfirmationOverlay::~DeleteConfirmationOverlay() { disconnectAll(); }

void DeleteConfirmationOverlay::disconnectAll() {
    modelChange_.disconnect();
    sheet_ = nullptr;
}

void DeleteConfirmationOverlay::modelChanged(bool animated) {
    const auto& displayed = model_.displayed();
    std::optional<unsigned long> count;
    if (displayed) count = model_.candidateCount();
    // Each candidate gets a sheet of its own, so a slider that completed for one never lies at the
    // end for the next.
    if (count != builtCount_) {
        builtCount_ = count;
        sheet_ = nullptr;
        if (displayed) {
            // The sheet names the candidate it was made for: a confirmation that lands after the
            // pending candidate changed is refused by the root view instead of deleting the new one.
            sheet_ = Gtk::make_managed<DeleteConfirmationSheet>(
                *displayed,
                [this] {
                    if (close_) close_();
                },
                [confirm = confirm_, id = displayed->id] {
                    if (confirm) confirm(id);
                });
        }
        setSheet(sheet_);
    }
    present(model_.isSheetVisible(), animated);
}

}  // namespace velra
