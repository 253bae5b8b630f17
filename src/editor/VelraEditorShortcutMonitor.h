#pragma once
// Turns the viewer window's key presses into editor shortcuts: an invisible widget that, while it
// is in a window, watches that window's keys in the capture phase, ahead of any widget. A key held
// down gives its shortcut once; text being edited gets every key.

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/widget.h>

#include <functional>
#include <set>

#include "editor/VelraEditorShortcut.h"

namespace velra {

class VelraEditorShortcutMonitor : public Gtk::Widget {
public:
    VelraEditorShortcutMonitor();
    ~VelraEditorShortcutMonitor() override;

    bool isEnabled = true;  // read for every key
    std::function<void(VelraEditorShortcut)> onShortcut;

    // The press handler, also for tests: true when the key made a shortcut (and is consumed).
    bool handleKeyPressed(unsigned keyval, unsigned keycode, Gdk::ModifierType state);
    void handleKeyReleased(unsigned keycode) { keysDown_.erase(keycode); }

protected:
    void root_vfunc() override;
    void unroot_vfunc() override;
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    void installKeyMonitor();
    void removeKeyMonitor();
    bool textHasFocus() const;

    Glib::RefPtr<Gtk::EventControllerKey> keyMonitor_;
    Gtk::Widget* monitoredWindow_ = nullptr;
    std::set<unsigned> keysDown_;  // GTK marks no repeats: a press of a key already down is one
};

}  // namespace velra
