// The profile's browsing data row: the confirmation it opens, the reloads that keep its list fresh
// and the clearing that ends with a home toast.

#include "home/FreeHomeView.h"

#include "account/ProfileDangerAction.h"
#include "account/VelraBrowsingDataChecklistModel.h"
#include "account/VelraBrowsingDataSelection.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"

namespace velra {

namespace {
// Counted from the end of the clearing. The clearing flag stays up during it, so the button reads
// "Clearing…" for at least this long even when the work ends at once.
constexpr double kClearingToastDelay = 0.84;
}

// Created on first use. The const methods below can't create it and treat a missing selection as
// an empty list.
VelraBrowsingDataSelection& FreeHomeView::browsingDataSelection() {
    if (!browsingDataSelection_) {
        browsingDataSelection_ = std::make_shared<VelraBrowsingDataSelection>(nullptr, UserDefaults::standard());
        observeBrowsingDataSelection();
    }
    return *browsingDataSelection_;
}

void FreeHomeView::setBrowsingDataSelection(std::shared_ptr<VelraBrowsingDataSelection> selection) {
    // Cut first, or the replaced selection would go on raising the revision.
    for (auto& c : browsingDataConnections_) c.disconnect();
    browsingDataConnections_.clear();
    browsingDataSelection_ = std::move(selection);
    if (browsingDataSelection_) observeBrowsingDataSelection();
    // A swap changes the answers without any observed value firing, so the revision is raised by
    // hand. A null selection is accepted; the next browsingDataSelection() makes a default one.
    browsingDataRevision = browsingDataRevision.get() + 1;
}

// Needs a selection to be set. The revision's number has no meaning; it changes so that its
// watchers ask again.
void FreeHomeView::observeBrowsingDataSelection() {
    auto& s = *browsingDataSelection_;
    auto bump = [this](const auto&) { browsingDataRevision = browsingDataRevision.get() + 1; };
    browsingDataConnections_.push_back(s.entries.observe(bump));
    browsingDataConnections_.push_back(s.selectedDomains.observe(bump));
    browsingDataConnections_.push_back(s.isLoading.observe(bump));
}

std::string FreeHomeView::browsingDataClearedMessage(int count) {
    if (count == 1) return "Browsing data cleared for 1 website";
    return "Browsing data cleared for " + std::to_string(count) + " websites";
}

bool FreeHomeView::canOpenBrowsingDataConfirmation() const {
    if (!browsingDataSelection_) return false;
    return !browsingDataSelection_->entries.get().empty() && !browsingDataSelection_->isLoading.get() &&
           !isClearingBrowsingData.get();
}

void FreeHomeView::openBrowsingDataConfirmation() {
    if (!canOpenBrowsingDataConfirmation()) return;
    isShowingBrowsingDataConfirmation = true;
    // The gate above has made sure there are entries to show; a fresh listing is asked for once
    // the confirmation is up.
    browsingDataSelection().reload();
}

void FreeHomeView::reloadBrowsingDataForProfilePage() {
    // A call made as the page is being hidden does nothing.
    if (isShowingProfilePage.get()) browsingDataSelection().reload();
}

void FreeHomeView::closeBrowsingDataConfirmation() { isShowingBrowsingDataConfirmation = false; }

void FreeHomeView::confirmBrowsingDataClearing(ProfileDangerAction action) {
    // A second confirm finds the confirmation closed and stops here. With nothing selected, the
    // next check returns before closing, so the confirmation stays open.
    if (action != ProfileDangerAction::clearBrowsingData || !isShowingBrowsingDataConfirmation.get()) return;
    if (browsingDataSelection().selectedRecords().empty()) return;
    isShowingBrowsingDataConfirmation = false;
    startBrowsingDataClearing();
}

void FreeHomeView::startBrowsingDataClearing() {
    if (isClearingBrowsingData.get() || browsingDataSelection().selectedRecords().empty()) return;
    // Raised before the work starts, so that another call is turned away until the delayed step
    // lowers it.
    isClearingBrowsingData = true;
    runBrowsingDataClearing();
}

void FreeHomeView::runBrowsingDataClearing() {
    // The selection outlives a home that goes meanwhile; the rest of the steps need the home.
    auto selection = browsingDataSelection_;
    // The home may go during the clearing or during the delay after it, so `alive` is checked in
    // both callbacks before any member is touched. A result that neither failed nor cleared
    // anything lowers the flag without a toast.
    selection->clearSelectedData([this, alive = lifetime_.token(), selection](VelraBrowsingDataSelection::ClearResult result) {
        if (!alive) return;
        Scheduler::main().post(kClearingToastDelay, [this, alive, result] {
            if (!alive) return;
            isClearingBrowsingData = false;
            if (result.failed) showToast(browsingDataClearFailedMessage, false, false);
            else if (result.clearedCount > 0) showToast(browsingDataClearedMessage(result.clearedCount), false, true);
        });
    });
}

double FreeHomeView::browsingDataListHeight() const {
    const int n = browsingDataSelection_ ? int(browsingDataSelection_->entries.get().size()) : 0;
    return VelraBrowsingDataChecklistModel::homeListHeight(n);
}

}  // namespace velra
