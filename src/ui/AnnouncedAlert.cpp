#include "ui/AnnouncedAlert.h"

#include <gtk/gtk.h>

namespace velra {

namespace {

constexpr const char* kAnnouncedKey = "velra-announced-words";

void setPresent(Gtk::Widget& toast, bool present) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(toast.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, gboolean(!present), -1);
}

}  // namespace

void makeAnnouncedAlert(Gtk::Widget& toast) {
    g_object_set(toast.gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr);
    setPresent(toast, false);
}

void announceAlert(Gtk::Widget& toast, const std::string& message) {
    const auto* announced = static_cast<std::string*>(g_object_get_data(G_OBJECT(toast.gobj()), kAnnouncedKey));
    if (announced && *announced == message) return;
    // It joins the tree with its words: new words over a toast that shows (or one GTK has just
    // shown with the old ones) leave and come again, so they are heard too.
    setPresent(toast, false);
    g_object_set_data_full(G_OBJECT(toast.gobj()), kAnnouncedKey, new std::string(message),
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    gtk_accessible_update_property(GTK_ACCESSIBLE(toast.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, message.c_str(), -1);
    setPresent(toast, true);
}

void withdrawAlert(Gtk::Widget& toast) {
    if (!g_object_get_data(G_OBJECT(toast.gobj()), kAnnouncedKey)) return;
    g_object_set_data(G_OBJECT(toast.gobj()), kAnnouncedKey, nullptr);
    setPresent(toast, false);
}

}  // namespace velra
