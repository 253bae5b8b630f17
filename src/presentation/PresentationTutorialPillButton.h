#pragma once
// The tutorial's white capsule button ("Next", "Okay"): 28 high, of a fixed width, arrow cursor.

#include <gtkmm/button.h>

#include <functional>

namespace velra {

class PresentationTutorialPillButton : public Gtk::Button {
public:
    PresentationTutorialPillButton(const Glib::ustring& title, int width, std::function<void()> action);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::function<void()> action_;
};

}  // namespace velra
