/*
 * Mirrors two state flags of the home into modal dialogs. A change to either flag or to the error
 * message runs refresh, which has present create, update or destroy each dialog. An answer only
 * posts the dismiss call; the dialog goes once refresh finds its flag false.
 */
#include "home/FreeHomeAlerts.h"

#include <gtkmm/window.h>

#include "home/HomeSourceOptionsModel.h"
#include "updates/VelraUpdater.h"

namespace velra {

FreeHomeAlerts::FreeHomeAlerts(FreeHomeView& home, Gtk::Widget& parent) : home_(home), parent_(parent) {
    bindings_.onChange([this] { refresh(); }, home.options().isShowingBlockedSiteAlert, home.updater.isShowingError,
                       home.updater.errorMessage);
}

FreeHomeAlerts::~FreeHomeAlerts() { hideAll(); }

void FreeHomeAlerts::hideAll() {
    // Disconnected first, so that no state change can run refresh and raise a dialog again during
    // teardown.
    bindings_.disconnect();
    for (auto* alert : {&update_, &blockedSite_}) {
        // The slot is empty if its alert was never raised or hideAll already ran.
        if (*alert) (*alert)->hide();
        alert->reset();
    }
}

void FreeHomeAlerts::refresh() {
    present(update_, home_.updater.isShowingError.get(), UpdateRowModel::updateUnavailableTitle,
            home_.updates().updateUnavailableMessage(), [this] { home_.updates().dismissUpdateUnavailableAlert(); });
    present(blockedSite_, home_.options().isShowingBlockedSiteAlert.get(), HomeSourceOptionsModel::blockedSiteTitle,
            HomeSourceOptionsModel::blockedSiteMessage, [this] { home_.options().dismissBlockedSiteAlert(); });
}

void FreeHomeAlerts::present(std::unique_ptr<Gtk::MessageDialog>& alert, bool shown, const char* title,
                             const std::string& message, std::function<void()> dismiss) {
    if (!shown) {
        if (alert) alert->hide();
        alert.reset();
        return;
    }
    // An open dialog is reused: it keeps its title and first dismiss callback, and only the
    // message below changes.
    if (!alert) {
        auto* window = dynamic_cast<Gtk::Window*>(parent_.get_root());
        if (!window) return;  // shown once the home is in its window (refresh on map)
        alert = std::make_unique<Gtk::MessageDialog>(*window, title, false, Gtk::MessageType::OTHER,
                                                     Gtk::ButtonsType::OK, true);
        // "OK", Escape and closing the window all answer; the flag is cleared on a later turn, not
        // from inside the dialog's own signal.
        alert->signal_response().connect([this, dismiss](int) {
            // The token stops dismiss, which captures this object, from running after its
            // destruction.
            Scheduler::main().post(0, [alive = lifetime_.token(), dismiss] {
                if (alive) dismiss();
            });
        });
    }
    alert->set_secondary_text(message);
    alert->present();
}

}  // namespace velra
