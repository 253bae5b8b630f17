#pragma once
// The home's two alerts: "Update unavailable" while the updater shows an error, with its message or
// the default text, and "Site unavailable" while the home shows the blocked-site alert. Each has
// one "OK" button; closing it in any way clears the flag that raised it.

#include <gtkmm/messagedialog.h>

#include <memory>

#include "home/FreeHomeView.h"
#include "ui/StateBindings.h"

namespace velra {

class FreeHomeAlerts {
public:
    // `parent`: the widget whose window the alerts belong to.
    FreeHomeAlerts(FreeHomeView& home, Gtk::Widget& parent);
    ~FreeHomeAlerts();

    Gtk::MessageDialog* updateUnavailableAlert() const { return update_.get(); }
    Gtk::MessageDialog* blockedSiteAlert() const { return blockedSite_.get(); }

    // Shows or hides each alert as the state says (also when the parent has just found its window).
    void refresh();
    void hideAll();

private:
    void present(std::unique_ptr<Gtk::MessageDialog>& alert, bool shown, const char* title, const std::string& message,
                 std::function<void()> dismiss);

    FreeHomeView& home_;
    Gtk::Widget& parent_;
    std::unique_ptr<Gtk::MessageDialog> update_;
    std::unique_ptr<Gtk::MessageDialog> blockedSite_;
    StateBindings bindings_;
    Lifetime lifetime_;
};

}  // namespace velra
