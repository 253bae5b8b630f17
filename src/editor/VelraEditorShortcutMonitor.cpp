/*
 * Hooks a key controller onto the root widget while this widget has one, and unhooks it when it
 * leaves. A press is recorded as held, then dropped if shortcuts are off, the key repeats or
 * editable text has focus; otherwise editorShortcut decides and onShortcut is told. The release
 * frees the key for its next press.
 */
#include "editor/VelraEditorShortcutMonitor.h"

#include <gtk/gtk.h>
#include <gtkmm/root.h>

namespace velra {

VelraEditorShortcutMonitor::VelraEditorShortcutMonitor() : Glib::ObjectBase("VelraEditorShortcutMonitor") {
    set_can_target(false);
    set_can_focus(false);
}

VelraEditorShortcutMonitor::~VelraEditorShortcutMonitor() { removeKeyMonitor(); }

void VelraEditorShortcutMonitor::root_vfunc() {
    Gtk::Widget::root_vfunc();
    installKeyMonitor();
}

void VelraEditorShortcutMonitor::unroot_vfunc() {
    removeKeyMonitor();
    Gtk::Widget::unroot_vfunc();
}

void VelraEditorShortcutMonitor::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                               int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void VelraEditorShortcutMonitor::installKeyMonitor() {
    if (keyMonitor_) return;
    auto* root = dynamic_cast<Gtk::Widget*>(get_root());
    if (!root) return;
    keyMonitor_ = Gtk::EventControllerKey::create();
    keyMonitor_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The false runs this handler ahead of the signal's default one; its true result stops the key
    // from reaching the focused widget.
    keyMonitor_->signal_key_pressed().connect(
        [this](guint keyval, guint keycode, Gdk::ModifierType state) { return handleKeyPressed(keyval, keycode, state); },
        false);
    keyMonitor_->signal_key_released().connect(
        [this](guint, guint keycode, Gdk::ModifierType) { handleKeyReleased(keycode); });
    root->add_controller(keyMonitor_);
    monitoredWindow_ = root;
}

void VelraEditorShortcutMonitor::removeKeyMonitor() {
    // Nothing is left to remove when the destructor runs after an unroot.
    if (!keyMonitor_) return;
    if (monitoredWindow_) monitoredWindow_->remove_controller(keyMonitor_);
    keyMonitor_.reset();
    monitoredWindow_ = nullptr;
    // Releases go unseen from here on; a key left in the set would have its next press taken for a
    // repeat.
    keysDown_.clear();
}

bool VelraEditorShortcutMonitor::textHasFocus() const {
    auto* root = const_cast<VelraEditorShortcutMonitor*>(this)->get_root();
    if (!root) return false;
    GtkWidget* focus = gtk_root_get_focus(root->gobj());
    if (!focus) return false;
    // A focused entry reports its inner GtkText. Read-only text does not hold shortcuts back.
    if (GTK_IS_TEXT(focus)) return gtk_editable_get_editable(GTK_EDITABLE(focus));
    if (GTK_IS_TEXT_VIEW(focus)) return gtk_text_view_get_editable(GTK_TEXT_VIEW(focus));
    return false;
}

bool VelraEditorShortcutMonitor::handleKeyPressed(unsigned keyval, unsigned keycode, Gdk::ModifierType state) {
    // Recorded before the other tests, so a key first pressed while typing still counts as held if
    // the focus then moves away.
    const bool repeat = !keysDown_.insert(keycode).second;
    if (!isEnabled || repeat || textHasFocus()) return false;
    using M = Gdk::ModifierType;
    auto has = [&](M m) { return (state & m) == m; };
    EditorKeyPress key{keyval, 0, has(M::SHIFT_MASK), has(M::CONTROL_MASK), has(M::ALT_MASK), has(M::SUPER_MASK)};
    if (auto display = get_display())
        gdk_display_translate_key(display->gobj(), keycode, GdkModifierType(0), 0, &key.baseKeyval, nullptr, nullptr,
                                  nullptr);
    const auto shortcut = editorShortcut(key);
    if (!shortcut) return false;
    // A copy is called, so a handler may replace onShortcut while it runs. The key is consumed
    // even when no handler is set.
    if (auto handler = onShortcut) handler(*shortcut);
    return true;
}

}  // namespace velra
